// The real program on a real display: Xvfb, the program's own window, presses and closes
// through the X server as a user makes them, the statements the server received and the
// picture of the gauge afterwards.
// Runs inside a private network namespace (run_in_namespace.sh) where the test's server
// listens on the design's 127.0.0.1:3306 and the password is only in ~/.my.cnf.
#include "child_process.h"
#include "desktop_tests.h"
#include "desktop_window.h"
#include "expected_statements.h"
#include "mariadb_server.h"
#include "program_home.h"
#include "table_lock.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

std::string g_program;
const Xvfb *g_xvfb = nullptr;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.freshDatabase();
        // The password is in the program's own option group only, nowhere else.
        std::ofstream(home.path() / ".my.cnf")
            << "[quarvel-tables]\npassword=" << server.password() << "\n";
    }

    void createTables(const std::vector<std::string> &names) {
        for (const auto &name : names) {
            server.exec("CREATE TABLE vendra." + backquoted(name) +
                        " (id INT PRIMARY KEY AUTO_INCREMENT, v VARCHAR(100)) ENGINE=InnoDB");
            server.exec("INSERT INTO vendra." + backquoted(name) + " (v) VALUES ('x'),('y'),('z')");
        }
    }

    // Starts the program (after `launcher`'s words, when given) and waits for its window;
    // the window's id, empty if none came.
    std::string openWindow(const std::vector<std::string> &launcher = {}) {
        std::vector<std::string> argv = launcher;
        argv.push_back(g_program);
        // LSAN_OPTIONS only matters in a sanitizer build: what the system's libraries leave
        // behind at exit is not ours to report.
        program = ChildProcess(
            argv, home.environment(g_xvfb->display(),
                                   {"LSAN_OPTIONS=suppressions=" QUARVEL_E2E_LSAN_SUPPRESSIONS}));
        const std::vector<std::string> found = visibleWindows();
        return found.empty() ? std::string() : found.front();
    }

    std::vector<std::string> visibleWindows() {
        return g_xvfb
            ->run("timeout 30 xdotool search --sync --onlyvisible --name "
                  "'^Quarvel Tables$'")
            .lines();
    }

    // A mouse click on the button, through the X server.
    bool click(const std::string &window) {
        return g_xvfb->run("xdotool mousemove --window " + window + " 45 20 click 1").status == 0;
    }

    // Waits until the server is running `statement` for the program (held there by a lock).
    bool waitUntilRunning(const std::string &statement) {
        const std::string running = "SELECT COUNT(*) FROM information_schema.processlist "
                                    "WHERE info = '" +
                                    statement + "'";
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (server.query(running)[0][0] != "0")
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The client statements once there are at least `count` of them, or after 90 s.
    Statements statementsOnceThereAre(std::size_t count) {
        return server.clientStatementsOnceThere(count, 90s);
    }

    void expectExitWithZero() {
        // Generous: on a loaded machine the exit can wait behind slow disk work.
        const std::optional<int> status = program.waitFor(60s);
        ASSERT_TRUE(status) << "the program did not end when its window was closed";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    MariaDbServer &server = MariaDbServer::shared();
    ProgramHome home{"quarvel-e2e-home"};
    ChildProcess program;
};

TEST_F(ProgramTest, APressOptimisesEveryTableAndTheGaugeEndsFull) {
    std::vector<std::string> names;
    for (int i = 1; i <= 24; ++i)
        names.push_back("tabela_" + std::to_string(i));
    names.push_back("itens do pedido");
    names.push_back("a`b");
    createTables(names);
    std::vector<std::string> listed;
    for (const auto &row : server.query("SHOW TABLES FROM vendra"))
        listed.push_back(row[0]);
    const Statements expected = listingThen(optimizeStatements(listed));

    const std::string window = openWindow();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    const std::optional<Box> box = windowGeometry(*g_xvfb, window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width, 580);
    EXPECT_EQ(box->height, 66);
    EXPECT_EQ(box->x, 0);
    EXPECT_EQ(box->y, 0);

    // Nothing reaches the server before the press; the gauge shows 0 %.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.clientConnects(), 0);
    const BarPicture before = readGauge(screenshot(*g_xvfb, "before-press.png"), *box);
    EXPECT_LT(before.darkShare, 0.1);
    EXPECT_GT(before.darkInTheMiddle, 0) << "no percentage text";
    EXPECT_EQ(before.darkAtTheSides, 0);

    ASSERT_TRUE(click(window));

    EXPECT_EQ(statementsOnceThereAre(expected.size()), expected);
    EXPECT_EQ(server.clientConnects(), 1);

    // The last paint follows the last statement by at most a paint interval or so.
    BarPicture after;
    for (int attempt = 0; attempt < 50; ++attempt) {
        after = readGauge(screenshot(*g_xvfb, "after-press.png"), *box);
        // The gauge paints at most every paint interval, so the last statements can be in
        // the log while the bar still shows an earlier percentage.
        if (after.darkShare > 0.85 && after.lightAtTheSides == 0)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(after.darkShare, 0.85) << "the bar is not full; see after-press.png";
    EXPECT_GT(after.lightInTheMiddle, 0) << "no percentage text over the full bar";
    EXPECT_EQ(after.lightAtTheSides, 0);

    requestClose(*g_xvfb, window);
    expectExitWithZero();
}

// A second press during a pass, as X input: it waits in the X server's queue while a
// statement runs and is taken at the dispatch after that table, where it starts the list
// again from the first table. The statement is held by another session's lock, which is
// let go well within the program's bound on a lock wait.
struct InputCase {
    const char *label;
    const char *xdotool; // the press, "%w" standing for the window; keys go to the focus
};

void PrintTo(const InputCase &row, std::ostream *out) {
    *out << row.label;
}

class InputDuringAPassTest : public ProgramTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputDuringAPassTest, APressDuringAPassStartsTheListAgainFromTheFirstTable) {
    createTables({"t1", "t2", "t3", "t4", "t5"});
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = openWindow();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    // The button has the focus in its window; the window gets the keyboard's.
    ASSERT_EQ(g_xvfb->run("xdotool windowfocus --sync " + window).status, 0);

    ASSERT_TRUE(click(window));
    ASSERT_TRUE(waitUntilRunning("OPTIMIZE TABLE `t3`"));
    std::string press = GetParam().xdotool;
    if (const auto at = press.find("%w"); at != std::string::npos)
        press.replace(at, 2, window);
    ASSERT_EQ(g_xvfb->run("xdotool " + press).status, 0);
    heldAtT3.release();

    const Statements expected =
        listingThen(optimizeStatements({"t1", "t2", "t3", "t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(statementsOnceThereAre(expected.size()), expected);
    // Nothing more follows: the outer pass finds the list at its end.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(server.clientStatements(), expected);
    EXPECT_EQ(server.clientConnects(), 1);

    requestClose(*g_xvfb, window);
    expectExitWithZero();
}

INSTANTIATE_TEST_SUITE_P(Input, InputDuringAPassTest,
                         ::testing::Values(InputCase{"mouse",
                                                     "mousemove --window %w 45 20 click 1"},
                                           InputCase{"keyboard", "key space"}),
                         [](const auto &row) { return std::string(row.param.label); });

// The window manager's close during a pass is taken at the dispatch after the table that
// is running: the window stays, the remaining tables are optimised, then the program ends.
TEST_F(ProgramTest, ACloseDuringAPassLetsThePassFinishThenExitsWithZero) {
    createTables({"t1", "t2", "t3", "t4", "t5"});
    TableLock heldAtT3(server, "vendra.`t3`");
    TableLock heldAtT4(server, "vendra.`t4`");
    const std::string window = openWindow();
    ASSERT_FALSE(window.empty()) << "the window did not appear";

    ASSERT_TRUE(click(window));
    ASSERT_TRUE(waitUntilRunning("OPTIMIZE TABLE `t3`"));
    requestClose(*g_xvfb, window);
    heldAtT3.release();

    // The close has been taken after t3; the next table is being optimised.
    ASSERT_TRUE(waitUntilRunning("OPTIMIZE TABLE `t4`"));
    EXPECT_FALSE(program.ended()) << "the program ended in the middle of a pass";
    EXPECT_EQ(visibleWindows(), std::vector<std::string>{window}) << "the window went";
    heldAtT4.release();

    expectExitWithZero();
    EXPECT_EQ(server.clientStatements(),
              listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"})));
}

// The size of the program's main stack so far, from /proc/PID/status (VmStk, in kB): the
// stack's mapping grows as deeper frames touch it and never shrinks, so this is the deepest
// the stack has been. -1 when it cannot be read.
long stackHighWaterKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmStk:"))
            return std::atol(line.c_str() + 6);
    return -1;
}

// An autoclicker on the button during a pass over a few hundred tables: 3,000 clicks 4 ms
// apart, each of which, as any press during a pass, starts the list again from the first
// table. The program runs with a main stack of 1 MB, an eighth of the usual: passes nested
// one per click would need some ten. No click is lost or doubled, every walk follows the
// listing from its first table, and a later press runs the whole list.
TEST_F(ProgramTest, ThreeThousandClicksDuringAPassStartTheListAgainEachOnABoundedStack) {
    constexpr int clicks = 3000;
    constexpr long stackKb = 1024;
    std::string create;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%03d", i);
        // MyISAM tables without rows: each OPTIMIZE finds nothing to do, so the pass is
        // quick and the test's time goes into the clicks.
        server.exec(std::string("CREATE TABLE vendra.") + name + " (id INT) ENGINE=MyISAM");
    }
    std::vector<std::string> listed;
    for (const auto &row : server.query("SHOW TABLES FROM vendra"))
        listed.push_back(row[0]);
    const Statements wholeList = optimizeStatements(listed);

    const std::string prlimit = ChildProcess::findProgram({"prlimit"});
    ASSERT_FALSE(prlimit.empty()) << "prlimit (util-linux) is missing";
    const std::string window = openWindow({prlimit, "--stack=" + std::to_string(stackKb * 1024)});
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    ASSERT_GT(statementsOnceThereAre(3).size(), 2u) << "the pass did not begin";
    const long stackBefore = stackHighWaterKb(program.pid());

    ASSERT_EQ(g_xvfb
                  ->run("xdotool mousemove --window " + window + " 45 20 click --repeat " +
                        std::to_string(clicks) + " --delay 4 1")
                  .status,
              0);

    // Every click has taken effect once the statements stop coming.
    Statements statements;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        const Statements now = server.clientStatements();
        if (now.size() > clicks && now == statements)
            break;
        statements = now;
    }
    ASSERT_FALSE(program.ended()) << "the program died under the clicks";
    const long stackAfter = stackHighWaterKb(program.pid());
    std::printf("main stack in use (VmStk high-water mark) after one press: %ld kB, after %d "
                "more: %ld kB, of a %ld kB limit\n",
                stackBefore, clicks, stackAfter, stackKb);

    // One walk per press, each from the first table on in the listing's order.
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.front(), "show tables");
    std::size_t walks = 0;
    std::size_t out_of_order = 0;
    std::size_t position = 0;
    for (std::size_t i = 1; i < statements.size(); ++i) {
        if (statements[i] == wholeList.front()) {
            ++walks;
            position = 0;
        } else if (++position >= wholeList.size() || statements[i] != wholeList[position]) {
            ++out_of_order;
        }
    }
    EXPECT_EQ(walks, static_cast<std::size_t>(clicks + 1));
    EXPECT_EQ(out_of_order, 0u);
    const Statements lastWalk(statements.end() - static_cast<std::ptrdiff_t>(wholeList.size()),
                              statements.end());
    EXPECT_EQ(lastWalk, wholeList);

    ASSERT_TRUE(click(window));
    const Statements later = statementsOnceThereAre(statements.size() + wholeList.size());
    ASSERT_EQ(later.size(), statements.size() + wholeList.size());
    EXPECT_EQ(
        Statements(later.begin() + static_cast<std::ptrdiff_t>(statements.size()), later.end()),
        wholeList);

    requestClose(*g_xvfb, window);
    expectExitWithZero();
}

// The X server repeats a held key; every repeat reaches the program as another press of
// Enter, which must not start the list again.
TEST_F(ProgramTest, HoldingEnterOnTheButtonIsOnePress) {
    createTables({"a", "b", "c"});
    const Statements expected = listingThen(optimizeStatements({"a", "b", "c"}));

    const std::string window = openWindow();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_EQ(g_xvfb->run("xdotool windowfocus --sync " + window).status, 0);
    // Held for two seconds: the X server repeats it some thirty times.
    ASSERT_EQ(
        g_xvfb->run("sh -c 'xdotool keydown Return && sleep 2 && xdotool keyup Return'").status, 0);

    // Every repeat has been dispatched once the statements stop coming.
    Statements statements;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        const Statements now = server.clientStatements();
        if (now.size() >= expected.size() && now == statements)
            break;
        statements = now;
    }
    EXPECT_EQ(statements, expected);

    requestClose(*g_xvfb, window);
    expectExitWithZero();
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return runDesktopTestsOnDesignPort(argc, argv, g_program, g_xvfb);
}
