#pragma once

#include "child_process.h"

#include <string>
#include <vector>

// The real window in a process of its own (the program as a user runs it: its own Qt
// platform, its own memory), driven one line at a time over pipes. The process ends with
// the object. Throws std::runtime_error when it cannot start or answers with an error.
class WindowProcess {
public:
    // `environment` entries ("NAME=value") are added to the bench's own environment.
    WindowProcess(const std::string &program, const std::vector<std::string> &environment,
                  const std::string &firstLine);
    ~WindowProcess();
    WindowProcess(const WindowProcess &) = delete;
    WindowProcess &operator=(const WindowProcess &) = delete;

    // Sends one command and returns what follows "ok " in the answer.
    std::string request(const std::string &command);
    int pid() const noexcept { return m_process.pid(); }

private:
    void send(const std::string &line);
    std::string receive();
    std::string exitStatus();

    ChildProcess m_process;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::string m_buffer;
};
