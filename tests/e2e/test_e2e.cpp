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

    // Starts the program and waits for its window; the window's id, empty if none came.
    std::string openWindow() {
        // LSAN_OPTIONS only matters in a sanitizer build: what the system's libraries leave
        // behind at exit is not ours to report.
        program = ChildProcess(
            {g_program},
            home.environment(g_xvfb->display(),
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
        Statements statements;
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline) {
            statements = server.clientStatements();
            if (statements.size() >= count)
                break;
            std::this_thread::sleep_for(100ms);
        }
        return statements;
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
