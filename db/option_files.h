#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One setting of an option file: its name with `_` read as `-` and a `loose-` prefix dropped,
// its value (nullopt for a name without `=`), and the file and line it stands on.
struct OptionFileValue {
    std::string name;
    std::optional<std::string> value;
    std::string file;
    int line = 0;
};

// The settings that the option files of this machine give some groups, read as the `mariadb`
// client reads them: the files of defaultFiles() in that order, each `!include FILE` (`~/` and
// `~user/` standing for a home folder) and `!includedir FOLDER` where it stands (a folder's
// files whose names end in `.cnf`, on Windows also `.ini`, in byte order of their names; the
// names in a file are UTF-8, see pathFromUtf8), a file that others may write left out
// (othersMayWrite: on Windows also one that another user owns), group names in any case, quotes,
// escapes and `#` comments as that client takes them. Where the client's reading damages a value
// byte by byte (the byte 0xA0 taken for a space, lines split after 4,094 bytes, a line ended at a
// NUL byte, the last byte of a directive on a last line without line end dropped), the bytes are
// kept as written. This is the one place that decides which files a connection reads.
class OptionFiles {
public:
    // The files a client of this system reads, in order (see defaultOptionFiles): on Linux
    // /etc/my.cnf, /etc/mysql/my.cnf, $MARIADB_HOME/my.cnf (or $MYSQL_HOME/my.cnf when
    // MARIADB_HOME is not set) and $HOME/.my.cnf; on Windows my.ini and my.cnf in the
    // Windows folder, C:\, the program's folder and %MARIADB_HOME% (or %MYSQL_HOME%), then
    // %APPDATA%\Quarvel Tables\my.ini.
    static std::vector<std::filesystem::path> defaultFiles();

    // Reads `files` (a missing or unreadable one is passed over) and keeps the settings of
    // `groups`, in the order read; those of `ownGroup` come after all of them, so that they
    // win. A line the `mariadb` client refuses (a setting before any group, a group without
    // `]`, an include without a name, an `!includedir` of a folder that cannot be listed)
    // ends the reading of its file; in an included file the reading goes on after the
    // `!include`, as for the client, and in a file of `files` it throws DatabaseError naming
    // the file and line, where the client stops.
    OptionFiles(const std::vector<std::filesystem::path> &files,
                const std::vector<std::string> &groups, const std::string &ownGroup);

    // Every setting kept, the earlier first.
    const std::vector<OptionFileValue> &values() const noexcept { return m_values; }
    // The value of the last `name=...` kept; nullopt when none gives one.
    std::optional<std::string> lastValue(std::string_view name) const;
    // A switch as the client reads it: `name`, `name=1`/`ON`/`TRUE`, `enable-name` switch it on,
    // `name=0`/`OFF`/`FALSE`, `skip-name`, `disable-name` off, the last one winning; nullopt
    // when none names it.
    std::optional<bool> flag(std::string_view name) const;

private:
    std::vector<OptionFileValue> m_values;
};
