// The real program under Xvfb while the server keeps it waiting: one statement held by
// another client's table lock, or the connect held by a stopped server. The window answers
// the window manager's ping, repaints when uncovered, and what the user does meanwhile (a
// mouse press through the X server, the window manager's close) waits for the next dispatch
// between tables. Runs inside a private network namespace, as the other end-to-end tests.
#include "child_process.h"
#include "desktop_tests.h"
#include "desktop_window.h"
#include "expected_statements.h"
#include "mariadb_server.h"
#include "program_home.h"
#include "table_lock.h"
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
// The program gives up on a table held for more than 5 s; the holds here last longer, so
// the option file lets it wait, as a user's own setting may.
const std::string kLongerLockWait = "SET SESSION lock_wait_timeout = 120";

class HeldProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.resume();
        server.freshDatabase();
        for (const char *name : {"a", "b", "c", "d"})
            server.exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
        std::ofstream(home.path() / ".my.cnf") << "[quarvel-tables]\npassword=" << server.password()
                                               << "\ninit-command=" << kLongerLockWait << "\n";
    }

    void TearDown() override { server.resume(); }

    // Starts the program and returns its window's id, empty when none appeared.
    std::string startProgram() {
        // LSAN_OPTIONS only matters in a sanitizer build: what the system's libraries leave
        // behind at exit is not ours to report.
        program = ChildProcess(
            {g_program},
            home.environment(g_xvfb->display(),
                             {"LSAN_OPTIONS=suppressions=" QUARVEL_E2E_LSAN_SUPPRESSIONS}));
        const std::vector<std::string> found =
            g_xvfb->run("timeout 30 xdotool search --sync --onlyvisible --name '^Quarvel Tables$'")
                .lines();
        return found.empty() ? std::string() : found.front();
    }

    bool pressButton(const std::string &window) {
        return g_xvfb->run("xdotool mousemove --window " + window + " 45 20 click 1").status == 0;
    }

    // What the program sent, but for the option file's own setting at each login.
    Statements sent() {
        Statements statements = server.clientStatements();
        std::erase(statements, kLongerLockWait);
        return statements;
    }

    Statements statementsOnceThere(std::size_t count) {
        return server.clientStatementsOnceThere(count, 60s, kLongerLockWait);
    }

    // The ping's longest wait, also told on the output for the record.
    std::chrono::milliseconds pingFor(const std::string &window, std::chrono::milliseconds span,
                                      const char *during) {
        const std::chrono::milliseconds longest = longestUnansweredPing(*g_xvfb, window, span);
        std::printf("longest unanswered ping during %s: %lld ms\n", during,
                    static_cast<long long>(longest.count()));
        return longest;
    }

    // The program's commands as the general log holds them ("Connect ...", "Query ...",
    // "Quit ..."), but for the option file's own setting at each login.
    std::vector<std::string> programCommands() {
        std::vector<std::string> commands;
        for (const auto &row : server.query("SELECT command_type, argument FROM mysql.general_log "
                                            "WHERE user_host NOT LIKE '%@ localhost%'"))
            if (row[1] != kLongerLockWait)
                commands.push_back(row[0] + " " + row[1]);
        return commands;
    }

    void expectExitZero() {
        const std::optional<int> status = program.waitFor(60s);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    MariaDbServer &server = MariaDbServer::shared();
    ProgramHome home{"quarvel-e2e-held-home"};
    ChildProcess program;
};

TEST_F(HeldProgramTest, HeldStatementPingsRepaintsAndAPressRestartsAfterTheAnswer) {
    TableLock lock(server, "vendra.`b`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    const std::optional<Box> box = windowGeometry(*g_xvfb, window);
    ASSERT_TRUE(box);
    ASSERT_TRUE(pressButton(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `b`", 30s));

    const double cpuBefore = program.cpuSeconds();
    EXPECT_LT(pingFor(window, 2s, "a held statement"), kPingAnswered);
    // A wait that spins would burn the processor all along.
    EXPECT_LT(program.cpuSeconds() - cpuBefore, 1.0);

    // Uncovered again, the window paints itself as it was: the gauge at 25 % (1 of 4), the
    // window's face and the button's caption (its frame may lose the focus it had).
    const QImage before = screenshot(*g_xvfb, "held-before-unmap.png");
    const BarPicture bar = readGauge(before, *box);
    EXPECT_GT(bar.darkShare, 0.15);
    EXPECT_LT(bar.darkShare, 0.4);
    EXPECT_GT(bar.darkInTheMiddle, 0) << "no percentage text";
    ASSERT_EQ(g_xvfb->run("xdotool windowunmap --sync " + window).status, 0);
    ASSERT_EQ(g_xvfb->run("xdotool windowmap --sync " + window).status, 0);
    const auto part = [&](const QImage &shot, int x, int y, int width, int height) {
        return shot.copy(box->x + x, box->y + y, width, height);
    };
    // The caption's dark pixels; the button's face behind them changes with the focus.
    const auto caption = [&](const QImage &shot) {
        const QImage text = part(shot, 12, 12, 67, 17);
        int dark = 0;
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                dark += qGray(text.pixel(x, y)) < 96 ? 1 : 0;
        return dark;
    };
    const auto face = [&](const QImage &shot) { return part(shot, 100, 0, 480, 45); };
    const auto gauge = [&](const QImage &shot) { return part(shot, 0, 45, 580, 21); };
    QImage after;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::this_thread::sleep_for(100ms);
        after = screenshot(*g_xvfb, "held-after-map.png");
        if (gauge(after) == gauge(before) && face(after) == face(before))
            break;
    }
    EXPECT_TRUE(gauge(after) == gauge(before)) << "gauge not repainted; see held-after-map.png";
    EXPECT_TRUE(face(after) == face(before)) << "not repainted; see held-after-map.png";
    EXPECT_GT(caption(before), 30) << "no caption on the button";
    EXPECT_NEAR(caption(after), caption(before), caption(before) / 5) << "button not repainted";

    // The press waits for the held statement's answer.
    ASSERT_TRUE(pressButton(window));
    EXPECT_LT(pingFor(window, 1s, "a held statement, after a press"), kPingAnswered);
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"a", "b"})));

    lock.release();
    const Statements expected = listingThen(optimizeStatements({"a", "b", "a", "b", "c", "d"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
}

TEST_F(HeldProgramTest, CloseDuringAHeldStatementLetsThePassFinishThenExitsWithZero) {
    TableLock lock(server, "vendra.`b`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(pressButton(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `b`", 30s));

    requestClose(*g_xvfb, window);
    EXPECT_LT(pingFor(window, 1s, "a held statement, after a close"), kPingAnswered);
    EXPECT_FALSE(program.ended()) << "the program ended while the statement was held";

    lock.release();
    expectExitZero();
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"a", "b", "c", "d"})));
}

TEST_F(HeldProgramTest, ConnectHeldByAStoppedServerPingsThenThePassRuns) {
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    server.pause();
    ASSERT_TRUE(pressButton(window));

    EXPECT_LT(pingFor(window, 2s, "a held connect"), kPingAnswered);
    server.resume();

    const Statements expected = listingThen(optimizeStatements({"a", "b", "c", "d"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
}

TEST_F(HeldProgramTest, ConnectToAServerThatNeverAnswersEndsInTheErrorBoxAtTheTimeout) {
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    server.pause();
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(pressButton(window));

    // The design's connect timeout is 10 s; the window answers all along.
    EXPECT_LT(pingFor(window, 8s, "a connect that times out"), kPingAnswered);
    std::vector<std::string> windows;
    for (int attempt = 0; attempt < 200 && windows.size() < 2; ++attempt) {
        std::this_thread::sleep_for(100ms);
        windows = g_xvfb->run("xdotool search --onlyvisible --name '^Quarvel Tables$'").lines();
    }
    const auto boxAfter = std::chrono::steady_clock::now() - pressed;
    screenshot(*g_xvfb, "connect-timed-out.png");
    ASSERT_EQ(windows.size(), 2u) << "no error box";
    EXPECT_GE(boxAfter, 9s) << "the connect gave up before its timeout";
    server.resume();

    // Dismissed, the box leaves the window usable: the next press works.
    const std::string errorBox = windows[0] == window ? windows[1] : windows[0];
    requestClose(*g_xvfb, errorBox);
    for (int attempt = 0; attempt < 100 && windows.size() > 1; ++attempt) {
        std::this_thread::sleep_for(100ms);
        windows = g_xvfb->run("xdotool search --onlyvisible --name '^Quarvel Tables$'").lines();
    }
    ASSERT_EQ(windows, std::vector<std::string>{window}) << "the error box did not close";
    ASSERT_TRUE(pressButton(window));
    const Statements expected = listingThen(optimizeStatements({"a", "b", "c", "d"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
}

// A way out of a pass that a server keeps waiting for ever: the first close is held as ever,
// the second ends the program at once, with status 0, while the statement still waits. The
// link is dropped without a word more, and the server finishes the table by itself.
struct SecondCloseCase {
    const char *label;
    bool serverStopped; // SIGSTOP while the statement waits for the lock
};

void PrintTo(const SecondCloseCase &row, std::ostream *os) {
    *os << row.label;
}

class SecondCloseTest : public HeldProgramTest,
                        public ::testing::WithParamInterface<SecondCloseCase> {};

TEST_P(SecondCloseTest, SecondCloseDuringAHeldStatementEndsTheProgramAtOnceWithZero) {
    server.exec("INSERT INTO vendra.b VALUES (1), (2), (3)");
    TableLock lock(server, "vendra.`b`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(pressButton(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `b`", 30s));
    if (GetParam().serverStopped)
        server.pause();

    requestClose(*g_xvfb, window);
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(program.ended()) << "the first close did not wait for the pass";

    const auto asked = std::chrono::steady_clock::now();
    requestClose(*g_xvfb, window);
    // Far less than the statement's wait: the lock is held and the lock wait is 120 s.
    const std::optional<int> status = program.waitFor(10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    std::printf("from the second close to the exit (%s): %lld ms\n", GetParam().label,
                static_cast<long long>(took.count()));
    ASSERT_TRUE(status) << "the second close did not end the program";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    server.resume();
    lock.release();
    // Each check waits for the held OPTIMIZE, which the server runs to its end on its own.
    for (const char *name : {"a", "b", "c", "d"}) {
        const auto checked = server.query(std::string("CHECK TABLE vendra.") + name);
        ASSERT_FALSE(checked.empty());
        EXPECT_EQ(checked.back().back(), "OK") << name;
    }
    EXPECT_EQ(server.query("SELECT COUNT(*) FROM vendra.b")[0][0], "3");
    // Nothing came after the held statement: no statement and no farewell.
    const std::vector<std::string> commands = programCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "Query OPTIMIZE TABLE `b`");
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"a", "b"})));
}

INSTANTIATE_TEST_SUITE_P(Held, SecondCloseTest,
                         ::testing::Values(SecondCloseCase{"server_stopped", true},
                                           SecondCloseCase{"table_locked", false}),
                         [](const auto &row) { return std::string(row.param.label); });

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return runDesktopTestsOnDesignPort(argc, argv, g_program, g_xvfb);
}
