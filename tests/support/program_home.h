#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A private HOME under /tmp for a desktop program under test, with its own runtime
// directory inside, removed with all it holds when the object goes. Throws
// std::runtime_error when it cannot be made.
class ProgramHome {
public:
    // prefix: the start of the directory's name, e.g. "quarvel-e2e-home".
    explicit ProgramHome(const std::string &prefix);
    ~ProgramHome();
    ProgramHome(const ProgramHome &) = delete;
    ProgramHome &operator=(const ProgramHome &) = delete;

    const std::filesystem::path &path() const noexcept { return m_path; }

    // This process's environment for a Qt program on X display `display`: HOME and
    // XDG_RUNTIME_DIR here, QT_QPA_PLATFORM=xcb, none of the MYSQL* and MARIADB* variables
    // (so only the option files here speak for the login), then `extra` (NAME=value), each
    // in place of an inherited variable of its name.
    std::vector<std::string> environment(const std::string &display,
                                         const std::vector<std::string> &extra = {}) const;

private:
    std::filesystem::path m_path;
};
