#include "option_files.h"

#include "database_error.h"
#include "option_file_places.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Deeper includes are passed over, as the client does.
constexpr int kMaxIncludeDepth = 10;

// ASCII spaces only: the client also takes the byte 0xA0 for one, and would cut it off the
// end of a UTF-8 value such as `voilà`.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view leftTrimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view rightTrimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trimmed(std::string_view text) {
    return rightTrimmed(leftTrimmed(text));
}

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// A `#` outside quotes starts a comment; a backslash inside quotes protects the next quote.
std::string_view withoutComment(std::string_view line) {
    char quote = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if ((c == '\'' || c == '"') && !escaped) {
            if (!quote)
                quote = c;
            else if (quote == c)
                quote = 0;
        }
        if (!quote && c == '#')
            return line.substr(0, i);
        escaped = quote && c == '\\' && !escaped;
    }
    return line;
}

// A value as the client takes it: one pair of matching quotes around it dropped, then
// \n \t \r \b \s \" \' \\ read as what they stand for, any other backslash kept.
std::string unquoted(std::string_view value) {
    if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'b':
            out += '\b';
            break;
        case 's':
            out += ' ';
            break;
        case '"':
        case '\'':
        case '\\':
            out += next;
            break;
        default:
            out += '\\';
            out += next;
        }
    }
    return out;
}

std::string settingName(std::string_view key) {
    std::string name(key);
    std::ranges::replace(name, '_', '-');
    if (name.starts_with("loose-"))
        name.erase(0, 6);
    return name;
}

// The argument of `!keyword ARG` (empty when none is given); nullopt when the line is no such
// directive. The keyword must be followed by a space or by the line's end: as for the client,
// a bare keyword at the very end of a file, with no line end after it, is no directive.
std::optional<std::string_view> directive(std::string_view line, std::string_view keyword,
                                          bool ended) {
    if (!line.starts_with(keyword))
        return std::nullopt;
    const std::string_view rest = line.substr(keyword.size());
    if (rest.empty() ? !ended : !isSpace(rest.front()))
        return std::nullopt;
    return trimmed(rest);
}

// `~/` and `~user/` at the start of an included file's name stand for that home folder, as
// for the client; a name with no such folder is read as written.
fs::path includedName(std::string_view name) {
    const std::size_t slash = name.find('/');
    if (!name.starts_with('~') || slash == std::string_view::npos)
        return pathFromUtf8(name);
    const std::optional<fs::path> home = homeFolder(name.substr(1, slash - 1));
    if (!home)
        return pathFromUtf8(name);
    // Joined as text: `~//x.cnf` is a file in the home folder, not the root's x.cnf.
    return pathFromUtf8(utf8Path(*home) + std::string(name.substr(slash)));
}

// Why and where the reading of a file stopped, in the `mariadb` client's words for the same
// fault; nullopt when it read to the end.
using Stop = std::optional<std::string>;

std::string atLine(const std::string &what, const fs::path &file, int line,
                   std::string_view lineWord = "line") {
    return what + " in config file: " + utf8Path(file) + " at " + std::string(lineWord) + " " +
           std::to_string(line);
}

class Reader {
public:
    Reader(const std::vector<std::string> &groups, const std::string &ownGroup)
        : m_groups(groups)
        , m_ownGroup(ownGroup) {}

    // Reads `file` up to its end or to the first line the client refuses, whose fault it
    // returns; the settings before that line are kept.
    Stop readFile(const fs::path &file, int depth) {
        // A file that anyone may write could be anyone's settings.
        if (othersMayWrite(file))
            return std::nullopt;
        std::ifstream in(file);
        if (!in)
            return std::nullopt;
        bool inGroup = false;
        bool wanted = false;
        bool own = false;
        std::string raw;
        for (int number = 1; std::getline(in, raw); ++number) {
            const std::string_view line = leftTrimmed(raw);
            if (line.empty() || line.front() == '#' || line.front() == ';')
                continue;
            if (line.front() == '!') {
                // getline meets the file's end only on a last line without line end.
                if (Stop stop =
                        readDirective(leftTrimmed(line.substr(1)), !in.eof(), file, number, depth))
                    return stop;
                continue;
            }
            if (line.front() == '[') {
                const std::size_t end = line.find(']');
                if (end == std::string_view::npos)
                    return atLine("Wrong group definition", file, number);
                // Spaces before the name belong to it, as for the client: `[ client]` names
                // some other group.
                const std::string_view group = rightTrimmed(line.substr(1, end - 1));
                inGroup = true;
                own = !m_ownGroup.empty() && sameName(group, m_ownGroup);
                wanted = own || std::ranges::any_of(m_groups, [&](const std::string &name) {
                             return sameName(group, name);
                         });
                continue;
            }
            if (!inGroup)
                return atLine("Found option without preceding group", file, number, "line:");
            if (!wanted)
                continue;
            const std::string_view setting = withoutComment(rightTrimmed(line));
            const std::size_t equals = setting.find('=');
            OptionFileValue value{settingName(rightTrimmed(setting.substr(0, equals))),
                                  std::nullopt, utf8Path(file), number};
            if (equals != std::string_view::npos)
                value.value = unquoted(trimmed(setting.substr(equals + 1)));
            (own ? m_own : m_common).push_back(std::move(value));
        }
        return std::nullopt;
    }

    std::vector<OptionFileValue> values() && {
        std::ranges::move(m_own, std::back_inserter(m_common));
        return std::move(m_common);
    }

private:
    // A fault of an included file ends that file only: the client reports it and goes on
    // with the file that included it, so its result is dropped here.
    Stop readDirective(std::string_view line, bool ended, const fs::path &file, int number,
                       int depth) {
        if (depth >= kMaxIncludeDepth)
            return std::nullopt;
        if (const auto folder = directive(line, "includedir", ended)) {
            if (folder->empty())
                return atLine("Wrong '!includedir' directive", file, number);
            return readFolder(*folder, file, number, depth + 1);
        }
        if (const auto included = directive(line, "include", ended)) {
            if (included->empty())
                return atLine("Wrong '!include' directive", file, number);
            // A missing file is passed over, as the client does.
            readFile(includedName(*included), depth + 1);
        }
        // Any other directive is passed over, as the client does.
        return std::nullopt;
    }

    // The client stops the file at a folder it cannot list (missing, or a file); its message
    // names the folder only, so the file and line are added.
    Stop readFolder(std::string_view folder, const fs::path &file, int number, int depth) {
        std::vector<std::string> names;
        std::error_code error;
        const fs::path listed = pathFromUtf8(folder);
        for (fs::directory_iterator it(listed, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = utf8Path(it->path().filename());
            // The client takes the part from the last dot as the extension.
            const std::size_t dot = name.rfind('.');
            std::error_code unreadable; // a dangling link, say: the next file still counts
            if (dot != std::string::npos &&
                std::ranges::find(includedOptionFileExtensions(), name.substr(dot)) !=
                    includedOptionFileExtensions().end() &&
                it->is_regular_file(unreadable))
                names.push_back(name);
        }
        if (error)
            return atLine("Can't read dir of '" + std::string(folder) + "' (Errcode: " +
                              std::to_string(error.value()) + " \"" + error.message() + "\")",
                          file, number);
        std::ranges::sort(names);
        for (const auto &name : names)
            readFile(listed / pathFromUtf8(name), depth);
        return std::nullopt;
    }

    const std::vector<std::string> &m_groups;
    const std::string &m_ownGroup;
    std::vector<OptionFileValue> m_common;
    std::vector<OptionFileValue> m_own;
};

} // namespace

std::vector<fs::path> OptionFiles::defaultFiles() {
    return defaultOptionFiles();
}

OptionFiles::OptionFiles(const std::vector<fs::path> &files, const std::vector<std::string> &groups,
                         const std::string &ownGroup) {
    Reader reader(groups, ownGroup);
    // A fault in a file of the list stops everything, as the client stops with "Fatal error in
    // defaults handling".
    for (const auto &file : files)
        if (const Stop stop = reader.readFile(file, 0))
            throw DatabaseError(0, *stop);
    m_values = std::move(reader).values();
}

std::optional<std::string> OptionFiles::lastValue(std::string_view name) const {
    for (auto it = m_values.rbegin(); it != m_values.rend(); ++it)
        if (it->name == name && it->value)
            return it->value;
    return std::nullopt;
}

std::optional<bool> OptionFiles::flag(std::string_view name) const {
    for (auto it = m_values.rbegin(); it != m_values.rend(); ++it) {
        const std::string_view written = it->name;
        if (written == name) {
            if (!it->value)
                return true;
            const std::string_view value = trimmed(*it->value);
            return value == "1" || sameName(value, "on") || sameName(value, "true");
        }
        for (const auto &[prefix, meaning] :
             {std::pair{"skip-", false}, std::pair{"disable-", false}, std::pair{"enable-", true}})
            if (written.starts_with(prefix) && written.substr(std::strlen(prefix)) == name)
                return meaning;
    }
    return std::nullopt;
}
