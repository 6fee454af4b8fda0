// The README's table of error boxes against the program: each example message of the table,
// read from the README of the source tree, is provoked against a real server (or, for the
// login methods and a listing cut short, the hostile one) and compared with the text the
// error box shows. A row of the table that no case here provokes fails, named after its
// example; adding a case is one line of kCases.
//
// In an example, `...` stands for any text, a lone `N` or `M` for a number and `/home/you`
// for the home folder of the press.
#include "database_error.h"
#include "error_box_text.h"
#include "hostile_process.h"
#include "maintenance_fixture.h"
#include "mariadb_server.h"
#include "optimize_pass.h"
#include "rsa_key_pair.h"
#include "scoped_home.h"
#include "table_damage.h"
#include "table_lock.h"
#include "tls_certificates.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The code spans of a line of Markdown, as CommonMark reads them: a run of N backquotes opens
// a span and the next run of exactly N closes it, so ``a `b` c`` is one span holding
// backquotes; a run that nothing closes is text. One space at each end is stripped where
// both are there and the span is not all spaces.
std::vector<std::string> codeSpans(std::string_view text) {
    const auto runAt = [&](std::size_t at) {
        const std::size_t end = text.find_first_not_of('`', at);
        return (end == std::string_view::npos ? text.size() : end) - at;
    };
    std::vector<std::string> spans;
    std::size_t open = text.find('`');
    while (open != std::string_view::npos) {
        const std::size_t length = runAt(open);
        const std::size_t from = open + length;
        std::size_t close = text.find('`', from);
        while (close != std::string_view::npos && runAt(close) != length)
            close = text.find('`', close + runAt(close));
        if (close == std::string_view::npos) { // no closing run: the backquotes are text
            open = text.find('`', from);
            continue;
        }
        std::string_view span = text.substr(from, close - from);
        if (span.size() >= 2 && span.front() == ' ' && span.back() == ' ' &&
            span.find_first_not_of(' ') != std::string_view::npos)
            span = span.substr(1, span.size() - 2);
        spans.emplace_back(span);
        open = text.find('`', close + length);
    }
    return spans;
}

// The code spans of the first column of the README's error table: its examples, in order.
std::vector<std::string> readmeExamples() {
    std::ifstream readme(QUARVEL_README);
    std::vector<std::string> examples;
    std::string line;
    bool inSection = false;
    bool pastHeader = false;
    while (std::getline(readme, line)) {
        if (line.starts_with("## "))
            inSection = line == "## When an error box appears";
        if (!inSection || !line.starts_with("|"))
            continue;
        if (!pastHeader) { // the header row, then the separator
            pastHeader = line.starts_with("|---");
            continue;
        }
        const std::string cell = line.substr(2, line.find(" | ") - 2);
        std::vector<std::string> spans = codeSpans(cell);
        if (spans.empty())
            spans.push_back("(a row without an example) " + cell);
        examples.insert(examples.end(), spans.begin(), spans.end());
    }
    return examples;
}

// Text that a regular expression matches as it stands.
std::string literal(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view(R"(\^$.*+?()[]{}|/)").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// Whether the box's `text` is what `example` shows, with the stand-ins described above.
bool showsExample(const std::string &text, std::string_view example, const fs::path &home) {
    const std::pair<std::string_view, std::string> standIns[] = {
        {"...", ".*"},
        {" N ", " [0-9]+ "},
        {" M ", " [0-9]+ "},
        {"/home/you", literal(home.string())}};
    std::string pattern;
    while (!example.empty()) {
        const auto *standIn = std::ranges::find_if(
            standIns, [&](const auto &pair) { return example.starts_with(pair.first); });
        if (standIn != std::end(standIns)) {
            pattern += standIn->second;
            example.remove_prefix(standIn->first.size());
            continue;
        }
        pattern += literal(example.substr(0, 1));
        example.remove_prefix(1);
    }
    return std::regex_match(text, std::regex(pattern));
}

std::string boxText(const std::exception &error) {
    return errorBoxText(error.what());
}

// Where a case's press happens: a home folder of its own, with `.my.cnf` as the case writes it.
class Scene {
public:
    Scene() {
        char pattern[] = "/tmp/quarvel-error-table-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make a home folder");
        m_home = pattern;
        m_scopedHome = std::make_unique<ScopedHome>(m_home);
    }
    ~Scene() {
        m_scopedHome.reset();
        fs::remove_all(m_home);
    }

    const fs::path &home() const { return m_home; }
    void writeOptionFile(const std::string &contents) const {
        std::ofstream(m_home / ".my.cnf") << contents;
        fs::permissions(m_home / ".my.cnf", fs::perms::owner_read | fs::perms::owner_write);
    }

    // What the box shows after `presses` presses on one window's components (empty: nothing);
    // `between` runs after each press but the last.
    static std::string press(const ConnectionSettings &settings, int presses = 1,
                             const std::function<void()> &between = {}) {
        MaintenanceComponents db(settings);
        RecordingProgress progress;
        std::string shown;
        for (int i = 1; i <= presses; ++i) {
            shown.clear();
            try {
                optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress);
            } catch (const std::exception &error) {
                shown = boxText(error);
            }
            if (i < presses && between)
                between();
        }
        return shown;
    }

    static std::string pressOnHostile(const char *scenario) {
        RsaKeyPair keys;
        HostileProcess hostile({scenario, "/dev/null", keys.publicKey().string()});
        ConnectionSettings settings = ConnectionSettings::design();
        settings.port = hostile.port();
        settings.password = "x9";
        std::string shown = press(settings);
        hostile.stop();
        return shown;
    }

private:
    fs::path m_home;
    std::unique_ptr<ScopedHome> m_scopedHome;
};

MariaDbServer &server() {
    return MariaDbServer::shared();
}

ConnectionSettings onServer(MariaDbServer &on) {
    ConnectionSettings settings = testSettings(on);
    settings.connectTimeoutSeconds = 5;
    return settings;
}

// A server that names a TCP login from 127.0.0.1 `localhost`, as a server set up on Debian
// does; its root@localhost logs in without a password.
MariaDbServer &namingServer() {
    static MariaDbServer naming(MariaDbServer::Options{0, "127.0.0.1", {"--skip-name-resolve=0"}});
    naming.start();
    return naming;
}

std::string withPassword(const char *password, MariaDbServer &on) {
    ConnectionSettings settings = onServer(on);
    settings.password = password;
    return Scene::press(settings);
}

std::string withOptionFile(Scene &scene, const std::string &contents) {
    scene.writeOptionFile(contents);
    ConnectionSettings settings = onServer(server());
    settings.password.reset();
    return Scene::press(settings);
}

// What the box shows after a press against a server on TLS that shows the certificate
// `shown` made, with `ssl-ca` naming the authority of `trusted` and the check switched on.
std::string overTls(Scene &scene, const TlsCertificates &shown, const TlsCertificates &trusted) {
    // Started at the first case that needs it, for the rest of the run.
    static MariaDbServer tls;
    static const TlsCertificates *showing = nullptr;
    if (showing != &shown) {
        tls.restartWith({"--ssl-ca=" + shown.caCertificate().string(),
                         "--ssl-cert=" + shown.serverCertificate().string(),
                         "--ssl-key=" + shown.serverKey().string()});
        showing = &shown;
    }
    scene.writeOptionFile("[quarvel-tables]\npassword=" + tls.password() + "\nssl-ca=" +
                          trusted.caCertificate().string() + "\nssl-verify-server-cert\n");
    ConnectionSettings settings = onServer(tls);
    settings.password.reset();
    return Scene::press(settings);
}

const TlsCertificates &forThisHost() {
    static const TlsCertificates certificates;
    return certificates;
}

// What the box shows after `presses` presses on the tables `a` and `z` and the one `makeOne`
// makes between them; `between` runs after each press but the last.
std::string pressAmongThree(const std::function<void()> &makeOne, int presses = 1,
                            const std::function<void()> &between = {}) {
    server().exec("CREATE TABLE vendra.a (id INT)");
    server().exec("CREATE TABLE vendra.z (id INT)");
    makeOne();
    return Scene::press(onServer(server()), presses, between);
}

struct BoxCase {
    const char *example; // as the README's table gives it
    std::function<std::string(Scene &)> provoke;
};

const std::string kWidened = "[quarvel-tables]\npassword=x\n"
                             "restricted-auth=mysql_native_password,caching_sha2_password\n";

const BoxCase kCases[] = {
    {"Can't connect to server on '127.0.0.1' (111)",
     [](Scene &) {
         ConnectionSettings settings = onServer(server());
         settings.port = freeLoopbackPort();
         return Scene::press(settings);
     }},
    {"Access denied for user 'root'@'localhost' (using password: YES)",
     [](Scene &) { return withPassword("wrong", namingServer()); }},
    {"Access denied for user 'root'@'localhost'",
     [](Scene &) {
         // Debian's root: the Unix socket, and a password that matches none.
         MariaDbServer &naming = namingServer();
         naming.exec("ALTER USER root@localhost IDENTIFIED VIA mysql_native_password USING "
                     "'invalid' OR unix_socket");
         std::string shown = withPassword("", naming);
         naming.exec("ALTER USER root@localhost IDENTIFIED VIA mysql_native_password USING ''");
         return shown;
     }},
    {"Unknown database 'vendra'",
     [](Scene &) {
         server().exec("DROP DATABASE IF EXISTS vendra");
         std::string shown = withPassword(server().password().c_str(), server());
         server().freshDatabase();
         return shown;
     }},
    {"Authentication plugin 'caching_sha2_password' couldn't be found in restricted_auth plugin "
     "list.",
     [](Scene &) { return Scene::pressOnHostile("caching_sha2_greeting"); }},
    {"Authentication plugin requested by the server couldn't be found in restricted_auth plugin "
     "list.",
     [](Scene &) { return Scene::pressOnHostile("clear_password_switch"); }},
    {"restricted-auth allows caching_sha2_password, which sends the password itself: set "
     "ssl-verify-server-cert=1 (with ssl-ca) or server-public-key (a readable copy of the "
     "server's public key) in [quarvel-tables].",
     [](Scene &scene) { return withOptionFile(scene, kWidened); }},
    {"TLS/SSL error: SSL is required, but the server does not support it.",
     [](Scene &scene) {
         return withOptionFile(
             scene, "[client]\nssl-verify-server-cert=1\npassword=" + server().password() + "\n");
     }},
    {"TLS/SSL error: self-signed certificate in certificate chain.",
     [](Scene &scene) {
         static const TlsCertificates otherAuthority;
         return overTls(scene, forThisHost(), otherAuthority);
     }},
    {"TLS/SSL error: Validation of SSL server certificate failed.",
     [](Scene &scene) {
         static const TlsCertificates forLocalhostOnly("DNS:localhost");
         return overTls(scene, forLocalhostOnly, forLocalhostOnly);
     }},
    {"Found option without preceding group in config file: /home/you/.my.cnf at line: 1.",
     [](Scene &scene) { return withOptionFile(scene, "password=x\n[client]\n"); }},
    {"server-public-key /home/you/server-key.pem cannot be read: No such file or directory.",
     [](Scene &scene) {
         return withOptionFile(scene, kWidened + "server-public-key=" +
                                          (scene.home() / "server-key.pem").string() + "\n");
     }},
    {"server-public-key /home/you/server-key.pem holds no RSA public key (-----BEGIN PUBLIC "
     "KEY-----)",
     [](Scene &scene) {
         std::ofstream(scene.home() / "server-key.pem") << "-----BEGIN CERTIFICATE-----\n";
         return withOptionFile(scene, kWidened + "server-public-key=" +
                                          (scene.home() / "server-key.pem").string() + "\n");
     }},
    {"Lost connection to server during query.",
     [](Scene &) { return Scene::pressOnHostile("close_mid_listing"); }},
    {"Não foi possível otimizar N de M tabelas: ...",
     [](Scene &) {
         for (const char *name : {"t1", "t2", "t3"})
             server().exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
         // The tables are listed at the first press; the server is gone at the second.
         std::string shown = Scene::press(onServer(server()), 2, [] { server().kill(); });
         server().start();
         server().freshDatabase();
         return shown;
     }},
    {"Não foi possível otimizar 2 de 3 tabelas: `t2`: Lost connection to server during query.",
     [](Scene &) {
         for (const char *name : {"t1", "t2", "t3"})
             server().exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
         // The tables are listed at the first press; at the second, the server dies while
         // t2's statement waits on a lock, and is gone for t3.
         std::jthread killer;
         std::string shown = Scene::press(onServer(server()), 2, [&] {
             server().exec("LOCK TABLES vendra.t2 WRITE");
             killer = std::jthread([] { server().killOnceRunning("OPTIMIZE TABLE `t2`"); });
         });
         killer.join();
         server().start();
         server().freshDatabase();
         return shown;
     }},
    {"Não foi possível otimizar 1 de 3 tabelas: `held`: Lock wait timeout exceeded; try "
     "restarting transaction.",
     [](Scene &) {
         std::string shown = pressAmongThree([] { holdInOpenTransaction(server(), "held"); });
         server().exec("COMMIT");
         return shown;
     }},
    {"Não foi possível otimizar 1 de 3 tabelas: `kc`: Index for table './vendra/kc.MYI' is "
     "corrupt; try to repair it.",
     [](Scene &) { return pressAmongThree([] { makeCorruptIndexTable(server(), "kc"); }); }},
    // The first press's OPTIMIZE marked the table as crashed.
    {"Não foi possível otimizar 1 de 3 tabelas: `kc`: Table './vendra/kc' is marked as crashed "
     "and last (automatic?) repair failed.",
     [](Scene &) { return pressAmongThree([] { makeCorruptIndexTable(server(), "kc"); }, 2); }},
    {"Não foi possível otimizar 1 de 3 tabelas: `m`: Table 'vendra.m' doesn't exist.",
     [](Scene &) {
         // Dropped after the first press made the list.
         return pressAmongThree([] { server().exec("CREATE TABLE vendra.m (id INT)"); }, 2,
                                [] { server().exec("DROP TABLE vendra.m"); });
     }},
    {"Não foi possível otimizar 1 de 3 tabelas: `ver`: Not allowed for system-versioned "
     "`vendra`.`ver`. Change @@system_versioning_alter_history to proceed with ALTER.",
     [](Scene &) {
         return pressAmongThree(
             [] { server().exec("CREATE TABLE vendra.ver (id INT) WITH SYSTEM VERSIONING"); });
     }},
};

std::string rowName(const ::testing::TestParamInfo<std::string> &row) {
    std::string name;
    for (const char c : row.param.substr(0, 60))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return std::to_string(row.index) + "_" + name;
}

class ErrorTableRowTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { server().freshDatabase(); }
};

TEST_P(ErrorTableRowTest, TheBoxShowsTheReadmesText) {
    const std::string &example = GetParam();
    const auto *found =
        std::ranges::find_if(kCases, [&](const BoxCase &row) { return row.example == example; });
    ASSERT_NE(found, std::end(kCases))
        << "no case of kCases provokes the README's \"" << example << "\"";
    Scene scene;
    const std::string shown = found->provoke(scene);
    EXPECT_TRUE(showsExample(shown, example, scene.home()))
        << "the box shows:  \"" << shown << "\"\nthe README says: \"" << example << '"';
}

INSTANTIATE_TEST_SUITE_P(Readme, ErrorTableRowTest, ::testing::ValuesIn(readmeExamples()), rowName);

// The README's examples hold backquotes, in spans of two.
TEST(ErrorTableTest, ReadsCodeSpansAsMarkdownDoes) {
    using Spans = std::vector<std::string>;
    EXPECT_EQ(codeSpans("`a` and ``b `c` d``"), (Spans{"a", "b `c` d"}));
    EXPECT_EQ(codeSpans("`` `t` `` ` x`` y` z"), (Spans{"`t`", " x`` y"}));
    EXPECT_EQ(codeSpans("``` a `` b ``` and ``unclosed"), (Spans{"a `` b"}));
    EXPECT_EQ(codeSpans("`  `"), (Spans{"  "}));
}

// A case whose example has left the README would test a message nobody is told about.
TEST(ErrorTableTest, EveryCaseIsARowOfTheReadme) {
    const std::vector<std::string> examples = readmeExamples();
    ASSERT_FALSE(examples.empty()) << "no error table in " << QUARVEL_README;
    for (const auto &row : kCases)
        EXPECT_NE(std::ranges::find(examples, row.example), examples.end())
            << "the README has no row \"" << row.example << "\"";
}

} // namespace
