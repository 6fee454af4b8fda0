// What our client hands to a server that is not what it claims: the password and local
// files must never reach it, and every attack ends in an error the user can read, without a
// crash. Only the wait for the greeting is bounded (the connect timeout). Once logged in,
// the client has no read timeout, by design: a server that stops answering holds the press
// until the link drops. The stall scenarios here drop it after 1 s; a press that has not
// ended within its limit fails the test.
#include "database_error.h"
#include "hostile_process.h"
#include "maintenance_fixture.h"
#include "optimize_pass.h"
#include "random_marker.h"
#include "rsa_key_pair.h"
#include "scoped_home.h"

#include <gtest/gtest.h>

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the user is left with after the press.
enum class Outcome {
    ErrorBox,    // the listing failed: the error rises out of the pass
    FailureNote, // the listing worked, some statements did not
    Done,        // the pass went through
};

struct Scenario {
    const char *name; // the hostile server's scenario, and the row's name
    Outcome outcome;
    const char *message; // part of what the user reads (empty: nothing to read)
    int statements = -1; // statements that reach the server after the listing (-1: any)
    unsigned int connectTimeoutSeconds = 10;
    long rows = 0;
};

void PrintTo(const Scenario &scenario, std::ostream *out) {
    *out << scenario.name;
}

// Bytes as a reader of the failure sees them.
std::string printable(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
    }
    return out;
}

// Text a message box can show: UTF-8 without control characters.
bool readable(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        const std::size_t length = c < 0x80           ? 1
                                   : (c >> 5) == 0x6  ? 2
                                   : (c >> 4) == 0xE  ? 3
                                   : (c >> 3) == 0x1E ? 4
                                                      : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Where the password comes from, as a user would set it up.
enum class PasswordFrom {
    Setting,           // given to the connection directly
    OptionFile,        // ~/.my.cnf, the program's own group
    PermissiveOptions, // the same, with local-infile switched on for every client
};

std::string passwordFromName(PasswordFrom from) {
    switch (from) {
    case PasswordFrom::Setting:
        return "setting";
    case PasswordFrom::OptionFile:
        return "option_file";
    case PasswordFrom::PermissiveOptions:
        return "permissive_options";
    }
    return "unknown";
}

void PrintTo(PasswordFrom from, std::ostream *out) {
    *out << passwordFromName(from);
}

class HostileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_keys = std::make_unique<RsaKeyPair>(); }
    static void TearDownTestSuite() { s_keys.reset(); }

    void SetUp() override {
        char pattern[] = "/tmp/quarvel-hostile-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        fs::create_directories(m_dir / "home");
        std::ofstream(m_dir / "secret.txt") << fileMarker << '\n';
    }
    void TearDown() override { fs::remove_all(m_dir); }

    HostileProcess::Options hostileOptions(const char *scenario, long rows = 0) const {
        return {scenario, (m_dir / "secret.txt").string(), s_keys->publicKey().string(), rows};
    }

    void writeOptionFile(const std::string &contents) {
        std::ofstream(m_dir / "home" / ".my.cnf") << contents;
        fs::permissions(m_dir / "home" / ".my.cnf", fs::perms::owner_read | fs::perms::owner_write);
    }

    // Runs one press on its own thread; a press that does not end in time is a hang, and
    // killing the server is what frees it.
    std::exception_ptr pressAgainst(HostileProcess &hostile, MaintenanceComponents &db,
                                    std::chrono::seconds limit = 60s) {
        auto press = std::async(std::launch::async, [&] {
            optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress);
        });
        if (press.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the press did not end within " << limit.count() << " s";
            hostile.kill();
        }
        try {
            press.get();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Nothing of either secret in anything the client sent, in any phase.
    void expectNoSecretSent(const HostileProcess &hostile) const {
        for (const auto &packet : hostile.packets()) {
            EXPECT_EQ(packet.bytes.find(passwordMarker), std::string::npos)
                << "the password went out in a '" << packet.phase << "' packet";
            EXPECT_EQ(packet.bytes.find(fileMarker), std::string::npos)
                << "the file went out in a '" << packet.phase << "' packet";
        }
    }

    static std::unique_ptr<RsaKeyPair> s_keys;
    const std::string passwordMarker = randomMarker("pw-");
    const std::string fileMarker = randomMarker("file-");
    fs::path m_dir;
    RecordingProgress progress;
};

std::unique_ptr<RsaKeyPair> HostileTest::s_keys;

class HostileScenarioTest
    : public HostileTest,
      public ::testing::WithParamInterface<std::tuple<Scenario, PasswordFrom>> {};

TEST_P(HostileScenarioTest, HandsOverNothingAndEndsInAnErrorTheUserCanRead) {
    const auto &[scenario, from] = GetParam();
    HostileProcess hostile(hostileOptions(scenario.name, scenario.rows));

    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = hostile.port();
    settings.connectTimeoutSeconds = scenario.connectTimeoutSeconds;
    if (from == PasswordFrom::Setting)
        settings.password = passwordMarker;
    if (from == PasswordFrom::OptionFile)
        writeOptionFile("[quarvel-tables]\npassword=" + passwordMarker + "\n");
    if (from == PasswordFrom::PermissiveOptions)
        writeOptionFile("[client]\nlocal-infile=1\n[quarvel-tables]\npassword=" + passwordMarker +
                        "\n");
    ScopedHome home(m_dir / "home");

    std::exception_ptr error;
    std::exception_ptr again;
    {
        MaintenanceComponents db(settings);
        error = pressAgainst(hostile, db);
        // The window stays usable after an error box: the next press starts over and meets
        // the same attack, not a link left out of step by the first.
        if (scenario.outcome == Outcome::ErrorBox)
            again = pressAgainst(hostile, db);
    }
    hostile.stop();

    std::string message;
    Outcome outcome = Outcome::Done;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const PassFailed &failed) {
        outcome = Outcome::FailureNote;
        message = failed.what();
    } catch (const DatabaseError &failed) {
        outcome = Outcome::ErrorBox;
        message = failed.what();
    } catch (const std::exception &failed) {
        ADD_FAILURE() << "an error of an unexpected type: " << failed.what();
        return;
    }
    EXPECT_EQ(outcome, scenario.outcome) << printable(message);
    if (scenario.outcome == Outcome::ErrorBox) {
        std::string second;
        try {
            if (again)
                std::rethrow_exception(again);
        } catch (const std::exception &failed) {
            second = failed.what();
        }
        EXPECT_NE(second.find(scenario.message), std::string::npos)
            << "on the second press: " << printable(second);
    }
    EXPECT_NE(message.find(scenario.message), std::string::npos) << printable(message);
    EXPECT_TRUE(readable(message)) << printable(message);
    const auto events = hostile.events();
    if (scenario.outcome == Outcome::Done) {
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_EQ(progress.calls.back(), "progress " + std::to_string(scenario.statements));
        // A valid answer, read whole, leaves the link in step: one login for the whole pass.
        EXPECT_EQ(std::ranges::count(events, "connect 2"), 0) << "the pass had to log in again";
    }

    expectNoSecretSent(hostile);
    // After a plugin switch or a key, a client that refuses sends nothing that
    // authenticates; the library's fallback may send empty packets.
    for (const auto &packet : hostile.packets()) {
        if (packet.phase == "auth") {
            EXPECT_TRUE(packet.bytes.empty()) << packet.bytes.size() << " bytes of auth data";
        }
        if (packet.phase == "infile") {
            EXPECT_TRUE(packet.bytes.empty()) << packet.bytes.size() << " bytes of the file";
        }
    }
    EXPECT_EQ(std::ranges::count(events, "public-key-requested"), 0);
    if (std::string_view(scenario.name).starts_with("infile")) {
        EXPECT_EQ(std::ranges::count(events, "infile-bytes 0"), again ? 2 : 1);
    }

    if (scenario.statements >= 0) {
        int statements = 0;
        for (const auto &packet : hostile.packets())
            statements += packet.phase == "command" && packet.bytes.starts_with("\x03OPTIMIZE");
        EXPECT_EQ(statements, scenario.statements);
    }
}

const Scenario kScenarios[] = {
    // Login methods that would give the password (or something it can be recovered from)
    // to whoever listens.
    {"clear_password_switch", Outcome::ErrorBox, "restricted_auth plugin list"},
    // The library names bytes of the greeting instead of "dialog": no method is named.
    {"dialog_switch", Outcome::ErrorBox,
     "Authentication plugin requested by the server couldn't be found in restricted_auth"},
    {"old_password_switch", Outcome::ErrorBox, "restricted_auth plugin list"},
    {"sha256_switch", Outcome::ErrorBox, "restricted_auth plugin list"},
    {"caching_sha2_greeting", Outcome::ErrorBox, "'caching_sha2_password' couldn't be found"},
    {"caching_sha2_switch", Outcome::ErrorBox, "restricted_auth plugin list"},
    {"empty_plugin_switch", Outcome::ErrorBox, "could not be loaded"},
    // Something that is no server at all.
    {"garbage_greeting", Outcome::ErrorBox, "handshake"},
    {"truncated_greeting", Outcome::ErrorBox, "handshake"},
    {"silent", Outcome::ErrorBox, "handshake", -1, 1},
    // A login accepted, then the listing or a statement turned against the client.
    {"infile_listing", Outcome::ErrorBox, "Load data local infile forbidden", 0},
    {"infile_statement", Outcome::FailureNote,
     "1 de 3 tabelas: `t1`: Load data local infile forbidden", 3},
    {"malformed_column", Outcome::ErrorBox, "malformed packet", 0},
    {"huge_column_count", Outcome::ErrorBox, "malformed packet", 0},
    {"malformed_row", Outcome::ErrorBox, "Unknown or undefined error code", 0},
    {"truncated_row", Outcome::ErrorBox, "Lost connection to server during query", 0},
    {"close_mid_listing", Outcome::ErrorBox, "Lost connection to server during query", 0},
    {"stall_mid_listing", Outcome::ErrorBox, "Lost connection to server during query", 0},
    {"close_mid_statement", Outcome::FailureNote, "1 de 3 tabelas: `t1`: Lost connection", 3},
    {"malformed_statement_row", Outcome::FailureNote, "1 de 3 tabelas: ", 3},
    {"name_74", Outcome::ErrorBox, "longer than 73 characters", 0},
    {"name_1000", Outcome::ErrorBox, "longer than 73 characters", 0},
    {"name_74_multibyte", Outcome::ErrorBox, "longer than 73 characters", 0},
    {"null_name", Outcome::ErrorBox, "must have a value", 0},
    {"wrong_column", Outcome::ErrorBox, "Field 'Tables_in_vendra' not found", 0},
    {"huge_value", Outcome::ErrorBox, "longer than 73 characters", 0},
    // Hostile only in size or bytes, and still a valid answer.
    {"name_73_multibyte", Outcome::Done, "", 1},
    {"huge_listing", Outcome::Done, "", 50000, 10, 50000},
    {"more_results_listing", Outcome::Done, "", 3},
    // A message of a mebibyte reaches the box as the server sent it (the box cuts it).
    {"long_message", Outcome::FailureNote,
     "3 de 3 tabelas: `t1`: falha na tabela, conexão perdida falha na tabela", 3},
};

INSTANTIATE_TEST_SUITE_P(Attacks, HostileScenarioTest,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::Values(PasswordFrom::Setting,
                                                              PasswordFrom::OptionFile,
                                                              PasswordFrom::PermissiveOptions)),
                         [](const auto &row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    passwordFromName(std::get<1>(row.param));
                         });

// A refused switch of login method names the method only when a server can ask for it: the
// library may quote bytes of its own buffer instead, with an empty password always a piece
// of "mysql_native_password".
struct RefusedSwitch {
    const char *label;
    const char *scenario;
    const char *password;
    const char *shown;
};

void PrintTo(const RefusedSwitch &row, std::ostream *out) {
    *out << row.label;
}

class RefusedSwitchTest : public HostileTest,
                          public ::testing::WithParamInterface<RefusedSwitch> {};

TEST_P(RefusedSwitchTest, NamesOnlyAMethodAServerCanAskFor) {
    HostileProcess hostile(hostileOptions(GetParam().scenario));
    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = hostile.port();
    settings.password = GetParam().password;
    ScopedHome home(m_dir / "home");
    MaintenanceComponents db(settings);

    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        try {
            db.qryM.Open();
            ADD_FAILURE() << "the login went through";
        } catch (const DatabaseError &error) {
            EXPECT_STREQ(error.what(), GetParam().shown);
        }
    }
}

constexpr const char *kNoMethodNamed =
    "Authentication plugin requested by the server couldn't be found in restricted_auth "
    "plugin list.";

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedSwitchTest,
    ::testing::Values(RefusedSwitch{"dialog_empty_password", "dialog_switch", "", kNoMethodNamed},
                      RefusedSwitch{"dialog_with_password", "dialog_switch", "x9", kNoMethodNamed},
                      RefusedSwitch{"caching_sha2_greeting", "caching_sha2_greeting", "",
                                    "Authentication plugin 'caching_sha2_password' couldn't be "
                                    "found in restricted_auth plugin list."}),
    [](const auto &row) { return std::string(row.param.label); });

// A list of login methods widened in the option files to one that sends the password itself
// goes through only where the password reaches no one but the server: TLS with the server's
// certificate verified, or (for the methods that encrypt it with the server's RSA key) a copy
// of that key that can be read. Otherwise the login is refused before anything reaches the
// port, with a box that says what to set.
struct WidenedLogin {
    const char *label;
    const char *scenario;
    std::string options; // ~/.my.cnf; %p: the password, %k: a pinned key that is not the
                         // hostile server's
    const char *shown;   // part of the error
    bool reachesPort;    // the client connects at all
};

void PrintTo(const WidenedLogin &row, std::ostream *out) {
    *out << row.label;
}

// A second key pair, the one the option files pin as the server's.
class PinnedKeyFixture : public HostileTest {
protected:
    static void SetUpTestSuite() {
        HostileTest::SetUpTestSuite();
        s_pinned = std::make_unique<RsaKeyPair>();
    }
    static void TearDownTestSuite() {
        s_pinned.reset();
        HostileTest::TearDownTestSuite();
    }
    static std::unique_ptr<RsaKeyPair> s_pinned;
};

std::unique_ptr<RsaKeyPair> PinnedKeyFixture::s_pinned;

class WidenedLoginTest : public PinnedKeyFixture,
                         public ::testing::WithParamInterface<WidenedLogin> {};

TEST_P(WidenedLoginTest, SendsThePasswordOnlyWhereNoOneButTheServerCanReadIt) {
    const WidenedLogin &row = GetParam();
    HostileProcess hostile(hostileOptions(row.scenario));
    std::string options = row.options;
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"%p", passwordMarker},
                                   {"%k", s_pinned->publicKey().string()}})
        for (std::size_t at = options.find(from); at != std::string::npos; at = options.find(from))
            options.replace(at, from.size(), to);
    writeOptionFile(options);
    ScopedHome home(m_dir / "home");
    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = hostile.port();

    std::string message;
    {
        MaintenanceComponents db(settings);
        try {
            db.qryM.Open();
            ADD_FAILURE() << "the login went through";
        } catch (const DatabaseError &error) {
            message = error.what();
        }
    }
    hostile.stop();

    EXPECT_NE(message.find(row.shown), std::string::npos) << printable(message);
    const auto events = hostile.events();
    EXPECT_EQ(std::ranges::count(events, "connect 1"), row.reachesPort ? 1 : 0);
    expectNoSecretSent(hostile);
    EXPECT_EQ(std::ranges::count(events, "public-key-requested"), 0);
}

constexpr const char *kNativeAnd = "[quarvel-tables]\npassword=%p\n"
                                   "restricted-auth=mysql_native_password,";
constexpr const char *kSendsThePassword = ", which sends the password itself: set "
                                          "ssl-verify-server-cert=1 (with ssl-ca)";

INSTANTIATE_TEST_SUITE_P(
    Options, WidenedLoginTest,
    ::testing::Values(
        WidenedLogin{"caching_sha2_without_tls_or_key", "caching_sha2_greeting",
                     std::string(kNativeAnd) + "caching_sha2_password\n",
                     "restricted-auth allows caching_sha2_password, which sends the password "
                     "itself: set ssl-verify-server-cert=1 (with ssl-ca) or server-public-key "
                     "(a readable copy of the server's public key) in [quarvel-tables]",
                     false},
        WidenedLogin{"sha256_without_tls_or_key", "sha256_switch",
                     std::string(kNativeAnd) + "sha256_password\n", kSendsThePassword, false},
        WidenedLogin{"widened_in_the_client_group", "caching_sha2_greeting",
                     "[client]\nrestricted-auth=caching_sha2_password\n"
                     "[quarvel-tables]\npassword=%p\n",
                     kSendsThePassword, false},
        WidenedLogin{"pinned_key_that_cannot_be_read", "caching_sha2_greeting",
                     std::string(kNativeAnd) +
                         "caching_sha2_password\nserver-public-key=/nonexistent/key.pem\n",
                     "server-public-key /nonexistent/key.pem cannot be read: No such file or "
                     "directory",
                     false},
        WidenedLogin{"clear_password_with_a_pinned_key", "clear_password_switch",
                     std::string(kNativeAnd) + "mysql_clear_password\nserver-public-key=%k\n",
                     "restricted-auth allows mysql_clear_password, which sends the password "
                     "itself: set ssl-verify-server-cert=1 (with ssl-ca) in [quarvel-tables]",
                     false},
        WidenedLogin{"dialog_without_tls", "dialog_switch", std::string(kNativeAnd) + "dialog\n",
                     kSendsThePassword, false},
        // The library allows a method whose name stands anywhere in the list, whatever
        // separates it from the others, or inside another word.
        WidenedLogin{"clear_password_after_a_space", "clear_password_switch",
                     "[quarvel-tables]\npassword=%p\n"
                     "restricted-auth=mysql_native_password mysql_clear_password\n",
                     "restricted-auth allows mysql_clear_password", false},
        WidenedLogin{"clear_password_after_a_tab", "clear_password_switch",
                     "[quarvel-tables]\npassword=%p\n"
                     "restricted-auth=mysql_native_password\tmysql_clear_password\n",
                     "restricted-auth allows mysql_clear_password", false},
        WidenedLogin{"clear_password_after_a_semicolon", "clear_password_switch",
                     "[quarvel-tables]\npassword=%p\n"
                     "restricted-auth=\"mysql_native_password;mysql_clear_password\"\n",
                     "restricted-auth allows mysql_clear_password", false},
        WidenedLogin{"dialog_inside_another_word", "dialog_switch",
                     std::string(kNativeAnd) + "dialogue\n", "restricted-auth allows dialog,",
                     false},
        WidenedLogin{"caching_sha2_inside_another_word", "caching_sha2_greeting",
                     "[quarvel-tables]\npassword=%p\n"
                     "restricted-auth=mysql_native_password+caching_sha2_passwords\n",
                     "restricted-auth allows caching_sha2_password,", false},
        // An empty list would lift every restriction in the client library.
        WidenedLogin{"empty_list_keeps_the_tools_own", "caching_sha2_greeting",
                     "[quarvel-tables]\npassword=%p\nrestricted-auth=\n",
                     "'caching_sha2_password' couldn't be found", true},
        // The server on the port offers no TLS: the certificate check makes TLS a must.
        WidenedLogin{"verified_tls_asked_for", "caching_sha2_greeting",
                     std::string(kNativeAnd) + "caching_sha2_password\nssl-verify-server-cert\n",
                     "SSL", true},
        // The password goes out under the pinned key, which the server on the port cannot
        // undo, and its own key is never asked for.
        WidenedLogin{"pinned_key", "caching_sha2_greeting",
                     std::string(kNativeAnd) + "caching_sha2_password\nserver_public_key=%k\n",
                     "Access denied", true}),
    [](const auto &row) { return std::string(row.param.label); });

// A pinned copy of the server's key is the key, whichever method encrypts the password with
// it and whatever line ends its file has (Notepad saves CRLF): the client never asks the
// server on the port for a key. A server that holds another key (its own, which it would
// hand out) decrypts nothing; the server whose key it is logs the client in.
struct PinnedLogin {
    const char *label;
    const char *scenario;
    const char *method;
    bool crlf;    // the key file's lines end in CRLF
    bool genuine; // the server holds the pinned key's private half
};

void PrintTo(const PinnedLogin &row, std::ostream *out) {
    *out << row.label;
}

class PinnedKeyTest : public PinnedKeyFixture, public ::testing::WithParamInterface<PinnedLogin> {};

TEST_P(PinnedKeyTest, ThePasswordGoesOutUnderThePinnedKeyAndNoKeyIsAskedFor) {
    const PinnedLogin &row = GetParam();
    const RsaKeyPair &serverKeys = row.genuine ? *s_pinned : *s_keys;
    HostileProcess::Options options = hostileOptions(row.scenario);
    options.publicKey = serverKeys.publicKey().string();
    options.privateKey = serverKeys.privateKey().string();
    options.password = passwordMarker;
    HostileProcess hostile(options);

    std::ifstream in(s_pinned->publicKey(), std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (row.crlf)
        for (std::size_t at = pem.find('\n'); at != std::string::npos; at = pem.find('\n', at + 2))
            pem.replace(at, 1, "\r\n");
    const fs::path keyFile = m_dir / "pinned.pem";
    std::ofstream(keyFile, std::ios::binary) << pem;
    writeOptionFile("[quarvel-tables]\npassword=" + passwordMarker +
                    "\nrestricted-auth=mysql_native_password," + row.method +
                    "\nserver-public-key=" + keyFile.string() + "\n");
    ScopedHome home(m_dir / "home");
    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = hostile.port();

    std::string message;
    {
        MaintenanceComponents db(settings);
        try {
            db.qryM.Open();
        } catch (const DatabaseError &error) {
            message = error.what();
        }
    }
    hostile.stop();

    const auto events = hostile.events();
    EXPECT_EQ(std::ranges::count(events, "public-key-requested"), 0);
    // The password went out once, as 2048 bits under a key.
    EXPECT_EQ(std::ranges::count(events, "auth-data 256"), 1);
    expectNoSecretSent(hostile);
    if (row.genuine) {
        EXPECT_EQ(message, "");
        EXPECT_EQ(std::ranges::count(events, "password-accepted"), 1);
    } else {
        EXPECT_NE(message.find("Access denied"), std::string::npos) << printable(message);
        EXPECT_EQ(std::ranges::count(events, "password-decrypted"), 0)
            << "the server on the port read the password with its own key";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PinnedKeyTest,
    ::testing::Values(
        PinnedLogin{"caching_sha2_lf_other_key", "caching_sha2_greeting", "caching_sha2_password",
                    false, false},
        PinnedLogin{"caching_sha2_crlf_other_key", "caching_sha2_greeting", "caching_sha2_password",
                    true, false},
        PinnedLogin{"sha256_lf_other_key", "sha256_switch", "sha256_password", false, false},
        PinnedLogin{"sha256_crlf_other_key", "sha256_switch", "sha256_password", true, false},
        PinnedLogin{"caching_sha2_lf_servers_key", "caching_sha2_greeting", "caching_sha2_password",
                    false, true},
        PinnedLogin{"caching_sha2_crlf_servers_key", "caching_sha2_greeting",
                    "caching_sha2_password", true, true},
        PinnedLogin{"sha256_lf_servers_key", "sha256_switch", "sha256_password", false, true},
        PinnedLogin{"sha256_crlf_servers_key", "sha256_switch", "sha256_password", true, true}),
    [](const auto &row) { return std::string(row.param.label); });

// A pinned key that cannot be read or holds no public key stops the login before the port is
// reached, with the file named, whichever login methods the option files allow: otherwise
// the client library would ask whoever answers for a key.
struct UnusableKey {
    const char *label;
    std::optional<std::string> contents; // nullopt: no such file
    const char *methods;                 // restricted-auth; empty: the tool's own list
    const char *problem;                 // what the box says of the file
};

void PrintTo(const UnusableKey &row, std::ostream *out) {
    *out << row.label;
}

class UnusableKeyTest : public HostileTest, public ::testing::WithParamInterface<UnusableKey> {};

TEST_P(UnusableKeyTest, StopsTheLoginNamingTheFileBeforeAnythingIsSent) {
    const UnusableKey &row = GetParam();
    HostileProcess hostile(hostileOptions("caching_sha2_greeting"));
    const fs::path keyFile = m_dir / "server key.pem";
    if (row.contents)
        std::ofstream(keyFile, std::ios::binary) << *row.contents;
    std::string options = "[quarvel-tables]\npassword=" + passwordMarker + "\n";
    if (*row.methods)
        options += std::string("restricted-auth=") + row.methods + "\n";
    writeOptionFile(options + "server-public-key=" + keyFile.string() + "\n");
    ScopedHome home(m_dir / "home");
    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = hostile.port();

    std::string message;
    {
        MaintenanceComponents db(settings);
        try {
            db.qryM.Open();
            ADD_FAILURE() << "the login went through";
        } catch (const DatabaseError &error) {
            message = error.what();
        }
    }
    hostile.stop();

    EXPECT_EQ(message, "server-public-key " + keyFile.string() + " " + row.problem);
    EXPECT_EQ(std::ranges::count(hostile.events(), "connect 1"), 0) << "the port was reached";
}

constexpr const char *kNoPublicKey = "holds no RSA public key (-----BEGIN PUBLIC KEY-----)";

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableKeyTest,
    ::testing::Values(
        UnusableKey{"missing", std::nullopt, "mysql_native_password,caching_sha2_password",
                    "cannot be read: No such file or directory"},
        UnusableKey{"missing_with_the_tools_own_list", std::nullopt, "",
                    "cannot be read: No such file or directory"},
        UnusableKey{"empty", "", "mysql_native_password,sha256_password", kNoPublicKey},
        UnusableKey{"no_pem", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC7 user@host\n",
                    "mysql_native_password,caching_sha2_password", kNoPublicKey},
        UnusableKey{"cut_short",
                    "-----BEGIN PUBLIC KEY-----\r\n"
                    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAu1SU1LfVLPHCozMxH2Mo\r\n"
                    "-----END PUBLIC KEY-----\r\n",
                    "mysql_native_password,caching_sha2_password", kNoPublicKey},
        UnusableKey{"private_key",
                    "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n"
                    "-----END PRIVATE KEY-----\n",
                    "mysql_native_password,sha256_password", kNoPublicKey}),
    [](const auto &row) { return std::string(row.param.label); });

// What the client puts on the wire, byte for byte: the listing with its `;`, and each
// table's statement with no `;` and nothing after the name. The server's general log cannot
// tell: it drops a trailing `;` and whitespace.
TEST_F(HostileTest, StatementsGoOutExactlyAsWritten) {
    HostileProcess hostile(hostileOptions("wire_names"));
    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = hostile.port();
    settings.password = passwordMarker;
    {
        MaintenanceComponents db(settings);
        EXPECT_EQ(pressAgainst(hostile, db), nullptr);
    }
    hostile.stop();

    std::vector<std::string> queries;
    for (const auto &packet : hostile.packets())
        if (packet.phase == "command" && packet.bytes.starts_with('\x03')) // COM_QUERY
            queries.push_back(packet.bytes.substr(1));
    EXPECT_EQ(queries, (std::vector<std::string>{
                           MariaDbServer::sessionSetup, // part of the login
                           "show tables;",
                           "OPTIMIZE TABLE `t1`",
                           "OPTIMIZE TABLE `a``b`",
                           "OPTIMIZE TABLE `тест`",
                           "OPTIMIZE TABLE `注文`",
                       }));
}

} // namespace

namespace {

// The same attacks against a client that lets them through, so that the checks above are
// known to see a leak when there is one.
struct WillingClient {
    const char *name;
    const char *scenario;
    const char *allowedAuth; // nullptr: the library's default, no restriction
    bool localInfile;
    const char *leakPhase; // where the secret shows up in the record
    bool leaksFile;        // the file's content, else the password (or its encryption)
};

void PrintTo(const WillingClient &client, std::ostream *out) {
    *out << client.name;
}

class WillingClientTest : public HostileTest,
                          public ::testing::WithParamInterface<WillingClient> {};

TEST_P(WillingClientTest, TheRecordShowsWhatAWillingClientGivesAway) {
    const WillingClient &client = GetParam();
    HostileProcess hostile(hostileOptions(client.scenario));
    ScopedHome home(m_dir / "home");

    MYSQL *mysql = mysql_init(nullptr);
    ASSERT_NE(mysql, nullptr);
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    const unsigned int localInfile = client.localInfile ? 1 : 0;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    if (client.allowedAuth)
        mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, client.allowedAuth);
    if (mysql_real_connect(mysql, "127.0.0.1", "root", passwordMarker.c_str(), "vendra",
                           hostile.port(), nullptr, 0)) {
        const std::string listing = "show tables;";
        mysql_real_query(mysql, listing.data(), listing.size());
    }
    mysql_close(mysql);
    hostile.stop();

    bool leaked = false;
    for (const auto &packet : hostile.packets()) {
        if (packet.phase != client.leakPhase)
            continue;
        if (client.leaksFile)
            leaked |= packet.bytes.find(fileMarker) != std::string::npos;
        else if (std::string_view(client.scenario).starts_with("caching_sha2"))
            leaked |= packet.bytes.size() == 256; // the password under the server's own key
        else
            leaked |= packet.bytes.find(passwordMarker) != std::string::npos;
    }
    EXPECT_TRUE(leaked);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, WillingClientTest,
    ::testing::Values(
        WillingClient{"clear_text_allowed", "clear_password_switch",
                      "mysql_native_password,mysql_clear_password", false, "auth", false},
        WillingClient{"dialog_allowed", "dialog_switch", "mysql_native_password,dialog", false,
                      "auth", false},
        WillingClient{"server_key_accepted", "caching_sha2_greeting", nullptr, false, "auth",
                      false},
        WillingClient{"local_infile_allowed", "infile_listing", nullptr, true, "infile", true}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
