// The Windows side of db/ as wine answers for Windows: where the option files are, in what
// order, which of them others may write, and how the socket wait treats a refused, quiet,
// hung-up or invalid socket. quarvel-seams.exe (cross-built by scripts/package-windows) asks
// db/win32 itself; this test runs it under wine in a prefix of its own.
//
// Wine keeps no file security of its own: it makes each file's DACL from the Unix mode
// (owner, SYSTEM, and Everyone for the "other" bits), and a DACL set on a file is folded back
// into the mode. Entries for Users, Authenticated Users or a NULL DACL therefore cannot be
// shown here; the cases below are the ones wine represents faithfully. The owner, too, comes
// from the Unix owner: the user wine runs as is the token's user, any other Unix user is
// ANONYMOUS LOGON (S-1-5-7), which is what `chown nobody` gives a file here.
#include "child_process.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path g_windowsBuild;

// Hands `file` to the Unix user nobody, as another user's file; false when this process may
// not (only root may give a file away).
bool giveToNobody(const fs::path &file) {
    const passwd *nobody = ::getpwnam("nobody");
    return nobody && ::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// "C:\..." for a path under the prefix's drive_c; "Z:\..." for any other Linux path.
std::string windowsPath(const fs::path &linux, const fs::path &driveC) {
    std::string rest;
    std::string drive = "Z:";
    const std::string text = linux.lexically_normal().string();
    const std::string root = driveC.lexically_normal().string();
    if (text.starts_with(root + "/")) {
        drive = "C:";
        rest = text.substr(root.size());
    } else {
        rest = text;
    }
    for (char &c : rest)
        if (c == '/')
            c = '\\';
    return drive + rest;
}

class WindowsSeams : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path program = g_windowsBuild / "quarvel-seams.exe";
        if (ChildProcess::findProgram({"wine"}).empty() || !fs::exists(program))
            return;
        char folder[] = "/tmp/quarvel-seams-XXXXXX";
        if (!::mkdtemp(folder))
            return;
        s_prefix = std::make_unique<fs::path>(folder);
        const int status =
            ChildProcess::runToEnd({"/usr/bin/env", "WINEPREFIX=" + s_prefix->string(),
                                    "WINEDEBUG=-all", "wineboot", "-i"},
                                   (*s_prefix / "wineboot.log").string());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wineboot failed";
        for (const auto &entry : fs::directory_iterator(driveC() / "users"))
            if (entry.path().filename() != "Public")
                s_user = entry.path().filename().string();
        ASSERT_FALSE(s_user.empty());
    }

    static void TearDownTestSuite() {
        if (!s_prefix)
            return;
        ChildProcess::runToEnd(
            {"/usr/bin/env", "WINEPREFIX=" + s_prefix->string(), "wineserver", "-k"}, "/dev/null");
        std::error_code ignored;
        fs::remove_all(*s_prefix, ignored);
        s_prefix.reset();
    }

    void SetUp() override {
        if (!s_prefix)
            GTEST_SKIP() << "needs wine and " << (g_windowsBuild / "quarvel-seams.exe")
                         << " (scripts/package-windows)";
    }

    static fs::path driveC() { return *s_prefix / "drive_c"; }

    // What quarvel-seams.exe printed for `arguments`, with `environment` (NAME=value, or NAME
    // alone to take it away) on top of a clean one.
    static std::vector<std::string> ask(const std::vector<std::string> &arguments,
                                        const std::vector<std::string> &environment = {}) {
        std::vector<std::string> argv = {"/usr/bin/env",   "-u",
                                         "MARIADB_HOME",   "-u",
                                         "MYSQL_HOME",     "WINEPREFIX=" + s_prefix->string(),
                                         "WINEDEBUG=-all", "LC_ALL=C.UTF-8"};
        for (const std::string &setting : environment) {
            if (setting.find('=') == std::string::npos) {
                argv.insert(argv.begin() + 1, {"-u", setting});
                continue;
            }
            argv.push_back(setting);
        }
        // wine's own words go to standard error, the program's answer to standard output.
        argv.insert(argv.end(), {"/bin/sh", "-c", "exec wine \"$0\" \"$@\" 2>/dev/null",
                                 (g_windowsBuild / "quarvel-seams.exe").string()});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const fs::path answer = *s_prefix / "answer.txt";
        fs::remove(answer);
        const int status = ChildProcess::runToEnd(argv, answer.string());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "quarvel-seams failed";
        std::ifstream in(answer);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    static std::string appData() {
        return "C:\\users\\" + s_user + "\\AppData\\Roaming\\Quarvel Tables\\my.ini";
    }

    static inline std::unique_ptr<fs::path> s_prefix;
    static inline std::string s_user;
};

struct FilesCase {
    const char *name;
    std::vector<std::string> environment;
    const char *home; // the folder the variables name; nullptr: none
};

class OptionFilePlaces : public WindowsSeams, public testing::WithParamInterface<FilesCase> {};

TEST_P(OptionFilePlaces, AreTheClientsFoldersThenTheUsersOwnFile) {
    const FilesCase &row = GetParam();
    const std::string program = windowsPath(fs::absolute(g_windowsBuild), driveC());
    std::vector<std::string> expected = {"C:\\windows\\my.ini", "C:\\windows\\my.cnf",
                                         "C:\\my.ini",          "C:\\my.cnf",
                                         program + "\\my.ini",  program + "\\my.cnf"};
    if (row.home) {
        expected.push_back(std::string(row.home) + "\\my.ini");
        expected.push_back(std::string(row.home) + "\\my.cnf");
    }
    expected.push_back(appData());
    EXPECT_EQ(ask({"files"}, row.environment), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OptionFilePlaces,
    testing::Values(
        FilesCase{"NoHomeVariable", {}, nullptr},
        FilesCase{"MariadbHome", {"MARIADB_HOME=C:\\mdb"}, "C:\\mdb"},
        FilesCase{"MysqlHome", {"MYSQL_HOME=C:\\my"}, "C:\\my"},
        FilesCase{
            "MariadbHomeBeforeMysqlHome", {"MARIADB_HOME=C:\\mdb", "MYSQL_HOME=C:\\my"}, "C:\\mdb"},
        FilesCase{
            "EmptyMariadbHomeLeavesMysqlHome", {"MARIADB_HOME=", "MYSQL_HOME=C:\\my"}, "C:\\my"},
        FilesCase{"EmptyVariablesNameNoFolder", {"MARIADB_HOME=", "MYSQL_HOME="}, nullptr},
        FilesCase{"NameOutsideAscii",
                  {"MARIADB_HOME=C:\\Configura\xC3\xA7\xC3\xB5"
                   "es \xD0\xBC\xD0\xBE\xD0\xB8"},
                  "C:\\Configura\xC3\xA7\xC3\xB5"
                  "es \xD0\xBC\xD0\xBE\xD0\xB8"}),
    [](const testing::TestParamInfo<FilesCase> &row) { return row.param.name; });

struct WriterCase {
    const char *name;
    mode_t mode;      // of a file made for the case; 0: a folder
    const char *sddl; // the DACL given to it through Windows; nullptr: none
    bool othersMayWrite;
    bool nobodysFile = false; // the file belongs to another Unix user
};

void PrintTo(const WriterCase &row, std::ostream *out) {
    *out << row.name;
}

class OptionFileWriters : public WindowsSeams, public testing::WithParamInterface<WriterCase> {};

TEST_P(OptionFileWriters, OnlyTheOwnerAndTheSystemLeaveAFileTrusted) {
    const WriterCase &row = GetParam();
    const fs::path file = driveC() / (std::string(row.name) + ".ini");
    if (row.mode == 0) {
        fs::create_directory(file);
    } else {
        std::ofstream(file) << "[client]\n";
        ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
    }
    if (row.nobodysFile && !giveToNobody(file))
        GTEST_SKIP() << "giving a file to another user (chown nobody) needs root";
    std::vector<std::string> arguments = {"may-write", windowsPath(file, driveC())};
    if (row.sddl)
        arguments.push_back(row.sddl);
    EXPECT_EQ(ask(arguments), std::vector<std::string>{row.othersMayWrite ? "1" : "0"});
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OptionFileWriters,
    testing::Values(WriterCase{"OwnerOnly", 0600, nullptr, false},
                    WriterCase{"EveryoneReads", 0644, nullptr, false},
                    WriterCase{"EveryoneWrites", 0666, nullptr, true},
                    WriterCase{"OnlyOthersWrite", 0602, nullptr, true},
                    WriterCase{"EveryoneGivenAllThroughWindows", 0600, "D:P(A;;GA;;;WD)", true},
                    WriterCase{"EveryoneGivenReadingThroughWindows", 0600,
                               "D:P(A;;FA;;;SY)(A;;FR;;;WD)", false},
                    WriterCase{"Folder", 0, nullptr, false},
                    // Its owner may change its access list at any time, whatever it says now.
                    WriterCase{"AnotherUsersOwnerOnly", 0600, nullptr, true, true},
                    WriterCase{"AnotherUsersEveryoneReads", 0644, nullptr, true, true}),
    [](const testing::TestParamInfo<WriterCase> &row) { return row.param.name; });

TEST_F(WindowsSeams, AFileThatIsNotThereIsNoOnesToWrite) {
    EXPECT_EQ(ask({"may-write", "C:\\missing.ini"}), std::vector<std::string>{"0"});
}

TEST_F(WindowsSeams, AnIncludedFolderGivesItsIniAndCnfFilesInNameOrder) {
    const fs::path folder = driveC() / "conf.d";
    fs::create_directories(folder);
    std::ofstream(driveC() / "main.ini") << "[client]\nuser=main\n!includedir C:\\conf.d\n";
    std::ofstream(folder / "b.cnf") << "[client]\nuser=b\n";
    std::ofstream(folder / "a.ini") << "[client]\nuser=a\n";
    std::ofstream(folder / "c.conf") << "[client]\nuser=c\n";
    std::ofstream(folder / "d.INI") << "[client]\nuser=d\n";
    EXPECT_EQ(ask({"read", "C:\\main.ini"}),
              (std::vector<std::string>{"user=main C:\\main.ini", "user=a C:\\conf.d\\a.ini",
                                        "user=b C:\\conf.d\\b.cnf"}));
}

TEST_F(WindowsSeams, WineNamesAnotherUnixUsersFileAnonymousLogonsAndOursTheTokensUser) {
    const fs::path ours = driveC() / "ours.ini";
    const fs::path theirs = driveC() / "theirs.ini";
    std::ofstream(ours) << "[client]\n";
    std::ofstream(theirs) << "[client]\n";
    if (!giveToNobody(theirs))
        GTEST_SKIP() << "giving a file to another user (chown nobody) needs root";
    const std::vector<std::string> own = ask({"owner", windowsPath(ours, driveC())});
    ASSERT_EQ(own.size(), 2u);
    ASSERT_TRUE(own[1].starts_with("user S-1-5-21-")) << own[1];
    EXPECT_EQ(own[0], "owner " + own[1].substr(5));
    EXPECT_EQ(ask({"owner", windowsPath(theirs, driveC())}),
              (std::vector<std::string>{"owner S-1-5-7", own[1]}));
}

// Names in option files are UTF-8, and the files and folders they name are found by them: an
// `!include`, an `!includedir` and a file in it, each named outside ASCII; another user's file
// in the folder is passed over.
TEST_F(WindowsSeams, IncludedNamesOutsideAsciiAreFoundAndAnotherUsersFileIsPassedOver) {
    const std::string name =
        "T\xC3\xABst \xE6\x97\xA5\xE6\x9C\xAC \xD0\xA2\xD0\xB5\xD1\x81\xD1\x82";
    const fs::path folder = driveC() / name;
    fs::create_directories(folder / "conf.d");
    std::ofstream(driveC() / "main.ini")
        << "[client]\n!include C:/" << name << "/one " << name << ".cnf\n"
        << "!includedir C:\\" << name << "\\conf.d\n";
    std::ofstream(folder / ("one " + name + ".cnf")) << "[client]\nuser=one\n";
    std::ofstream(folder / "conf.d" / (name + ".cnf")) << "[client]\nuser=two\n";
    std::ofstream(folder / "conf.d" / "z.cnf") << "[client]\ninit-command=planted\n";
    if (!giveToNobody(folder / "conf.d" / "z.cnf"))
        GTEST_SKIP() << "giving a file to another user (chown nobody) needs root";
    EXPECT_EQ(ask({"read", "C:\\main.ini"}),
              (std::vector<std::string>{"user=one C:/" + name + "/one " + name + ".cnf",
                                        "user=two C:\\" + name + "\\conf.d\\" + name + ".cnf"}));
}

// The message of a folder that is not there names it, and the file, as written.
TEST_F(WindowsSeams, AFolderOutsideAsciiThatIsNotThereIsNamedAsWritten) {
    const std::string name = "C:/N\xC3\xA3o h\xC3\xA1 \xE6\x97\xA5\xE6\x9C\xAC "
                             "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82";
    const std::string file = "\xE6\x97\xA5\xE6\x9C\xAC.ini";
    std::ofstream(driveC() / file) << "[client]\n!includedir " << name << "\n";
    const std::vector<std::string> answer = ask({"read", "C:\\" + file});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].starts_with("error: Can't read dir of '" + name + "' (Errcode: "))
        << answer[0];
    EXPECT_TRUE(answer[0].ends_with(" in config file: C:\\" + file + " at line 2")) << answer[0];
}

// One line per wait of quarvel-seams: its name, what came ready ("-" for nothing), how many
// milliseconds it took.
struct Wait {
    std::string ready;
    long long milliseconds = -1;
};

TEST_F(WindowsSeams, TheSocketWaitEndsOnceTheSocketIsReadyOrBroken) {
    std::map<std::string, Wait> waits;
    for (const std::string &line : ask({"waits"})) {
        std::istringstream words(line);
        std::string name;
        Wait wait;
        words >> name >> wait.ready >> wait.milliseconds;
        waits[name] = wait;
    }
    // A refused connect counts as ready for all that was asked, at once: Winsock tells of it
    // only among the faults.
    EXPECT_EQ(waits["refused"].ready, "wx");
    EXPECT_LT(waits["refused"].milliseconds, 2000);
    EXPECT_EQ(waits["quiet"].ready, "-");
    EXPECT_GE(waits["quiet"].milliseconds, 290);
    EXPECT_EQ(waits["look"].ready, "-");
    EXPECT_EQ(waits["writable"].ready, "w");
    EXPECT_EQ(waits["data"].ready, "r");
    EXPECT_EQ(waits["hung-up"].ready, "r");
    EXPECT_LT(waits["hung-up"].milliseconds, 2000);
    EXPECT_EQ(waits["not-a-socket"].ready, "r");
    EXPECT_LT(waits["not-a-socket"].milliseconds, 2000);
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <the Windows build folder>\n", argv[0]);
        return 2;
    }
    g_windowsBuild = argv[1];
    return RUN_ALL_TESTS();
}
