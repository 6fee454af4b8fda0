#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Points this process's HOME at `home` and clears MYSQL_HOME and MARIADB_HOME, so that the
// client library reads the option files there and nowhere else; puts all three back as they
// were when it goes.
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path &home);
    ~ScopedHome();
    ScopedHome(const ScopedHome &) = delete;
    ScopedHome &operator=(const ScopedHome &) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
