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

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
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
// directive.
std::optional<std::string_view> directive(std::string_view line, std::string_view keyword) {
    if (!line.starts_with(keyword) ||
        (line.size() > keyword.size() && !isSpace(line[keyword.size()])))
        return std::nullopt;
    return trimmed(line.substr(keyword.size()));
}

// The words are the `mariadb` client's own for the same fault.
[[noreturn]] void refuseLine(const std::string &what, const fs::path &file, int line,
                             std::string_view lineWord = "line") {
    throw DatabaseError(0, what + " in config file: " + file.string() + " at " +
                               std::string(lineWord) + " " + std::to_string(line));
}

class Reader {
public:
    Reader(const std::vector<std::string> &groups, const std::string &ownGroup)
        : m_groups(groups)
        , m_ownGroup(ownGroup) {}

    void readFile(const fs::path &file, int depth) {
        // A file that anyone may write could be anyone's settings.
        if (othersMayWrite(file))
            return;
        std::ifstream in(file);
        if (!in)
            return;
        bool inGroup = false;
        bool wanted = false;
        bool own = false;
        std::string raw;
        for (int number = 1; std::getline(in, raw); ++number) {
            const std::string_view line = trimmed(raw);
            if (line.empty() || line.front() == '#' || line.front() == ';')
                continue;
            if (line.front() == '!') {
                readDirective(trimmed(line.substr(1)), file, number, depth);
                continue;
            }
            if (line.front() == '[') {
                const std::size_t end = line.find(']');
                if (end == std::string_view::npos)
                    refuseLine("Wrong group definition", file, number);
                const std::string_view group = trimmed(line.substr(1, end - 1));
                inGroup = true;
                own = !m_ownGroup.empty() && sameName(group, m_ownGroup);
                wanted = own || std::ranges::any_of(m_groups, [&](const std::string &name) {
                             return sameName(group, name);
                         });
                continue;
            }
            if (!inGroup)
                refuseLine("Found option without preceding group", file, number, "line:");
            if (!wanted)
                continue;
            const std::string_view setting = withoutComment(line);
            const std::size_t equals = setting.find('=');
            OptionFileValue value{settingName(trimmed(setting.substr(0, equals))), std::nullopt,
                                  file.string(), number};
            if (equals != std::string_view::npos)
                value.value = unquoted(trimmed(setting.substr(equals + 1)));
            (own ? m_own : m_common).push_back(std::move(value));
        }
    }

    std::vector<OptionFileValue> values() && {
        std::ranges::move(m_own, std::back_inserter(m_common));
        return std::move(m_common);
    }

private:
    void readDirective(std::string_view line, const fs::path &file, int number, int depth) {
        if (depth >= kMaxIncludeDepth)
            return;
        if (const auto folder = directive(line, "includedir")) {
            if (folder->empty())
                refuseLine("Wrong '!includedir' directive", file, number);
            readFolder(fs::path(*folder), depth + 1);
            return;
        }
        if (const auto included = directive(line, "include")) {
            if (included->empty())
                refuseLine("Wrong '!include' directive", file, number);
            readFile(fs::path(*included), depth + 1);
        }
        // Any other directive is passed over, as the client does.
    }

    void readFolder(const fs::path &folder, int depth) {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            // The client takes the part from the last dot as the extension.
            const std::size_t dot = name.rfind('.');
            std::error_code unreadable; // a dangling link, say: the next file still counts
            if (dot != std::string::npos &&
                std::ranges::find(includedOptionFileExtensions(), name.substr(dot)) !=
                    includedOptionFileExtensions().end() &&
                it->is_regular_file(unreadable))
                names.push_back(name);
        }
        std::ranges::sort(names);
        for (const auto &name : names)
            readFile(folder / name, depth);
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
    for (const auto &file : files)
        reader.readFile(file, 0);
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
