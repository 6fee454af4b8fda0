/*
 * Makes a temporary home directory for a program under test, builds the environment that points
 * the program to it, and deletes it on destruction. Inherited variables that get a private value
 * are dropped before the private ones are appended, so the program does not see both.
 */
#include "program_home.h"

#include "child_process.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string nameOf(const std::string &var) {
    return var.substr(0, var.find('='));
}

} // namespace

ProgramHome::ProgramHome(const std::string &prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory: " + pattern);
    m_path = pattern;
    try {
        fs::create_directories(m_path / "run");
        // The XDG base directory specification wants the runtime directory open to its owner
        // alone.
        fs::permissions(m_path / "run", fs::perms::owner_all);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the directory is removed
        // here.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
        throw;
    }
}

ProgramHome::~ProgramHome() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::vector<std::string> ProgramHome::environment(const std::string &display,
                                                  const std::vector<std::string> &extra) const {
    std::vector<std::string> set = {"HOME=" + m_path.string(), "DISPLAY=" + display,
                                    "QT_QPA_PLATFORM=xcb",
                                    "XDG_RUNTIME_DIR=" + (m_path / "run").string()};
    set.insert(set.end(), extra.begin(), extra.end());
    std::vector<std::string> env;
    for (const auto &var : ChildProcess::currentEnvironment()) {
        const std::string name = nameOf(var);
        const bool replaced = std::any_of(set.begin(), set.end(),
                                          [&name](const auto &own) { return nameOf(own) == name; });
        // Searching backwards from position 0 tests for a prefix: MYSQL_HOST is dropped, MY_MYSQL
        // stays.
        if (replaced || name.rfind("MYSQL", 0) == 0 || name.rfind("MARIADB", 0) == 0)
            continue;
        env.push_back(var);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}
