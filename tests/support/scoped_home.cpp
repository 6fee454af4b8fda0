/*
 * Records the three variables before it changes any, and the destructor walks that record; an
 * empty optional marks a variable that was unset, which differs from one set to "".
 */
#include "scoped_home.h"

#include <cstdlib>

ScopedHome::ScopedHome(const std::filesystem::path &home) {
    for (const char *name : {"HOME", "MYSQL_HOME", "MARIADB_HOME"}) {
        const char *value = std::getenv(name);
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("MYSQL_HOME");
    ::unsetenv("MARIADB_HOME");
}

ScopedHome::~ScopedHome() {
    for (const auto &[name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}
