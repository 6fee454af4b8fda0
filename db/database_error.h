#pragma once

#include <stdexcept>
#include <string>

// The one error type of the data-access layer: the server's or the client library's own
// message and error number (0 when the error is our own, not the server's).
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(unsigned int errorCode, const std::string &message)
        : std::runtime_error(message)
        , m_errorCode(errorCode) {}

    unsigned int errorCode() const noexcept { return m_errorCode; }

    // True for the client errors that mean the connection to the server is gone.
    bool isConnectionLost() const noexcept;

private:
    unsigned int m_errorCode = 0;
};
