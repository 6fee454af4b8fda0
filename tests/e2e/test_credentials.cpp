// The password from the desktop's own store: the real program under Xvfb, a private session
// bus with a real gnome-keyring-daemon unlocked as a login unlocks it, the password stored
// with secret-tool, and no option file. A press logs in with it and optimises every table.
// Where the store gives nothing (its keyring locked, no Secret Service on the bus, a daemon
// that takes the call and never answers) the press logs in without a password, asks nothing
// and keeps the window answering meanwhile; the server refuses the login and the box tells
// of it. An option file's password wins over the store's.
// Runs inside a private network namespace, as the other end-to-end tests.
#include "child_process.h"
#include "desktop_tests.h"
#include "desktop_window.h"
#include "expected_statements.h"
#include "keyring_daemon.h"
#include "mariadb_server.h"
#include "program_home.h"
#include "session_bus.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

std::string g_program;
const Xvfb *g_xvfb = nullptr;

// The desktop's patience: a window that leaves a ping unanswered longer looks hung.
constexpr auto kPingAnswered = 100ms;
// What keeps the test's login keyring; it is not the server's password.
const std::string kKeyringPassword = "keyring-test-password";
const KeyringDaemon::Attributes kProgramsItem = {{"service", "quarvel-tables"}, {"user", "root"}};

class StoredPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.freshDatabase();
        for (const char *name : {"a", "b", "c"})
            server.exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
    }

    void startKeyring(SessionBus::Services services = SessionBus::Services::None) {
        bus.emplace(home.path(), services);
        keyring.emplace(*bus, home.path(), kKeyringPassword);
    }

    // Starts the program on the test's bus (none: on a bus of its own without a Secret
    // Service) and returns its window's id, empty when none appeared.
    std::string startProgram() {
        if (!bus)
            bus.emplace(home.path(), SessionBus::Services::None);
        program = ChildProcess(
            {g_program},
            home.environment(g_xvfb->display(),
                             {bus->environment(),
                              "LSAN_OPTIONS=suppressions=" QUARVEL_E2E_LSAN_SUPPRESSIONS}));
        const std::vector<std::string> found = windows(true);
        return found.empty() ? std::string() : found.front();
    }

    std::vector<std::string> windows(bool sync = false) {
        return g_xvfb
            ->run(std::string("timeout 30 xdotool search ") + (sync ? "--sync " : "") +
                  "--onlyvisible --name '^Quarvel Tables$'")
            .lines();
    }

    bool press(const std::string &window) {
        return g_xvfb->run("xdotool mousemove --window " + window + " 45 20 click 1").status == 0;
    }

    // The windows on the screen besides the program's own, once there is one (or after
    // `limit`): the error box, say.
    std::vector<std::string> otherWindowsOnceThere(const std::string &window,
                                                   std::chrono::milliseconds limit) {
        std::vector<std::string> found;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            found = g_xvfb->run("xdotool search --onlyvisible --name '.'").lines();
            std::erase(found, window);
            if (!found.empty())
                break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return found;
    }

    // The logins the server refused, in its words.
    std::vector<std::string> refusedLogins() {
        std::vector<std::string> refused;
        for (const auto &row : server.query("SELECT argument FROM mysql.general_log WHERE "
                                            "command_type = 'Connect' AND argument LIKE "
                                            "'Access denied%'"))
            refused.push_back(row[0]);
        return refused;
    }

    void closeAndExpectExitZero(const std::string &window) {
        requestClose(*g_xvfb, window);
        const std::optional<int> status = program.waitFor(60s);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    MariaDbServer &server = MariaDbServer::shared();
    ProgramHome home{"quarvel-e2e-store"};
    std::optional<SessionBus> bus;
    std::optional<KeyringDaemon> keyring;
    ChildProcess program;
};

TEST_F(StoredPasswordTest, ThePasswordInTheSecretServiceLogsInAndEveryTableIsOptimised) {
    startKeyring();
    keyring->store("Quarvel Tables", kProgramsItem, server.password());
    ASSERT_FALSE(std::filesystem::exists(home.path() / ".my.cnf"));
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";

    ASSERT_TRUE(press(window));
    const Statements expected = listingThen(optimizeStatements({"a", "b", "c"}));
    EXPECT_EQ(server.clientStatementsOnceThere(expected.size(), 60s), expected);
    EXPECT_EQ(refusedLogins(), std::vector<std::string>{});
    EXPECT_TRUE(otherWindowsOnceThere(window, 500ms).empty()) << "a box or a prompt came up";
    closeAndExpectExitZero(window);
}

TEST_F(StoredPasswordTest, AnOptionFilesPasswordWinsOverTheStores) {
    startKeyring();
    // The store's is wrong, the file's right: the login works only with the file's.
    keyring->store("Quarvel Tables", kProgramsItem, "not-" + server.password());
    std::ofstream(home.path() / ".my.cnf") << "[quarvel-tables]\npassword=" << server.password()
                                           << "\n";
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";

    ASSERT_TRUE(press(window));
    const Statements expected = listingThen(optimizeStatements({"a", "b", "c"}));
    EXPECT_EQ(server.clientStatementsOnceThere(expected.size(), 60s), expected);
    EXPECT_EQ(refusedLogins(), std::vector<std::string>{});
    closeAndExpectExitZero(window);
}

TEST_F(StoredPasswordTest, AnItemForAnotherUserOrServiceIsNotTheProgramsPassword) {
    startKeyring();
    keyring->store("Quarvel Tables", {{"service", "quarvel-tables"}, {"user", "admin"}},
                   server.password());
    keyring->store("Another tool", {{"service", "another-tool"}, {"user", "root"}},
                   server.password());
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";

    ASSERT_TRUE(press(window));
    EXPECT_FALSE(otherWindowsOnceThere(window, 20s).empty()) << "no error box";
    EXPECT_EQ(server.clientStatements(), Statements{});
    EXPECT_EQ(refusedLogins(), std::vector<std::string>{
                                   "Access denied for user 'root'@'127.0.0.1' (using password: NO)"});
}

// Where the store gives nothing, the press asks for nothing and the window answers all along.
struct NoPasswordCase {
    const char *label;
    bool keyringRuns;  // a gnome-keyring-daemon holds the program's item
    bool locked;       // its login keyring locked after the item was stored
    bool stopped;      // the daemon stopped: it takes the call and never answers
};

void PrintTo(const NoPasswordCase &row, std::ostream *os) {
    *os << row.label;
}

class NoStoredPasswordTest : public StoredPasswordTest,
                             public ::testing::WithParamInterface<NoPasswordCase> {};

TEST_P(NoStoredPasswordTest, ThePressAsksNothingKeepsTheWindowAnsweringAndEndsInAccessDenied) {
    const NoPasswordCase &row = GetParam();
    if (row.keyringRuns) {
        startKeyring();
        keyring->store("Quarvel Tables", kProgramsItem, server.password());
        if (row.locked)
            keyring->lockLogin();
    }
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    if (row.stopped)
        keyring->pause();

    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(press(window));
    // Longer than the store is given to answer. A store that never answers is waited for
    // until its time is up, not given up on at once.
    std::chrono::milliseconds longest = longestUnansweredPing(*g_xvfb, window, 800ms);
    if (row.stopped) {
        EXPECT_TRUE(otherWindowsOnceThere(window, 0ms).empty())
            << "the box came before the store's time was up";
    }
    longest = std::max(longest, longestUnansweredPing(*g_xvfb, window, 700ms));
    std::printf("longest unanswered ping while the store gives nothing (%s): %lld ms\n",
                row.label, static_cast<long long>(longest.count()));
    EXPECT_LT(longest, kPingAnswered);

    const std::vector<std::string> others = otherWindowsOnceThere(window, 20s);
    const auto boxAfter = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - pressed);
    std::printf("from the press to the box (%s): %lld ms\n", row.label,
                static_cast<long long>(boxAfter.count()));
    screenshot(*g_xvfb, std::string("store-") + row.label + ".png");
    EXPECT_LT(boxAfter, 5s) << "the store held the press up";
    // One window more, the program's own box: no unlock prompt, no password dialog.
    EXPECT_EQ(others.size(), 1u) << "see store-" << row.label << ".png";
    EXPECT_EQ(windows().size(), 2u) << "the box is not the program's";
    EXPECT_EQ(server.clientStatements(), Statements{});
    EXPECT_EQ(refusedLogins(), std::vector<std::string>{
                                   "Access denied for user 'root'@'127.0.0.1' (using password: NO)"});
    if (row.stopped)
        keyring->resume();
    if (row.locked) {
        EXPECT_TRUE(keyring->loginLocked()) << "the press unlocked the keyring";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Store, NoStoredPasswordTest,
    ::testing::Values(NoPasswordCase{"keyring_locked", true, true, false},
                      NoPasswordCase{"no_secret_service", false, false, false},
                      NoPasswordCase{"store_never_answers", true, false, true}),
    [](const auto &row) { return std::string(row.param.label); });

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return runDesktopTestsOnDesignPort(argc, argv, g_program, g_xvfb);
}
