#pragma once

#include "clock.h"
#include "server_address.h"

#include <string>

// Runs `mariadb-check --optimize` over TCP, the tool a user would pick instead of the
// program, with the password in a private defaults file that lives as long as the object.
// Throws std::runtime_error when the tool is missing or fails.
class CheckTool {
public:
    explicit CheckTool(const ServerAddress &server);
    ~CheckTool();
    CheckTool(const CheckTool &) = delete;
    CheckTool &operator=(const CheckTool &) = delete;

    // Optimises every table of `database`; the wall time of the whole run and the tool's
    // processor time.
    Timing optimize(const std::string &database) const;

private:
    ServerAddress m_server;
    std::string m_program;
    std::string m_directory;
    std::string m_defaultsFile;
};
