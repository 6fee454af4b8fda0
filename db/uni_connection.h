#pragma once

#include "database_error.h"

#include <memory>
#include <optional>
#include <string>

struct st_mysql;

// One connection to a MySQL/MariaDB server over TCP. Settings are plain members, set before
// the first Open. The password is never built in: unless `Password` is given, it comes from
// the client library's option files (groups [client] and `OptionGroup`). Open never prompts.
// A connection whose link to the server broke is closed; the next Open starts afresh.
class TUniConnection {
public:
    std::string ProviderName;
    std::string Server;
    unsigned int Port = 3306;
    std::string Database;
    std::string Username;
    bool LoginPrompt = false;

    // Our own settings.
    std::optional<std::string> Password;     // nullopt: taken from the option files
    std::string OptionGroup;                 // extra option-file group read after [client]
    unsigned int ConnectTimeoutSeconds = 10; // also bounds the wait for the server's greeting

    TUniConnection();
    ~TUniConnection();
    TUniConnection(const TUniConnection &) = delete;
    TUniConnection &operator=(const TUniConnection &) = delete;

    // Connects if not connected, or again if the server has closed the link since the last
    // statement. Throws DatabaseError and stays closed on any failure.
    void Open();
    // Disconnects; nothing happens if closed.
    void Close() noexcept;
    bool Connected() const noexcept { return m_handle != nullptr; }

    // The live handle for the queries of this connection; Open first.
    st_mysql *handle() const noexcept { return m_handle.get(); }

    // The handle's last error.
    DatabaseError lastError() const;
    // Throws `error`, closing the connection first when it means the link is gone (so that
    // the next Open reconnects). Any result of this connection must be freed before.
    [[noreturn]] void fail(const DatabaseError &error);
    [[noreturn]] void throwLastError() { fail(lastError()); }

private:
    bool linkClosedByServer() const noexcept;

    struct HandleDeleter {
        void operator()(st_mysql *handle) const noexcept;
    };
    std::unique_ptr<st_mysql, HandleDeleter> m_handle;
};
