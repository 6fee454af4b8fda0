// The Windows build under wine on a real display: Xvfb with openbox, the program's own
// window, presses as X input, closes as the window manager's or as WM_CLOSE, the statements
// the server received, and what only Windows can tell (styles, rectangles, answers to
// messages, the error box) from quarvel-probe.exe beside it. Runs inside a private network
// namespace (tests/e2e/run_in_namespace.sh) where the test's server listens on the design's
// 127.0.0.1:3306 and the password is only in %APPDATA%\Quarvel Tables\my.ini.
// What wine cannot show is left out: the taskbar button's progress and flash (wine has no
// taskbar that shows them), and IsHungAppWindow before its own 5 s of silence (the probe's
// timed WM_NULL is what tells a hung window here).
#include "child_process.h"
#include "desktop_tests.h"
#include "desktop_window.h"
#include "expected_statements.h"
#include "mariadb_server.h"
#include "shared_server_run.h"
#include "table_damage.h"
#include "table_lock.h"
#include "tls_certificates.h"
#include "wine_prefix.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

fs::path g_buildDir;
const Xvfb *g_xvfb = nullptr;
const WinePrefix *g_prefix = nullptr;

// The desktop's patience: a window that leaves a message unanswered longer looks hung.
constexpr double kAnsweredMs = 100;
// The program gives up on a table held for more than 5 s; the holds here may last longer,
// so the option file lets it wait, as a user's own setting may.
const std::string kLongerLockWait = "SET SESSION lock_wait_timeout = 120";

std::string shellQuoted(const std::string &word) {
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What the probe printed: each line's first word and the rest, in order.
struct ProbeOutput {
    int status = -1;
    std::vector<std::pair<std::string, std::string>> lines;

    // The rest of the first line that starts with `key`; nullopt when none does.
    std::optional<std::string> operator[](const std::string &key) const {
        for (const auto &[first, rest] : lines)
            if (first == key)
                return rest;
        return std::nullopt;
    }
    std::vector<std::string> all(const std::string &key) const {
        std::vector<std::string> out;
        for (const auto &[first, rest] : lines)
            if (first == key)
                out.push_back(rest);
        return out;
    }
};

std::ostream &operator<<(std::ostream &out, const ProbeOutput &probe) {
    out << "probe status " << probe.status << ":\n";
    for (const auto &[first, rest] : probe.lines)
        out << "  " << first << ' ' << rest << '\n';
    return out;
}

ProbeOutput probe(const std::string &arguments) {
    const Xvfb::Output run =
        g_xvfb->run(g_prefix->shellWine() + " " +
                    shellQuoted((g_buildDir / "quarvel-probe.exe").string()) + " " + arguments);
    ProbeOutput out;
    out.status = run.status;
    for (const auto &line : run.lines()) {
        const auto space = line.find(' ');
        out.lines.emplace_back(line.substr(0, space),
                               space == std::string::npos ? "" : line.substr(space + 1));
    }
    return out;
}

// The words of a probe line, split at spaces.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Where X window `window` (its id in decimal) is on the screen, from xwininfo: for a window
// that wine maps inside the window manager's frame, xdotool tells the frame's corner instead.
std::optional<Box> screenBox(const std::string &window) {
    Box box;
    int found = 0;
    for (const auto &line : g_xvfb->run("xwininfo -id " + window).lines()) {
        for (const auto &[key, field] :
             {std::pair{"Absolute upper-left X:", &box.x},
              std::pair{"Absolute upper-left Y:", &box.y}, std::pair{"Width:", &box.width},
              std::pair{"Height:", &box.height}})
            if (const auto at = line.find(key); at != std::string::npos) {
                *field = std::atoi(line.c_str() + at + std::strlen(key));
                ++found;
            }
    }
    return found == 4 ? std::optional<Box>(box) : std::nullopt;
}

// How many pixels of `rect` ("X Y W H", on the screen) are a strong red, as in an error icon.
int redPixels(const QImage &shot, const std::string &rect) {
    int x = 0, y = 0, width = 0, height = 0;
    if (std::sscanf(rect.c_str(), "%d %d %d %d", &x, &y, &width, &height) != 4)
        return 0;
    int red = 0;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const QRgb pixel = shot.pixel(column, row);
            red += qRed(pixel) > 160 && qGreen(pixel) < 96 && qBlue(pixel) < 96 ? 1 : 0;
        }
    return red;
}

bool has(const std::vector<std::string> &list, const std::string &word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

class WindowsProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.resume();
        server.start();
        server.freshDatabase();
        writeOptionFile("");
    }

    void TearDown() override {
        server.resume();
        // Every program of the prefix goes with its wineserver; the next test starts afresh.
        g_prefix->endSession();
        program.wait();
    }

    // The password, and `more` lines, in the [client] group of the program's option file.
    void writeOptionFile(const std::string &more) {
        const fs::path folder = g_prefix->roamingAppData() / "Quarvel Tables";
        fs::create_directories(folder);
        std::ofstream(folder / "my.ini") << "[client]\npassword=" << server.password() << "\n"
                                         << more;
        fs::permissions(folder / "my.ini", fs::perms::owner_read | fs::perms::owner_write);
    }

    void createTables(const std::vector<std::string> &names) {
        for (const auto &name : names)
            server.exec("CREATE TABLE vendra." + backquoted(name) + " (id INT)");
    }

    // Starts `exe` (the build's program by default) under wine, its output in a log named
    // after the test, and waits for its window; the X window's id, empty if none came.
    std::string startProgram(const fs::path &exe = g_buildDir / "quarvel-tables.exe") {
        std::string log =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        std::replace(log.begin(), log.end(), '/', '_');
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ChildProcess::Options options;
        options.output = out;
        options.error = out;
        program = ChildProcess({ChildProcess::findProgram({"wine"}), exe.string()},
                               g_prefix->environment(g_xvfb->display()), options);
        if (out >= 0)
            ::close(out);
        const std::vector<std::string> found = visibleWindows(true);
        return found.empty() ? std::string() : found.front();
    }

    std::vector<std::string> visibleWindows(bool sync = false) {
        return g_xvfb
            ->run(std::string(sync ? "timeout 60 xdotool search --sync" : "xdotool search") +
                  " --onlyvisible --name '^Quarvel Tables$'")
            .lines();
    }

    // A mouse click on the button (at 8,8 75×25 in the client area), through the X server.
    bool click(const std::string &window) {
        return g_xvfb->run("xdotool mousemove --window " + window + " 45 20 click 1").status == 0;
    }

    // What the program sent, but for the option file's own setting at each login.
    Statements sent() {
        Statements statements = server.clientStatements();
        std::erase(statements, kLongerLockWait);
        return statements;
    }

    Statements statementsOnceThere(std::size_t count) {
        Statements statements;
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        do {
            statements = sent();
            if (statements.size() >= count)
                break;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return statements;
    }

    // The program's commands as the general log holds them ("Query ...", "Quit ..."), but
    // for the option file's own setting.
    std::vector<std::string> programCommands() {
        std::vector<std::string> commands;
        for (const auto &row : server.query("SELECT command_type, argument FROM mysql.general_log "
                                            "WHERE user_host NOT LIKE '%@ localhost%'"))
            if (row[1] != kLongerLockWait)
                commands.push_back(row[0] + " " + row[1]);
        return commands;
    }

    // The gauge as the screen shows it once `done` holds of it (a window wine has not painted
    // yet is black), or after 5 s.
    BarPicture gaugeOnScreen(const std::string &window, const char *file,
                             const std::function<bool(const BarPicture &)> &done) {
        const std::optional<Box> box = screenBox(window);
        if (!box)
            return {};
        BarPicture bar;
        for (int attempt = 0; attempt < 50; ++attempt) {
            bar = readGauge(screenshot(*g_xvfb, file), *box);
            if (done(bar))
                break;
            std::this_thread::sleep_for(100ms);
        }
        return bar;
    }

    void expectExitZero(std::chrono::seconds limit = 60s) {
        const std::optional<int> status = program.waitFor(limit);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    MariaDbServer &server = MariaDbServer::shared();
    ChildProcess program;
};

TEST_F(WindowsProgramTest, TheWindowHasTheDesignsGeometryStylesAndTabOrder) {
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    const ProbeOutput shown = probe("window");
    ASSERT_EQ(shown.status, 0) << shown;

    EXPECT_EQ(shown["caption"], "Quarvel Tables");
    const std::vector<std::string> style = words(shown["style"].value_or(""));
    for (const char *expected : {"WS_CAPTION", "WS_SYSMENU", "WS_MINIMIZEBOX", "WS_VISIBLE"})
        EXPECT_TRUE(has(style, expected)) << expected << " missing\n" << shown;
    for (const char *unexpected : {"WS_MAXIMIZEBOX", "WS_THICKFRAME", "WS_CHILD", "WS_DISABLED"})
        EXPECT_FALSE(has(style, unexpected)) << unexpected << " set\n" << shown;
    EXPECT_EQ(shown["dpi"], "96");
    // The client area's size, and the outer window's corner at the screen's.
    const std::vector<std::string> client = words(shown["client"].value_or(""));
    ASSERT_EQ(client.size(), 4u) << shown;
    EXPECT_EQ(client[2] + "x" + client[3], "580x66") << shown;
    const std::vector<std::string> outer = words(shown["window"].value_or(""));
    ASSERT_EQ(outer.size(), 4u) << shown;
    EXPECT_EQ(outer[0] + "," + outer[1], "0,0") << shown;

    const std::vector<std::string> controls = shown.all("control");
    EXPECT_TRUE(has(controls, "1 class Button")) << shown;
    EXPECT_TRUE(has(controls, "1 rect 8 8 75 25")) << shown;
    EXPECT_TRUE(has(controls, "1 text Consertar")) << shown;
    EXPECT_TRUE(has(controls, "2 class TGauge")) << shown;
    EXPECT_TRUE(has(controls, "2 rect 0 45 580 21")) << shown;
    const std::vector<std::string> tabs = words(shown["tab-order"].value_or(""));
    ASSERT_FALSE(tabs.empty()) << shown;
    EXPECT_EQ(tabs.front(), "1") << "the button is not first in the tab order\n" << shown;
    EXPECT_EQ(shown["focus"], "1") << shown;

    // X sees the same client area, where wine draws the window.
    const std::optional<Box> box = screenBox(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width, 580);
    EXPECT_EQ(box->height, 66);
    // Nothing reaches the server before a press.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.clientConnects(), 0);

    EXPECT_EQ(probe("close").status, 0);
    expectExitZero();
}

TEST_F(WindowsProgramTest, APressOptimisesAwkwardlyNamedTablesByteForByteAndTheGaugeEndsFull) {
    std::string cyrillic64;
    for (int i = 0; i < 64; ++i)
        cyrillic64 += "ж";
    createTables({"plain", "a`b", "``", "itens do pedido", "x;y", "продажи", std::string(64, 'n'),
                  cyrillic64, " lead", "tab\tname"});
    Statements listed;
    for (const auto &row : server.query("SHOW TABLES FROM vendra"))
        listed.push_back(row[0]);
    ASSERT_EQ(listed.size(), 10u);
    const Statements expected = listingThen(optimizeStatements(listed));

    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    const BarPicture before =
        gaugeOnScreen(window, "windows-before-press.png", [](const BarPicture &bar) {
            return bar.darkShare < 0.1 && bar.darkInTheMiddle > 0;
        });
    EXPECT_LT(before.darkShare, 0.1) << "see windows-before-press.png";
    EXPECT_GT(before.darkInTheMiddle, 0) << "no percentage text; see windows-before-press.png";
    EXPECT_EQ(before.darkAtTheSides, 0);

    ASSERT_TRUE(click(window));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    EXPECT_EQ(server.clientConnects(), 1);

    const BarPicture after =
        gaugeOnScreen(window, "windows-after-press.png", [](const BarPicture &bar) {
            return bar.darkShare > 0.85 && bar.lightAtTheSides == 0;
        });
    EXPECT_GT(after.darkShare, 0.85) << "the bar is not full; see windows-after-press.png";
    EXPECT_GT(after.lightInTheMiddle, 0) << "no percentage text over the full bar";
    EXPECT_EQ(after.lightAtTheSides, 0);

    requestClose(*g_xvfb, window);
    expectExitZero();
    EXPECT_EQ(sent(), expected) << "something was sent after the pass";
}

TEST_F(WindowsProgramTest, APressOnAnEmptyDatabaseSendsOnlyTheListingAndTheGaugeStaysAtZero) {
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    EXPECT_EQ(statementsOnceThere(1), listingThen({}));
    // The pass is over once the window answers again.
    EXPECT_EQ(probe("ping 1").status, 0);
    const BarPicture bar = gaugeOnScreen(window, "windows-empty.png", [](const BarPicture &seen) {
        return seen.darkShare < 0.1 && seen.darkInTheMiddle > 0;
    });
    EXPECT_LT(bar.darkShare, 0.1) << "see windows-empty.png";
    EXPECT_GT(bar.darkInTheMiddle, 0) << "no percentage text; see windows-empty.png";
    EXPECT_EQ(sent(), listingThen({}));

    requestClose(*g_xvfb, window);
    expectExitZero();
}

// A held statement keeps the pass at a table; the input or the close waits in the queue and
// is taken at the dispatch after that table.
class HeldTest : public WindowsProgramTest {
protected:
    void SetUp() override {
        WindowsProgramTest::SetUp();
        writeOptionFile("init-command=" + kLongerLockWait + "\n");
        createTables({"t1", "t2", "t3", "t4", "t5"});
    }
};

struct InputCase {
    const char *label;
    const char *xdotool; // the press, "%w" standing for the window; keys go to the focus
};

void PrintTo(const InputCase &row, std::ostream *out) {
    *out << row.label;
}

class PressDuringAPassTest : public HeldTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(PressDuringAPassTest, APressDuringAHeldStatementStartsTheListAgainFromTheFirstTable) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_EQ(g_xvfb->run("xdotool windowfocus --sync " + window).status, 0);

    ASSERT_TRUE(click(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));
    std::string press = GetParam().xdotool;
    if (const auto at = press.find("%w"); at != std::string::npos)
        press.replace(at, 2, window);
    ASSERT_EQ(g_xvfb->run("xdotool " + press).status, 0);
    // The press is queued, not taken, while the statement is held.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3"})));
    heldAtT3.release();

    const Statements expected =
        listingThen(optimizeStatements({"t1", "t2", "t3", "t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    // Nothing more follows: the outer pass finds the list at its end.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(server.clientConnects(), 1);

    requestClose(*g_xvfb, window);
    expectExitZero();
}

INSTANTIATE_TEST_SUITE_P(Input, PressDuringAPassTest,
                         ::testing::Values(InputCase{"mouse",
                                                     "mousemove --window %w 45 20 click 1"},
                                           InputCase{"keyboard", "key space"}),
                         [](const auto &row) { return std::string(row.param.label); });

// The two ways a close reaches the window: the window manager's (WM_DELETE_WINDOW, which wine
// turns into SC_CLOSE) and a WM_CLOSE posted by another program.
struct CloseCase {
    const char *label;
    bool fromWindowManager;
};

void PrintTo(const CloseCase &row, std::ostream *out) {
    *out << row.label;
}

class CloseDuringAPassTest : public HeldTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void closeWindow(const std::string &window) {
        if (GetParam().fromWindowManager)
            requestClose(*g_xvfb, window);
        else
            ASSERT_EQ(probe("close").status, 0);
    }
};

TEST_P(CloseDuringAPassTest, ACloseDuringAHeldStatementLetsThePassFinishThenExitsWithZero) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));

    closeWindow(window);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(program.ended()) << "the program ended while the statement was held";
    EXPECT_EQ(visibleWindows(), std::vector<std::string>{window}) << "the window went";
    heldAtT3.release();

    expectExitZero();
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"})));
}

TEST_P(CloseDuringAPassTest, ASecondCloseDuringAHeldStatementExitsAtOnceWithZeroSendingNoMore) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));

    closeWindow(window);
    std::this_thread::sleep_for(2s);
    ASSERT_FALSE(program.ended()) << "the first close did not wait for the pass";
    const auto asked = std::chrono::steady_clock::now();
    closeWindow(window);
    // Far less than the statement's wait: the lock is held and the lock wait is 120 s.
    expectExitZero(15s);
    std::printf("from the second close to the exit: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - asked)
                                           .count()));

    heldAtT3.release();
    // The server finishes the held table on its own; the check waits for it.
    EXPECT_EQ(server.query("CHECK TABLE vendra.t3").back().back(), "OK");
    const std::vector<std::string> commands = programCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "Query OPTIMIZE TABLE `t3`") << "something came after it";
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3"})));
}

INSTANTIATE_TEST_SUITE_P(Close, CloseDuringAPassTest,
                         ::testing::Values(CloseCase{"window_manager", true},
                                           CloseCase{"wm_close_message", false}),
                         [](const auto &row) { return std::string(row.param.label); });

// Whether the window answers while the program waits for the server: a statement held by
// another session's lock, or a connect to a server that has accepted and says nothing (it
// is stopped). Only a sent message can tell: under wine a screenshot looks the same either way.
struct WaitCase {
    const char *label;
    bool heldConnect;
};

void PrintTo(const WaitCase &row, std::ostream *out) {
    *out << row.label;
}

class AnswersWhileHeldTest : public HeldTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(AnswersWhileHeldTest, TheWindowAnswersWithinAHundredMillisecondsWhileTheServerHoldsIt) {
    std::optional<TableLock> heldAtT3;
    if (!GetParam().heldConnect)
        heldAtT3.emplace(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    if (GetParam().heldConnect)
        server.pause();
    ASSERT_TRUE(click(window));
    if (GetParam().heldConnect)
        std::this_thread::sleep_for(500ms);
    else
        ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));

    const ProbeOutput pinged = probe("ping 150");
    ASSERT_EQ(pinged.status, 0) << pinged;
    std::printf("longest answer to WM_NULL during %s: %s ms\n", GetParam().label,
                pinged["longest-ms"].value_or("?").c_str());
    EXPECT_LT(std::stod(pinged["longest-ms"].value_or("1e9")), kAnsweredMs) << pinged;
    EXPECT_EQ(pinged["unanswered"], "0") << pinged;
    EXPECT_EQ(pinged["hung"], "0") << pinged;
    EXPECT_FALSE(program.ended());

    server.resume();
    if (heldAtT3)
        heldAtT3->release();
    const Statements expected = listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
}

INSTANTIATE_TEST_SUITE_P(Held, AnswersWhileHeldTest,
                         ::testing::Values(WaitCase{"held_statement", false},
                                           WaitCase{"held_connect", true}),
                         [](const auto &row) { return std::string(row.param.label); });

TEST_F(WindowsProgramTest, NoServerShowsTheConnectErrorInTheStandardBoxAndTheNextPressWorks) {
    createTables({"a", "b"});
    server.stop();
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));

    const ProbeOutput box = probe("box --keep");
    const QImage shot = screenshot(*g_xvfb, "windows-connect-error.png");
    ASSERT_EQ(box.status, 0) << box;
    EXPECT_EQ(box["caption"], "Quarvel Tables");
    // The client library's own words; no full stop follows a ')', which sorts before it.
    EXPECT_EQ(box.all("text"),
              std::vector<std::string>{"Can't connect to server on '127.0.0.1' (10061)"})
        << box;
    EXPECT_GT(redPixels(shot, box["icon-rect"].value_or("")), 100)
        << "no error icon; see windows-connect-error.png\n"
        << box;
    EXPECT_EQ(box.all("button"), std::vector<std::string>{"1 OK"}) << box;
    EXPECT_EQ(box["owner"], "main") << box;
    EXPECT_EQ(probe("box")["pressed"], "OK") << "the box did not close with OK";

    // The window stays usable: with the server back, the next press runs the pass.
    server.start();
    ASSERT_TRUE(click(window));
    const Statements expected = listingThen(optimizeStatements({"a", "b"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
}

// Tables the server answers for with an error row are failed tables, told after the pass in
// the same box; the tables around them are optimised all the same.
struct FailedTableCase {
    const char *label;
    std::function<void(MariaDbServer &)> make; // makes the table `f`
    std::string told;                          // its part of the box's text
};

void PrintTo(const FailedTableCase &row, std::ostream *out) {
    *out << row.label;
}

class FailedTableTest : public WindowsProgramTest,
                        public ::testing::WithParamInterface<FailedTableCase> {};

TEST_P(FailedTableTest, ATableTheServerFailsIsNamedInTheBoxAfterThePass) {
    createTables({"a", "z"});
    GetParam().make(server);
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));

    const ProbeOutput box = probe("box --keep");
    const QImage shot = screenshot(*g_xvfb, "windows-failed-table.png");
    ASSERT_EQ(box.status, 0) << box;
    EXPECT_EQ(box["caption"], "Quarvel Tables");
    EXPECT_EQ(box.all("text"), std::vector<std::string>{"Não foi possível otimizar 1 de 3 "
                                                        "tabelas: " +
                                                        GetParam().told})
        << box;
    EXPECT_GT(redPixels(shot, box["icon-rect"].value_or("")), 100)
        << "no error icon; see windows-failed-table.png\n"
        << box;
    EXPECT_EQ(box.all("button"), std::vector<std::string>{"1 OK"}) << box;
    EXPECT_EQ(box["owner"], "main") << box;
    EXPECT_EQ(probe("box")["pressed"], "OK") << "the box did not close with OK";
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"a", "f", "z"})));

    requestClose(*g_xvfb, window);
    expectExitZero();
}

INSTANTIATE_TEST_SUITE_P(
    Failed, FailedTableTest,
    ::testing::Values(
        FailedTableCase{"myisam_index_pages_overwritten",
                        [](MariaDbServer &server) { makeCorruptIndexTable(server, "f"); },
                        "`f`: Index for table './vendra/f.MYI' is corrupt; try to repair it."},
        FailedTableCase{"system_versioned",
                        [](MariaDbServer &server) {
                            server.exec("CREATE TABLE vendra.f (id INT) WITH SYSTEM VERSIONING");
                        },
                        "`f`: Not allowed for system-versioned `vendra`.`f`. Change "
                        "@@system_versioning_alter_history to proceed with ALTER."}),
    [](const auto &row) { return std::string(row.param.label); });

// The Uninstall key of the installed program, as `reg query` prints it; empty when none.
std::string uninstallEntry() {
    const Xvfb::Output out = g_xvfb->run(
        g_prefix->shellWine() +
        " reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s");
    std::string entry;
    std::string key;
    for (std::string line : out.lines()) {
        std::erase(line, '\r');
        if (line.rfind("HKEY_", 0) == 0)
            key = line;
        else if (line.find("Quarvel Tables") != std::string::npos &&
                 line.find("DisplayName") != std::string::npos)
            entry = key;
    }
    if (entry.empty())
        return {};
    return g_xvfb->run(g_prefix->shellWine() + " reg query " + shellQuoted(entry)).text;
}

// The path a REG_SZ value of `entry` names (in quotes or not), as a Linux path in the prefix.
fs::path valuePath(const std::string &entry, const std::string &name) {
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of(" \t"));
        if (!line.starts_with(name + " "))
            continue;
        std::string value = line.substr(line.find("REG_SZ") + 6);
        value.erase(0, value.find_first_not_of(" \t\""));
        value = value.substr(0, value.find_first_of("\"\r"));
        if (value.size() < 3 || value.substr(1, 2) != ":\\")
            return {};
        std::replace(value.begin(), value.end(), '\\', '/');
        return g_prefix->driveC() / value.substr(3);
    }
    return {};
}

std::vector<fs::path> startMenuShortcuts() {
    std::vector<fs::path> found;
    for (const fs::path &menu : {g_prefix->driveC() / "ProgramData/Microsoft/Windows/Start Menu",
                                 g_prefix->roamingAppData() / "Microsoft/Windows/Start Menu"}) {
        if (!fs::is_directory(menu))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(menu))
            if (entry.path().extension() == ".lnk" &&
                entry.path().string().find("Quarvel Tables") != std::string::npos)
                found.push_back(entry.path());
    }
    return found;
}

TEST_F(WindowsProgramTest, TheInstallerInstallsSilentlyAndTheUninstallerRemovesItAll) {
    std::vector<fs::path> setups;
    for (const auto &entry : fs::directory_iterator(g_buildDir))
        if (entry.path().filename().string().ends_with("-setup.exe"))
            setups.push_back(entry.path());
    ASSERT_EQ(setups.size(), 1u) << "no single *-setup.exe in " << g_buildDir
                                 << ": run scripts/package-windows";
    const std::string wine = ChildProcess::findProgram({"wine"});
    ChildProcess setup({wine, setups.front().string(), "/S"},
                       g_prefix->environment(g_xvfb->display()));
    const std::optional<int> status = setup.waitFor(120s);
    ASSERT_TRUE(status) << "the silent install did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    const fs::path folder = g_prefix->driveC() / "Program Files" / "Quarvel Tables";
    EXPECT_TRUE(fs::is_regular_file(folder / "quarvel-tables.exe"));
    EXPECT_FALSE(startMenuShortcuts().empty()) << "no Start-menu shortcut";
    const std::string entry = uninstallEntry();
    ASSERT_FALSE(entry.empty()) << "no Uninstall key with DisplayName Quarvel Tables";
    const fs::path uninstaller = valuePath(entry, "UninstallString");
    ASSERT_TRUE(fs::is_regular_file(uninstaller)) << entry;

    // The installed copy runs on its own: its window comes and goes with a close.
    const std::string window = startProgram(folder / "quarvel-tables.exe");
    ASSERT_FALSE(window.empty()) << "the installed program showed no window";
    requestClose(*g_xvfb, window);
    expectExitZero();

    // The uninstaller hands over to a copy of itself and returns: wait for the copy's work.
    ChildProcess uninstall({wine, uninstaller.string(), "/S"},
                           g_prefix->environment(g_xvfb->display()));
    ASSERT_TRUE(uninstall.waitFor(120s)) << "the silent uninstall did not end";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline &&
           (fs::exists(folder) || !uninstallEntry().empty()))
        std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(fs::exists(folder)) << "the program's folder is still there";
    EXPECT_TRUE(uninstallEntry().empty()) << "the Uninstall key is still there";
    EXPECT_TRUE(startMenuShortcuts().empty()) << "the Start-menu shortcut is still there";
}

// A login over TLS with the server's certificate checked against the authority my.ini names,
// through the OpenSSL the program carries: root may log in over TLS only, so a pass that goes
// through went over TLS; a certificate from another authority ends in the library's error,
// before anything is sent.
struct TlsCase {
    const char *label;
    bool namedAuthority; // ssl-ca names the authority that signed the server's certificate
    std::string shown;   // the box's text; empty: the pass goes through
};

void PrintTo(const TlsCase &row, std::ostream *out) {
    *out << row.label;
}

class TlsLoginTest : public WindowsProgramTest, public ::testing::WithParamInterface<TlsCase> {
protected:
    static void SetUpTestSuite() {
        s_serverAuthority = std::make_unique<TlsCertificates>();
        s_otherAuthority = std::make_unique<TlsCertificates>();
    }
    static void TearDownTestSuite() {
        s_otherAuthority.reset();
        s_serverAuthority.reset();
    }

    void SetUp() override {
        server.resume();
        server.restartWith({"--ssl-ca=" + s_serverAuthority->caCertificate().string(),
                            "--ssl-cert=" + s_serverAuthority->serverCertificate().string(),
                            "--ssl-key=" + s_serverAuthority->serverKey().string()});
        server.exec("ALTER USER root@'127.0.0.1' REQUIRE SSL");
        WindowsProgramTest::SetUp();
        const TlsCertificates &named =
            GetParam().namedAuthority ? *s_serverAuthority : *s_otherAuthority;
        const fs::path folder = g_prefix->driveC() / "quarvel-tls";
        fs::create_directories(folder);
        fs::copy_file(named.caCertificate(), folder / "ca.pem",
                      fs::copy_options::overwrite_existing);
        writeOptionFile("ssl-ca=C:/quarvel-tls/ca.pem\nssl-verify-server-cert\n");
    }

    void TearDown() override {
        WindowsProgramTest::TearDown();
        server.exec("ALTER USER root@'127.0.0.1' REQUIRE NONE");
        server.restartWith({});
    }

    static std::unique_ptr<TlsCertificates> s_serverAuthority;
    static std::unique_ptr<TlsCertificates> s_otherAuthority;
};

std::unique_ptr<TlsCertificates> TlsLoginTest::s_serverAuthority;
std::unique_ptr<TlsCertificates> TlsLoginTest::s_otherAuthority;

TEST_P(TlsLoginTest, APassGoesOverTlsOnlyWithTheServersOwnAuthority) {
    const TlsCase &row = GetParam();
    createTables({"a", "b"});
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));

    if (row.shown.empty()) {
        const Statements expected = listingThen(optimizeStatements({"a", "b"}));
        EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    } else {
        const ProbeOutput box = probe("box");
        ASSERT_EQ(box.status, 0) << box;
        EXPECT_EQ(box.all("text"), std::vector<std::string>{row.shown}) << box;
        EXPECT_EQ(sent(), Statements{}) << "a statement went out without a checked certificate";
    }
    requestClose(*g_xvfb, window);
    expectExitZero();
}

INSTANTIATE_TEST_SUITE_P(
    Authorities, TlsLoginTest,
    ::testing::Values(TlsCase{"servers_own_authority", true, ""},
                      TlsCase{"another_authority", false,
                              "TLS/SSL error: self-signed certificate in certificate chain."}),
    [](const auto &row) { return std::string(row.param.label); });

// ctest's SKIP_RETURN_CODE for this test.
constexpr int kSkipped = 77;

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (const char *skip = std::getenv("QUARVEL_SKIP_WINDOWS"); skip && std::string(skip) == "1") {
        std::fprintf(stderr, "SKIPPED: QUARVEL_SKIP_WINDOWS=1 leaves the Windows build out\n");
        return kSkipped;
    }
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--program=", 0) == 0)
            g_buildDir = argv[i] + 10;
    for (const char *exe : {"quarvel-tables.exe", "quarvel-probe.exe"})
        if (!fs::is_regular_file(g_buildDir / exe)) {
            std::fprintf(stderr,
                         "%s is missing: run scripts/package-windows to build the Windows "
                         "build (scripts/test runs it first), or set QUARVEL_SKIP_WINDOWS=1 "
                         "to leave it out\n",
                         (g_buildDir / exe).c_str());
            return 1;
        }
    return runDesktopTests(argc, argv, [](const std::string &, const Xvfb &display) {
        g_xvfb = &display;
        // wine leaves the frame of a captioned window to the window manager.
        ChildProcess windowManager({ChildProcess::findProgram({"openbox"})},
                                   {"DISPLAY=" + display.display(), "HOME=/nonexistent"});
        if (display
                .run("timeout 15 sh -c 'until xprop -root _NET_SUPPORTING_WM_CHECK | "
                     "grep -q window; do sleep 0.1; done'")
                .status != 0) {
            std::fprintf(stderr, "openbox did not start (scripts/package-windows installs it)\n");
            return 1;
        }
        try {
            const WinePrefix prefix;
            std::printf("wine prefix made in %lld ms\n",
                        static_cast<long long>(prefix.bootTime().count()));
            g_prefix = &prefix;
            MariaDbServer::Options options;
            options.port = 3306;
            const int result = runWithSharedServer([] { return RUN_ALL_TESTS(); }, options);
            g_prefix = nullptr;
            return result;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    });
}
