#include "option_file_places.h"

#include <cstdlib>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const char *setVariable(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::vector<fs::path> defaultOptionFiles() {
    std::vector<fs::path> files = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
    const char *home = setVariable("MARIADB_HOME");
    if (!home)
        home = setVariable("MYSQL_HOME");
    if (home)
        files.push_back(fs::path(home) / "my.cnf");
    if (const char *user = setVariable("HOME"))
        files.push_back(fs::path(user) / ".my.cnf");
    return files;
}

std::span<const std::string_view> includedOptionFileExtensions() {
    static constexpr std::string_view extensions[] = {".cnf"};
    return extensions;
}

bool othersMayWrite(const fs::path &file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & S_IWOTH) != 0;
}
