// The tool's reading of option files against the `mariadb` client's own (my_print_defaults,
// which reads them with the client's code; each file is named with --defaults-file, so no file
// of the machine is read): a seeded set of generated files, each read by both. Where the client
// damages bytes (0xA0 taken for a space, lines split after 4,094 bytes, a line ended at a NUL byte,
// the last byte of a directive dropped on a line without line end) the tool keeps them as written;
// the test knows these exceptions as a rewrite of each file into what the client's reading makes of
// it, and checks that the tool reads that rewrite exactly as the client reads the original.
#include "child_process.h"
#include "database_error.h"
#include "option_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

const std::vector<std::string> kGroups = {"client", "client-server", "client-mariadb"};

// How a reading ended: the settings as my_print_defaults prints them (`--name=value` lines)
// and, where the reading stopped everything, the message.
struct Reading {
    std::string output;
    std::optional<std::string> error;
};

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string fileText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The client's spaces: ASCII ones and the byte 0xA0.
bool isClientSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\xa0';
}

// The argument of a `!word ARG` line (empty for a bare `!word`, one space for `!word `);
// nullopt for any other line.
std::optional<std::string_view> directiveArgument(std::string_view line) {
    const auto skipSpaces = [](std::string_view text) {
        while (!text.empty() && isClientSpace(text.front()))
            text.remove_prefix(1);
        return text;
    };
    line = skipSpaces(line);
    if (!line.starts_with('!'))
        return std::nullopt;
    line = skipSpaces(line.substr(1));
    return line.substr(std::ranges::find_if(line, isClientSpace) - line.begin());
}

// What the client's reading makes of a file's bytes, byte by byte: it reads lines of at most
// 4,094 bytes (the rest of a longer one is a line of its own), each ends at its first NUL
// byte, and the byte 0xA0 is a space. On a line left without line end (the file's last, or
// one cut by the other two) a directive's argument loses its last byte, and a bare `!word`
// is no directive; the file's last line keeps its missing line end, for the tool's own rule.
std::string clientView(std::string_view text) {
    constexpr std::size_t kClientLine = 4094;
    std::string view;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t end =
            std::min({newline == std::string_view::npos ? text.size() : newline + 1, kClientLine,
                      text.size()});
        std::string line(text.substr(0, end));
        text.remove_prefix(line.size());
        bool ended = line.ends_with('\n');
        if (const std::size_t nul = line.find('\0'); nul != std::string::npos) {
            line.resize(nul);
            ended = false;
        } else if (ended) {
            line.pop_back();
        }
        const bool last = text.empty();
        if (const auto argument = directiveArgument(line); argument && !ended) {
            if (std::ranges::any_of(*argument, [](char c) { return !isClientSpace(c); }) &&
                !isClientSpace(line.back()))
                line.pop_back();
            else if (argument->empty() && !last)
                line.clear();
        }
        std::ranges::replace(line, '\xa0', ' ');
        view += line;
        if (ended || !last)
            view += '\n';
    }
    return view;
}

// Lays out generated cases: each a folder with main.cnf, the files it may include (inc/,
// the folder d/, the home folder's h.cnf) and `plain`, a file where a folder may be named.
// `%r` in the texts stands for the case's folder.
class CaseGenerator {
public:
    // The files of one case, by path under its folder. Only main.cnf and inc/a.cnf include
    // others, and inc/b.cnf itself, so that the includes stay few.
    std::vector<std::pair<std::string, std::string>> nextCase() {
        const std::vector<std::string> leaf;
        std::vector<std::pair<std::string, std::string>> files = {
            {"main.cnf", file(kMainIncludes, 12)},
            {"inc/a.cnf", file({"!include %r/inc/b.cnf", "!includedir %r/d", "!include ~/h.cnf",
                                "!includedir %r/nodir", "!include"},
                               6)},
            {"inc/b.cnf", file({"!include %r/inc/b.cnf"}, 4)},
            {"d/10.cnf", file(leaf, 6)},
            {"d/9.cnf", file(leaf, 6)},
            {"d/z.conf", file(leaf, 3)},
            {"home/h.cnf", file(leaf, 4)},
            {"home/d/h.cnf", file(leaf, 3)},
            {"plain", "[client]\nplain=1\n"},
        };
        return files;
    }

private:
    inline static const std::vector<std::string> kMainIncludes = {"!include %r/inc/a.cnf",
                                                                  "!include %r/inc/b.cnf",
                                                                  "!include %r/inc/missing.cnf",
                                                                  "!include ~/h.cnf",
                                                                  "!include ~/missing.cnf",
                                                                  "!include inc/b.cnf",
                                                                  "! include %r/inc/b.cnf",
                                                                  "!include",
                                                                  "!includex %r/inc/a.cnf",
                                                                  "!include\t%r/inc/a.cnf  ",
                                                                  "!includedir %r/d",
                                                                  "!includedir %r/d/",
                                                                  "!includedir %r/nodir",
                                                                  "!includedir %r/plain",
                                                                  "!includedir",
                                                                  "!includedir ~/d",
                                                                  "!include\xa0%r/inc/b.cnf",
                                                                  "!unknown x",
                                                                  "!include ~root/missing.cnf",
                                                                  "!include ~/d/h.cnf",
                                                                  "!include x",
                                                                  "!include %r/inc/a.cnf\0"s};

    inline static const std::vector<std::string> kLastDirectives = {
        "!include",         "!includedir",
        "!include x",       "!include %r/inc/a.cnf",
        "!includedir %r/d", "!include %r/inc/b.cnf  ",
        "!include\t"};

    std::uint32_t below(std::uint32_t n) { return m_random() % n; }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    template <typename T> const T &pick(const std::vector<T> &items) {
        return items[below(static_cast<std::uint32_t>(items.size()))];
    }

    std::string file(const std::vector<std::string> &includes, std::uint32_t most) {
        std::string text;
        if (chance(5))
            text += "early=1\n"; // a setting before any group
        const std::uint32_t lines = 2 + below(most);
        const char *lineEnd = chance(10) ? "\r\n" : "\n";
        for (std::uint32_t i = 0; i < lines; ++i)
            text += line(includes) + lineEnd;
        // The last line without its line end.
        if (chance(15))
            text += !includes.empty() && chance(60)
                        ? pick(includes == kMainIncludes ? kLastDirectives : includes)
                        : pick<std::string>({"password=last", "[client]", "user = x  "});
        return text;
    }

    std::string line(const std::vector<std::string> &includes) {
        switch (below(includes.empty() ? 6 : 7)) {
        case 0:
            return group();
        case 1:
        case 2:
        case 3:
            return setting();
        case 4:
            return pick<std::string>(
                {"", "# a comment", "; another", "  \t", "  # indented", "\xa0# after 0xA0"});
        case 5:
            return chance(25) ? accident() : setting();
        default:
            return pick(includes);
        }
    }

    std::string group() {
        return pick<std::string>({"[client]", "[CLIENT]", "[client-server]", "[Client-MariaDB]",
                                  "[ client]", "[\tclient]", "[client ]", "[client\t]", "[mysqld]",
                                  "[client] # note", "[client-server] trailing", "[client\xa0]",
                                  "[\xa0"
                                  "client]",
                                  "[]", "[client-]", "  [client]", "[cli]ent]",
                                  chance(15) ? "[client" : "[client]"});
    }

    std::string value() {
        switch (below(12)) {
        case 0:
            return "'" + word() + " " + word() + "'";
        case 1:
            return "\"" + word() + "#" + word() + "\"";
        case 2:
            return word() + " # " + word();
        case 3:
            return "\"" + word() + "\\\"" + word() + "\" # x";
        case 4:
            return word() + pick<std::string>({"\\n", "\\t", "\\s", "\\\\", "\\x", "\\'", "\\"});
        case 5:
            return "'" + word();
        case 6:
            return "  " + word() + "  ";
        case 7:
            return "'" + word() + "'" + word() + "'";
        case 8:
            return "";
        default:
            return word();
        }
    }

    std::string word() {
        return pick<std::string>({"abc", "Secret1", "x", "2024", "p@ss", "voilà", "über", "a;b",
                                  "!bang", "[x]", "=eq", "tab\there"});
    }

    std::string name() {
        return pick<std::string>({"password", "user", "host", "port", "init-command", "ssl-ca",
                                  "a b", "na'me", "x", "Password", "skip-ssl"});
    }

    std::string setting() {
        switch (below(5)) {
        case 0:
            return name();
        case 1:
            return "  " + name() + "  =  " + value();
        case 2:
            return name() + " =" + value();
        default:
            return name() + "=" + value();
        }
    }

    // The lines where the client damages bytes.
    std::string accident() {
        switch (below(6)) {
        case 0:
            return "\0"s + setting();
        case 1:
            return name() + "=" + word() + "\0"s + word();
        case 2:
            return "password=voil\xc3\xa0";
        case 3:
            return "\xa0" + name() + "\xa0=\xa0" + word() + "\xa0";
        case 4:
            // Split inside the value, the rest a line of its own.
            return "password=" + std::string(4085 + below(20), 'v') +
                   pick<std::string>({"x=1", "[mysqld]", "y"});
        default:
            return "init-command=" + std::string(5000 + below(4000), 'w');
        }
    }

    std::mt19937 m_random{20261219};
};

// Runs my_print_defaults in `folder` with HOME=`folder`/home and nothing else of this
// process's environment; its stdout, its stderr and whether it exited 0.
struct Run {
    std::string out;
    std::string err;
    bool ok = false;
};

Run printDefaults(const std::string &program, const fs::path &folder) {
    const fs::path out = folder / ".out";
    const fs::path err = folder / ".err";
    std::vector<std::string> argv = {program, "--defaults-file=" + (folder / "main.cnf").string()};
    argv.insert(argv.end(), kGroups.begin(), kGroups.end());
    const std::string home = "HOME=" + (folder / "home").string();
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char *> args;
        for (auto &arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        char *env[] = {const_cast<char *>(home.c_str()), nullptr};
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(outFd, 1) < 0 ||
            ::dup2(errFd, 2) < 0)
            ::_exit(126);
        ::execve(program.c_str(), args.data(), env);
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return {"", "could not run " + program, false};
    Run run{fileText(out), fileText(err), WIFEXITED(status) && WEXITSTATUS(status) == 0};
    fs::remove(out);
    fs::remove(err);
    return run;
}

// The client's reading: what it printed and, when it stopped, its message (the line before
// "Fatal error in defaults handling", without the program's name or "error: ").
Reading clientReading(const std::string &program, const fs::path &folder) {
    const Run run = printDefaults(program, folder);
    Reading reading{run.out, std::nullopt};
    if (run.ok)
        return reading;
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        if (!line.starts_with("Fatal error in defaults handling"))
            lines.push_back(line);
    std::string message = lines.empty() ? "" : lines.back();
    // A message of the client's library comes after a bell and the program's name.
    if (message.starts_with('\a'))
        message.erase(0, 1);
    for (const std::string &prefix : {"error: "s, program + ": "})
        if (message.starts_with(prefix))
            message.erase(0, prefix.size());
    reading.error = message;
    return reading;
}

// The tool's reading of the same file, in the same folder with the same HOME.
Reading toolReading(const fs::path &folder) {
    const fs::path saved = fs::current_path();
    const char *savedHome = std::getenv("HOME");
    const std::optional<std::string> home =
        savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
    ::setenv("HOME", (folder / "home").c_str(), 1);
    fs::current_path(folder);
    Reading reading;
    try {
        const OptionFiles files({folder / "main.cnf"}, kGroups, "");
        for (const auto &setting : files.values())
            reading.output +=
                "--" + setting.name + (setting.value ? "=" + *setting.value : std::string()) + "\n";
    } catch (const DatabaseError &error) {
        reading.output.clear();
        reading.error = error.what();
    }
    fs::current_path(saved);
    if (home)
        ::setenv("HOME", home->c_str(), 1);
    else
        ::unsetenv("HOME");
    return reading;
}

// The client names only the folder of an `!includedir` it cannot list; the tool adds the
// file and line.
bool sameError(const std::optional<std::string> &client, const std::optional<std::string> &tool) {
    if (!client || !tool)
        return client == tool;
    if (client->starts_with("Can't read dir of "))
        return tool->starts_with(*client + " in config file: ");
    return *client == *tool;
}

// A reading as a failure shows it: bytes outside printable ASCII as \xNN, cut after 2,000.
std::string shown(const Reading &reading) {
    std::string text = reading.output;
    if (reading.error)
        text += "stopped: " + *reading.error + "\n";
    std::string escaped;
    for (const unsigned char c : text)
        if (c == '\n' || (c >= 0x20 && c < 0x7f))
            escaped += static_cast<char>(c);
        else
            escaped += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) +
                       std::string(1, "0123456789abcdef"[c & 15]);
    return escaped.size() > 2000 ? escaped.substr(0, 2000) + "...\n" : escaped;
}

class OptionFileReadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_program = ChildProcess::findProgram({"my_print_defaults"});
        if (m_program.empty())
            GTEST_FAIL() << "my_print_defaults is missing: run scripts/deps test "
                            "(mariadb-client-core)";
        char pattern[] = "/tmp/quarvel-option-reading-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        if (!m_folder.empty())
            fs::remove_all(m_folder);
    }

    std::string m_program;
    fs::path m_folder;
};

TEST_F(OptionFileReadingTest, GeneratedFilesReadAsTheClientReadsThemSaveTheListedExceptions) {
    constexpr int kCases = 500;
    CaseGenerator generator;
    int differing = 0;
    int unexplained = 0;
    for (int number = 0; number < kCases; ++number) {
        // Both folders' names have the same length, so that a line naming one splits alike.
        const fs::path original = m_folder / ("o" + std::to_string(number));
        const fs::path view = m_folder / ("v" + std::to_string(number));
        fs::create_directories(original / "home");
        fs::create_directories(view / "home");
        const auto files = generator.nextCase();
        for (const auto &[path, text] : files) {
            writeFile(original / path, replaced(text, "%r", original.string()));
            writeFile(view / path, clientView(replaced(text, "%r", view.string())));
        }
        const auto normal = [](Reading reading, const fs::path &folder) {
            reading.output = replaced(reading.output, folder.string(), "%r");
            if (reading.error)
                reading.error = replaced(*reading.error, folder.string(), "%r");
            return reading;
        };
        Reading client = normal(clientReading(m_program, original), original);
        const Reading tool = normal(toolReading(original), original);
        const Reading toolOfView = normal(toolReading(view), view);
        if (tool.output != client.output || !sameError(client.error, tool.error))
            ++differing;
        // The tool read the view with 0xA0 as a space everywhere; the client keeps the byte
        // inside a value.
        std::ranges::replace(client.output, '\xa0', ' ');
        if (toolOfView.output == client.output && sameError(client.error, toolOfView.error))
            continue;
        if (++unexplained > 10)
            continue;
        ADD_FAILURE() << "case " << number << ", main.cnf:\n"
                      << shown({fileText(original / "main.cnf"), std::nullopt}) << "the client:\n"
                      << shown(client) << "the tool, of the client's view:\n"
                      << shown(toolOfView);
    }
    EXPECT_EQ(unexplained, 0) << "cases read otherwise than the listed exceptions explain";
    std::cout << differing << " of " << kCases
              << " generated cases read differently by the tool and by my_print_defaults\n";
    RecordProperty("differing", differing);
}

// The bytes that the client damages, kept whole by the tool.
struct KeptCase {
    const char *label;
    std::string text;
    std::string name;
    std::string value;
};

void PrintTo(const KeptCase &row, std::ostream *out) {
    *out << row.label;
}

class KeptBytesTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptBytesTest, TheToolKeepsTheValueAsWritten) {
    char pattern[] = "/tmp/quarvel-option-kept-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "my.cnf";
    writeFile(file, GetParam().text);
    const OptionFiles files({file}, kGroups, "");
    fs::remove_all(pattern);
    EXPECT_EQ(files.lastValue(GetParam().name), GetParam().value);
}

const KeptCase kKept[] = {
    // UTF-8 `à` is C3 A0: the client cuts the A0 off as a space.
    {"utf8_a_grave_at_the_end", "[client]\npassword=voil\xc3\xa0\n", "password", "voil\xc3\xa0"},
    {"a0_around_the_value", "[client]\npassword=\xa0x\xa0\n", "password", "\xa0x\xa0"},
    {"line_past_4094_bytes", "[client]\npassword=" + std::string(5000, 'p') + "x=1\n", "password",
     std::string(5000, 'p') + "x=1"},
    {"nul_byte_inside", "[client]\npassword=a\0b\n"s, "password", "a\0b"s},
};

INSTANTIATE_TEST_SUITE_P(Exceptions, KeptBytesTest, ::testing::ValuesIn(kKept),
                         [](const auto &row) { return std::string(row.param.label); });

} // namespace
