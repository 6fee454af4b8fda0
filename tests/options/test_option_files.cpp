// The option files as the `mariadb` client of this machine reads them, with that client as the
// control: each case lays out /etc/mysql as Debian does (my.cnf including conf.d/ and
// mariadb.conf.d/, 50-client.cnf) plus a home folder, then both the client and the tool log in
// to the test server. Only one of the passwords the files hold is the server's, and each
// file's init-command leaves its mark in a session variable, so what each login shows is
// which files it read, in which order, and which value won. Runs only inside the private mount
// namespace of run_in_mount_namespace.sh, which gives the test a /etc/mysql of its own.
#include "child_process.h"
#include "connection_settings.h"
#include "database_error.h"
#include "mariadb_server.h"
#include "mysql_uni_provider.h"
#include "scoped_home.h"
#include "uni_connection.h"

#include <gtest/gtest.h>

#include <mysql.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

const fs::path kEtcMysql = "/etc/mysql";
const fs::path kPrivateMark = kEtcMysql / ".private-layout";

// Debian's /etc/mysql/my.cnf (its mariadb.cnf) and 50-client.cnf, without comments.
const std::string kDebianMyCnf = "[client-server]\n"
                                 "socket = /run/mysqld/mysqld.sock\n"
                                 "!includedir /etc/mysql/conf.d/\n"
                                 "!includedir /etc/mysql/mariadb.conf.d/\n";
const std::string kDebianClientCnf = "[client]\n"
                                     "# Example of client certificate usage\n"
                                     "#ssl-cert = /etc/mysql/client-cert.pem\n"
                                     "[client-mariadb]\n";

// An init-command that appends `mark` to @m, so that a session shows every one that ran.
std::string mark(const std::string &mark) {
    return "init-command=SET @m = CONCAT(IFNULL(@m, ''), '" + mark + "')\n";
}

// One file of a layout: a path under /etc/mysql, `~/` for the home folder, `./` for the
// current folder (a folder of its own that the test moves into), or a folder (a trailing `/`,
// no contents); %p stands for the server's password.
struct LayoutFile {
    std::string path;
    std::string contents;
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
};

// What a login shows: the error's text, or (logged in) the session's @m.
struct Login {
    std::string error;
    std::string marks;
    bool operator==(const Login &) const = default;
};

void PrintTo(const Login &login, std::ostream *out) {
    *out << (login.error.empty() ? "in, @m = '" + login.marks + "'" : "refused: " + login.error);
}

Login in(const std::string &marks) {
    return {"", marks};
}
Login refused(const std::string &error) {
    return {error, ""};
}

struct LayoutCase {
    const char *label;
    std::vector<LayoutFile> files; // over Debian's my.cnf and 50-client.cnf
    Login tool;
    std::optional<Login> client = std::nullopt; // nullopt: the same as the tool
    std::vector<std::pair<std::string, std::string>> environment = {}; // %p as above
};

void PrintTo(const LayoutCase &row, std::ostream *out) {
    *out << row.label;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class OptionFilesTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        if (!fs::exists(kPrivateMark))
            GTEST_SKIP() << "/etc/mysql is the machine's own: run through "
                            "run_in_mount_namespace.sh";
        server.freshDatabase();
        for (const auto &entry : fs::directory_iterator(kEtcMysql))
            if (entry.path() != kPrivateMark)
                fs::remove_all(entry.path());
        char pattern[] = "/tmp/quarvel-option-home-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_home = pattern;
        m_scopedHome.emplace(m_home);
        m_savedCurrent = fs::current_path();
        fs::create_directories(m_home / "current");
        fs::current_path(m_home / "current");
        // The environment's own MYSQL_PWD stays out of every case but those that set one.
        if (const char *pwd = std::getenv("MYSQL_PWD"))
            m_savedPwd = pwd;
        ::unsetenv("MYSQL_PWD");

        write({"/etc/mysql/my.cnf", kDebianMyCnf});
        write({"/etc/mysql/conf.d/", ""});
        write({"/etc/mysql/mariadb.conf.d/50-client.cnf", kDebianClientCnf});
        for (const auto &file : GetParam().files)
            write(file);
        for (const auto &[name, value] : GetParam().environment)
            ::setenv(name.c_str(), expanded(value).c_str(), 1);
    }

    void TearDown() override {
        for (const auto &[name, value] : GetParam().environment)
            ::unsetenv(name.c_str());
        if (m_savedPwd)
            ::setenv("MYSQL_PWD", m_savedPwd->c_str(), 1);
        m_scopedHome.reset();
        if (!m_savedCurrent.empty())
            fs::current_path(m_savedCurrent);
        if (!m_home.empty())
            fs::remove_all(m_home);
    }

    std::string expanded(const std::string &text) const {
        const std::string withPassword = replaced(text, "%p", server.password());
        if (withPassword.starts_with("./"))
            return (m_home / "current").string() + withPassword.substr(1);
        return replaced(withPassword, "~/", m_home.string() + "/");
    }

    void write(const LayoutFile &file) {
        const fs::path path = expanded(file.path);
        if (file.path.ends_with('/')) {
            fs::create_directories(path);
            return;
        }
        fs::create_directories(path.parent_path());
        std::ofstream(path) << expanded(file.contents);
        fs::permissions(path, file.mode);
    }

    // The tool's login, as the window makes it, with the password left to the files.
    Login toolLogin() {
        ConnectionSettings settings = ConnectionSettings::design();
        settings.port = server.port();
        TMySQLUniProvider provider;
        TUniConnection connection;
        designConnection(connection, settings);
        try {
            connection.Open();
        } catch (const DatabaseError &error) {
            return refused(replaced(error.what(), m_home.string(), "~"));
        }
        MYSQL *mysql = connection.handle();
        if (mysql_query(mysql, "SELECT IFNULL(@m, '')") != 0)
            return refused(std::string("the query failed: ") + mysql_error(mysql));
        MYSQL_RES *result = mysql_store_result(mysql);
        MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
        const Login login = in(row && row[0] ? row[0] : "");
        mysql_free_result(result);
        return login;
    }

    // The `mariadb` client's login to the same server, with the same environment.
    Login clientLogin() {
        const std::string client = ChildProcess::findProgram({"mariadb"});
        if (client.empty()) {
            ADD_FAILURE() << "the mariadb client is missing: run scripts/deps test";
            return {};
        }
        const fs::path output = m_home / "client-output";
        ChildProcess::runToEnd({client, "--protocol=TCP", "--host=127.0.0.1",
                                "--port=" + std::to_string(server.port()), "--user=root", "--batch",
                                "--skip-column-names", "-e", "SELECT IFNULL(@m, '')"},
                               output.string());
        std::ifstream lines(output);
        std::string line;
        std::string last;
        std::string diagnostic;
        while (std::getline(lines, line)) {
            if (line.starts_with("ERROR ") && line.find("): ") != std::string::npos)
                return refused(replaced(line.substr(line.find("): ") + 3), m_home.string(), "~"));
            // A fault of the option files that stops the client is followed by this line; an
            // "error: ..." without it (in an included file) is only a warning.
            if (line.starts_with("Fatal error in defaults handling"))
                return refused(replaced(diagnostic, m_home.string(), "~"));
            // The client library's own messages come after a bell and the program's name.
            if (line.starts_with('\a'))
                line.erase(0, 1);
            for (const std::string &prefix : {"error: "s, client + ": "})
                if (line.starts_with(prefix)) {
                    diagnostic = line.substr(prefix.size());
                    line.clear();
                }
            if (!line.empty() && !line.starts_with("Warning: "))
                last = line;
        }
        fs::remove(output);
        return in(last);
    }

    MariaDbServer &server = MariaDbServer::shared();
    fs::path m_home;
    fs::path m_savedCurrent;
    std::optional<ScopedHome> m_scopedHome;
    std::optional<std::string> m_savedPwd;
};

TEST_P(OptionFilesTest, TheToolReadsWhatTheMariadbClientReads) {
    const LayoutCase &row = GetParam();
    EXPECT_EQ(clientLogin(), row.client.value_or(row.tool)) << "the control";
    EXPECT_EQ(toolLogin(), row.tool);
}

const std::string kDenied = "Access denied for user 'root'@'127.0.0.1' (using password: YES)";
const std::string kNoPassword = "Access denied for user 'root'@'127.0.0.1' (using password: NO)";
constexpr auto kWorldWritable = fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::group_write |
                                fs::perms::others_read | fs::perms::others_write;

const LayoutCase kLayouts[] = {
    {"debian_50_client_cnf",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=%p\n" + mark("50")}},
     in("50")},
    {"conf_d_before_mariadb_conf_d",
     {{"/etc/mysql/conf.d/zz.cnf", "[client]\npassword=wrong\n" + mark("conf.d")},
      {"/etc/mysql/mariadb.conf.d/00.cnf", "[client]\npassword=%p\n" + mark("mariadb.conf.d")}},
     in("mariadb.conf.d")},
    // The files of a folder in the byte order of their names: not as numbers, not by locale.
    {"digits_in_byte_order",
     {{"/etc/mysql/mariadb.conf.d/10-client.cnf", "[client]\npassword=wrong\n" + mark("10")},
      {"/etc/mysql/mariadb.conf.d/9-client.cnf", "[client]\npassword=%p\n" + mark("9")}},
     in("9")},
    {"capitals_before_small_letters",
     {{"/etc/mysql/mariadb.conf.d/a.cnf", "[client]\npassword=%p\n" + mark("a")},
      {"/etc/mysql/mariadb.conf.d/Z.cnf", "[client]\npassword=wrong\n" + mark("Z")}},
     in("a")},
    {"only_files_named_cnf",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=%p\n" + mark("50")},
      {"/etc/mysql/mariadb.conf.d/60.conf", "[client]\npassword=wrong\n" + mark("conf")},
      {"/etc/mysql/mariadb.conf.d/70.cnf~", "[client]\npassword=wrong\n" + mark("backup")},
      {"/etc/mysql/mariadb.conf.d/80.CNF", "[client]\npassword=wrong\n" + mark("capitals")},
      {"/etc/mysql/mariadb.conf.d/90.cnf/", ""}},
     in("50")},
    {"world_writable_file_left_out",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=%p\n" + mark("50")},
      {"/etc/mysql/mariadb.conf.d/99-open.cnf", "[client]\npassword=wrong\n" + mark("open"),
       kWorldWritable}},
     in("50")},
    {"include_where_it_stands",
     {{"/etc/mysql/my.cnf", kDebianMyCnf + "!include /etc/mysql/extra/last.cnf\n"},
      {"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=wrong\n" + mark("50")},
      {"/etc/mysql/extra/last.cnf", "[client]\npassword=%p\n" + mark("last")}},
     in("last")},
    {"includedir_inside_an_included_file",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf",
       "[client]\npassword=wrong\n!includedir /etc/mysql/more.d\n" + mark("50")},
      {"/etc/mysql/more.d/1.cnf", "[client]\npassword=%p\n" + mark("more")}},
     // The mark of 50-client.cnf comes after the folder's: the last init-command wins.
     in("50"),
     std::nullopt},
    {"home_after_etc",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=wrong\n" + mark("50")},
      {"~/.my.cnf", "[client]\npassword=%p\n" + mark("home")}},
     in("home")},
    {"mariadb_home_before_home",
     {{"/etc/mysql/mh/my.cnf", "[client]\npassword=%p\n" + mark("mariadb_home")},
      {"/etc/mysql/yh/my.cnf", "[client]\npassword=wrong\n" + mark("mysql_home")},
      {"~/.my.cnf", "[client]\n" + mark("home")}},
     in("home"),
     std::nullopt,
     {{"MARIADB_HOME", "/etc/mysql/mh"}, {"MYSQL_HOME", "/etc/mysql/yh"}}},
    {"mysql_home_without_mariadb_home",
     {{"/etc/mysql/yh/my.cnf", "[client]\npassword=%p\n" + mark("mysql_home")}},
     in("mysql_home"),
     std::nullopt,
     {{"MYSQL_HOME", "/etc/mysql/yh"}}},
    {"later_group_of_a_file_wins",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=wrong\n" + mark("client") +
                                                      "[CLIENT-MariaDB]\npassword=%p\n" +
                                                      mark("client-mariadb")}},
     in("client-mariadb")},
    {"quotes_comments_and_loose_prefix",
     {{"~/.my.cnf", "[client]\nloose_password = \"%p\"  # the server's\n"
                    "init_command = SET @m = '#1'\n"}},
     in("#1")},
    {"empty_password_over_mysql_pwd",
     {{"~/.my.cnf", "[client]\npassword=\n" + mark("home")}},
     refused(kNoPassword),
     std::nullopt,
     {{"MYSQL_PWD", "%p"}}},
    {"mysql_pwd_as_last_resort",
     {{"~/.my.cnf", "[client]\n" + mark("home")}},
     in("home"),
     std::nullopt,
     {{"MYSQL_PWD", "%p"}}},
    {"wrong_password_in_files_over_mysql_pwd",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=wrong\n"}},
     refused(kDenied),
     std::nullopt,
     {{"MYSQL_PWD", "%p"}}},
    // The tool's own group comes after every [client] value, in whatever file; the client
    // does not read it.
    {"own_group_wins_over_later_client_values",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf",
       "[quarvel-tables]\npassword=%p\n" + mark("own") + "[client]\npassword=wrong\n"},
      {"~/.my.cnf", "[client]\npassword=wrong\n" + mark("home")}},
     in("own"),
     refused(kDenied)},
    // A fault in a file of the list stops the client ("Fatal error in defaults handling").
    {"option_before_any_group",
     {{"~/.my.cnf", "password=x\n[client]\n"}},
     refused("Found option without preceding group in config file: ~/.my.cnf at line: 1")},
    {"group_without_end",
     {{"~/.my.cnf", "[client\npassword=x\n"}},
     refused("Wrong group definition in config file: ~/.my.cnf at line 1")},
    {"include_without_a_name",
     {{"~/.my.cnf", "[client]\n!include\n"}},
     refused("Wrong '!include' directive in config file: ~/.my.cnf at line 2")},
    // The client names only the folder; the tool adds the file and line.
    {"includedir_of_a_missing_folder",
     {{"/etc/mysql/my.cnf", kDebianMyCnf + "!includedir /etc/mysql/missing.d/\n"}},
     refused("Can't read dir of '/etc/mysql/missing.d/' (Errcode: 2 \"No such file or "
             "directory\") in config file: /etc/mysql/my.cnf at line 5"),
     refused("Can't read dir of '/etc/mysql/missing.d/' (Errcode: 2 \"No such file or "
             "directory\")")},
    {"includedir_of_a_file",
     {{"~/.my.cnf", "[client]\n!includedir /etc/mysql/my.cnf\n"}},
     refused("Can't read dir of '/etc/mysql/my.cnf' (Errcode: 20 \"Not a directory\") in "
             "config file: ~/.my.cnf at line 2"),
     refused("Can't read dir of '/etc/mysql/my.cnf' (Errcode: 20 \"Not a directory\")")},
    // In an included file a fault ends that file only: the lines before it count, the reading
    // goes on after the include.
    {"fault_in_an_included_file_ends_that_file",
     {{"/etc/mysql/conf.d/bad.cnf", "[client]\npassword=%p\n[client\npassword=wrong\n"},
      {"/etc/mysql/mariadb.conf.d/60.cnf", "[client]\n" + mark("60")}},
     in("60")},
    {"missing_includedir_in_an_included_file_ends_that_file",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf",
       "[client]\npassword=%p\n!includedir /etc/mysql/missing.d\n" + mark("after")}},
     in("")},
    {"missing_include_passed_over",
     {{"~/.my.cnf", "[client]\n!include /etc/mysql/none.cnf\npassword=%p\n" + mark("home")}},
     in("home")},
    {"tilde_in_an_include_is_the_home_folder",
     {{"~/.my.cnf", "[client]\n!include ~/more.cnf\n"},
      {"~/more.cnf", "[client]\npassword=%p\n" + mark("more")}},
     in("more")},
    {"space_after_the_bracket_names_another_group",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf",
       "[client]\npassword=%p\n" + mark("50") + "[ client]\npassword=wrong\n" + mark("space") +
           "[\tclient]\npassword=wrong\n" + mark("tab") + "[client \t]\n"}},
     in("50")},
    // An empty variable names no folder: not the current one, which holds files too.
    {"empty_home_reads_no_file_of_the_current_folder",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=%p\n" + mark("50")},
      {"./.my.cnf", "[client]\npassword=wrong\n" + mark("current")}},
     in("50"),
     std::nullopt,
     {{"HOME", ""}}},
    {"empty_mariadb_home_reads_no_file_of_the_current_folder",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=%p\n" + mark("50")},
      {"./my.cnf", "[client]\npassword=wrong\n" + mark("current")}},
     in("50"),
     std::nullopt,
     {{"MARIADB_HOME", ""}}},
    {"empty_mysql_home_reads_no_file_of_the_current_folder",
     {{"/etc/mysql/mariadb.conf.d/50-client.cnf", "[client]\npassword=%p\n" + mark("50")},
      {"./my.cnf", "[client]\npassword=wrong\n" + mark("current")}},
     in("50"),
     std::nullopt,
     {{"MYSQL_HOME", ""}}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, OptionFilesTest, ::testing::ValuesIn(kLayouts),
                         [](const auto &row) { return std::string(row.param.label); });

} // namespace
