/*
 * Answers the option file reader's system questions on POSIX: which files to read, where a user's
 * home is, which extensions count and who may write a file. Nothing is cached, so each call sees
 * the current environment and file system.
 */
#include "option_file_places.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so an empty MARIADB_HOME still lets MYSQL_HOME be used.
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

std::optional<fs::path> homeFolder(std::string_view user) {
    if (user.empty()) {
        const char *home = setVariable("HOME");
        return home ? std::optional<fs::path>(home) : std::nullopt;
    }
    // getpwnam_r: a connection may be opened on any thread. Where the system suggests no
    // buffer size, 16 KiB holds any passwd entry in practice.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
    passwd entry{};
    passwd *found = nullptr;
    const std::string name(user);
    // An unknown user is no error to getpwnam_r: it returns 0 and leaves found null, so both are
    // tested.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // pw_dir points into buffer; the path copies it before buffer is freed.
    return fs::path(found->pw_dir);
}

std::span<const std::string_view> includedOptionFileExtensions() {
    // Static, because the returned span only refers to the array.
    static constexpr std::string_view extensions[] = {".cnf"};
    return extensions;
}

bool othersMayWrite(const fs::path &file) {
    struct stat info {};
    // stat follows symbolic links, so the target's mode decides; a file that cannot be examined
    // gives false.
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & S_IWOTH) != 0;
}

fs::path pathFromUtf8(std::string_view name) {
    return fs::path(std::string(name));
}

std::string utf8Path(const fs::path &path) {
    return path.string();
}
