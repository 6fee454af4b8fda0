// The Windows build under wine on a real display: Xvfb with openbox, the program's own
// window, presses as X input, closes as the window manager's or as WM_CLOSE, the statements
// the server received, and what only Windows can tell (styles, rectangles, answers to
// messages, the error box) from quarvel-probe.exe beside it. Runs inside a private network
// namespace (tests/e2e/run_in_namespace.sh) where the test's server listens on the design's
// 127.0.0.1:3306 and the password is only in %APPDATA%\Quarvel Tables\my.ini.
// What wine cannot show is left out: the taskbar's later calls (its debug channel logs only
// the first of each kind), the flash, the gauge in a high-contrast theme (wine has none), and
// IsHungAppWindow before its own 5 s of silence (the probe's timed WM_NULL is what tells a
// hung window here).
#include "child_process.h"
#include "desktop_tests.h"
#include "desktop_window.h"
#include "expected_statements.h"
#include "hostile_process.h"
#include "mariadb_server.h"
#include "rsa_key_pair.h"
#include "shared_server_run.h"
#include "table_damage.h"
#include "table_lock.h"
#include "tls_certificates.h"
#include "wine_prefix.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

    // Starts `exe` (the build's program by default) under wine with `extraEnvironment`, its
    // output in a log named after the test, and waits for its window; the X window's id,
    // empty if none came.
    std::string startProgram(const fs::path &exe = g_buildDir / "quarvel-tables.exe",
                             const std::vector<std::string> &extraEnvironment = {}) {
        std::string log =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        std::replace(log.begin(), log.end(), '/', '_');
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ChildProcess::Options options;
        options.output = out;
        options.error = out;
        program = ChildProcess({ChildProcess::findProgram({"wine"}), exe.string()},
                               g_prefix->environment(g_xvfb->display(), extraEnvironment), options);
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
        return server.clientStatementsOnceThere(count, 90s, kLongerLockWait);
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
    EXPECT_TRUE(has(controls, "100 class Button")) << shown;
    EXPECT_TRUE(has(controls, "100 rect 8 8 75 25")) << shown;
    EXPECT_TRUE(has(controls, "100 text Consertar")) << shown;
    EXPECT_TRUE(has(controls, "101 class TGauge")) << shown;
    EXPECT_TRUE(has(controls, "101 rect 0 45 580 21")) << shown;
    const std::vector<std::string> tabs = words(shown["tab-order"].value_or(""));
    ASSERT_FALSE(tabs.empty()) << shown;
    EXPECT_EQ(tabs.front(), "100") << "the button is not first in the tab order\n" << shown;
    EXPECT_EQ(shown["focus"], "100") << shown;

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
    const char *xdotool;         // the press, "%w" standing for the window; keys go to the focus
    const char *probe = nullptr; // or the probe's command that presses, for a program's press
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
    if (GetParam().probe) {
        const ProbeOutput pressed = probe(GetParam().probe);
        ASSERT_EQ(pressed.status, 0) << pressed;
    } else {
        std::string press = GetParam().xdotool;
        if (const auto at = press.find("%w"); at != std::string::npos)
            press.replace(at, 2, window);
        ASSERT_EQ(g_xvfb->run("xdotool " + press).status, 0);
    }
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

INSTANTIATE_TEST_SUITE_P(
    Input, PressDuringAPassTest,
    ::testing::Values(InputCase{"mouse", "mousemove --window %w 45 20 click 1"},
                      InputCase{"space", "key space"}, InputCase{"enter", "key Return"},
                      InputCase{"bm_click", nullptr, "click"}),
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

// openbox closes the active window at every Alt+F4 it sees, each repeat of a held one
// included (the X server repeats a held key 660 ms after its press, then 25 times a second),
// and wine turns each into SC_CLOSE: under wine no repeat bit tells them apart.
class AltF4DuringAPassTest : public HeldTest {
protected:
    std::string startPassHeldAtT3() {
        const std::string window = startProgram();
        if (window.empty())
            return window;
        EXPECT_EQ(g_xvfb->run("xdotool windowactivate --sync " + window).status, 0);
        EXPECT_TRUE(click(window));
        EXPECT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));
        return window;
    }
};

TEST_F(AltF4DuringAPassTest, AHeldAltF4IsOneCloseTheProgramEndsAfterTheLastTable) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startPassHeldAtT3();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(g_xvfb->run("xdotool keydown alt+F4").status, 0);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(g_xvfb->run("xdotool keyup alt+F4").status, 0);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(program.ended()) << "the held Alt+F4 ended the program in the middle of a pass";
    EXPECT_EQ(visibleWindows(), std::vector<std::string>{window}) << "the window went";
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3"})));
    heldAtT3.release();

    expectExitZero();
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"})));
}

TEST_F(AltF4DuringAPassTest, AnAltF4AskedForAgainEndsTheProgramAtOnce) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startPassHeldAtT3();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(g_xvfb->run("xdotool key alt+F4").status, 0);
    // Longer than closes that are one close may be apart.
    std::this_thread::sleep_for(2s);
    ASSERT_FALSE(program.ended()) << "the first Alt+F4 did not wait for the pass";
    ASSERT_EQ(g_xvfb->run("xdotool key alt+F4").status, 0);
    // Far less than the statement's wait: the lock is held and the lock wait is 120 s.
    expectExitZero(15s);

    heldAtT3.release();
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3"})));
}

// On Windows a held key's repeats carry the previous-state bit, and may come a second or more
// after the press (the keyboard's longest repeat delay): they are the first Alt+F4 still, not
// one asked for again.
TEST_F(AltF4DuringAPassTest, RepeatsMarkedAsSuchAreOneCloseHoweverLateTheyCome) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startPassHeldAtT3();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_FALSE(HasFailure());

    const ProbeOutput held = probe("alt-f4 1500 5");
    ASSERT_EQ(held.status, 0) << held;
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(program.ended()) << "the repeats ended the program in the middle of a pass";
    heldAtT3.release();

    expectExitZero();
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"})));
}

// A close while the error box is up waits for the box. Only another program's WM_CLOSE can
// come then: the box disables its owner, and a disabled window's frame closes nothing (wine
// drops the window manager's close to it, as Windows greys the button out).
TEST_F(WindowsProgramTest, ACloseDuringTheErrorBoxClosesTheWindowOnceTheBoxIsGone) {
    createTables({"a", "b"});
    server.stop();
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    const ProbeOutput box = probe("box --keep");
    ASSERT_EQ(box.status, 0) << box;

    ASSERT_EQ(probe("close").status, 0);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(program.ended()) << "the close did not wait for the box";
    EXPECT_EQ(probe("box --keep").status, 0) << "the box went with the close";

    EXPECT_EQ(probe("box")["pressed"], "OK") << "the box did not close with OK";
    expectExitZero(30s);
}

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

// The session's end as Windows brings it: first the question (WM_QUERYENDSESSION) to every
// program, then, once the user ends the session anyway, WM_ENDSESSION(TRUE). During a pass
// the question is refused, as a close during a pass waits; idle, it is agreed.
TEST_F(HeldTest, ALogOffDuringAHeldPassIsRefusedThePassGoesOnAndIdleItIsAgreed) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    const ProbeOutput before = probe("query-end-session");
    ASSERT_EQ(before.status, 0) << before;
    EXPECT_EQ(before["answer"], "1") << "refused before any press";

    ASSERT_TRUE(click(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));
    const ProbeOutput during = probe("query-end-session");
    ASSERT_EQ(during.status, 0) << during;
    EXPECT_EQ(during["answer"], "0") << "agreed to end the session during the pass";
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(program.ended());
    heldAtT3.release();

    const Statements expected = listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    // The question is no close: the window stays, and now agrees.
    const ProbeOutput after = probe("query-end-session");
    ASSERT_EQ(after.status, 0) << after;
    EXPECT_EQ(after["answer"], "1") << "refused after the pass";
    EXPECT_FALSE(program.ended());
    EXPECT_EQ(visibleWindows(), std::vector<std::string>{window});

    requestClose(*g_xvfb, window);
    expectExitZero();
    EXPECT_EQ(sent(), expected);
}

// The calls that hold the session's end up and keep the system awake, as wine logs them (it
// keeps neither: its stubs say what they were asked), in the order the program made them.
std::vector<std::string> keepAwakeCalls(const std::string &log) {
    std::vector<std::string> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (const auto at = line.find("ShutdownBlockReason"); at != std::string::npos)
            calls.push_back(line.substr(at, line.find(" (", at) - at) +
                            (line.find("Otimizando tabelas\\2026") != std::string::npos
                                 ? " \"Otimizando tabelas…\""
                                 : ""));
        else if (const auto state = line.find("NtSetThreadExecutionState (");
                 state != std::string::npos)
            calls.push_back("SetThreadExecutionState " + line.substr(state + 27, 10));
    }
    return calls;
}

// During a pass the session's end waits, with the reason Windows shows, and the system does
// not sleep; both end with the pass.
TEST_F(HeldTest, APassHoldsTheSessionsEndWithItsReasonAndKeepsTheSystemAwakeUntilItEnds) {
    TableLock heldAtT3(server, "vendra.`t3`");
    std::string log =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
    const std::string window =
        startProgram(g_buildDir / "quarvel-tables.exe", {"WINEDEBUG=fixme+graphics,warn+ntdll"});
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    EXPECT_EQ(keepAwakeCalls(log), std::vector<std::string>{}) << "before any press; see " << log;
    ASSERT_TRUE(click(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));
    EXPECT_EQ(keepAwakeCalls(log),
              (std::vector<std::string>{"ShutdownBlockReasonCreate \"Otimizando tabelas…\"",
                                        "SetThreadExecutionState 0x80000001"}))
        << "during the pass; see " << log;
    heldAtT3.release();
    const Statements expected = listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    EXPECT_EQ(probe("ping 1").status, 0);
    EXPECT_EQ(keepAwakeCalls(log),
              (std::vector<std::string>{"ShutdownBlockReasonCreate \"Otimizando tabelas…\"",
                                        "SetThreadExecutionState 0x80000001",
                                        "SetThreadExecutionState 0x80000000",
                                        "ShutdownBlockReasonDestroy"}))
        << "after the pass; see " << log;
    requestClose(*g_xvfb, window);
    expectExitZero();
}

struct SessionEndCase {
    const char *label;
    bool duringThePass;
};

void PrintTo(const SessionEndCase &row, std::ostream *out) {
    *out << row.label;
}

class SessionEndTest : public HeldTest, public ::testing::WithParamInterface<SessionEndCase> {};

// A forced end during a pass is a second close: the program ends at once, and the held
// table's statement is the last the server got. Idle, the window closes as for a close.
TEST_P(SessionEndTest, AForcedEndOfTheSessionEndsTheProgramWithZero) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    if (GetParam().duringThePass) {
        ASSERT_TRUE(click(window));
        ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));
    }
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(probe("end-session").status, 0);
    // Far less than the statement's wait: the lock is held and the lock wait is 120 s.
    expectExitZero(15s);
    std::printf("from WM_ENDSESSION to the exit: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - asked)
                                           .count()));
    heldAtT3.release();
    if (!GetParam().duringThePass) {
        EXPECT_EQ(server.clientConnects(), 0);
        return;
    }
    EXPECT_EQ(server.query("CHECK TABLE vendra.t3").back().back(), "OK");
    const std::vector<std::string> commands = programCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "Query OPTIMIZE TABLE `t3`") << "something came after it";
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3"})));
}

INSTANTIATE_TEST_SUITE_P(Session, SessionEndTest,
                         ::testing::Values(SessionEndCase{"during_a_pass", true},
                                           SessionEndCase{"idle", false}),
                         [](const auto &row) { return std::string(row.param.label); });

// The CPU time (user and system) the process `pid` has used so far; every thread counts.
std::chrono::milliseconds cpuTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the command's name, which may hold spaces, in parentheses: fields 14 and 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::stoll(field);
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// WM_QUIT, as any program may post it, during a pass: a close held until the pass is done.
// The window goes on answering meanwhile, and the wait sleeps instead of spinning on the
// quit it would otherwise never take.
TEST_F(HeldTest, AQuitPostedDuringAHeldPassIsHeldTheWindowAnswersAndTheProgramEndsAfterIt) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));

    ASSERT_EQ(probe("quit").status, 0);
    std::this_thread::sleep_for(300ms);
    const auto cpuBefore = cpuTime(program.pid());
    const auto heldFrom = std::chrono::steady_clock::now();
    const ProbeOutput pinged = probe("ping 50");
    std::this_thread::sleep_for(1s);
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - heldFrom);
    const auto used = cpuTime(program.pid()) - cpuBefore;
    std::printf("CPU time over %lld ms of a held statement after WM_QUIT: %lld ms\n",
                static_cast<long long>(held.count()), static_cast<long long>(used.count()));
    // A spinning wait uses a whole core; a sleeping one, the probe's answers and little else.
    EXPECT_LT(used.count(), held.count() / 4);
    ASSERT_EQ(pinged.status, 0) << pinged;
    EXPECT_LT(std::stod(pinged["longest-ms"].value_or("1e9")), kAnsweredMs) << pinged;
    EXPECT_EQ(pinged["unanswered"], "0") << pinged;
    EXPECT_FALSE(program.ended()) << "the quit ended the pass";
    heldAtT3.release();

    // Ends by itself once the pass is over, every table done.
    expectExitZero();
    EXPECT_EQ(sent(), listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"})));
}

// A reader inside the program's process (as screen readers run) that asks the gauge's object
// for the window behind it, then back for IAccessible, must find the gauge again, not the
// system's plain client object. COM's proxies keep an object's identity for a reader in
// another process, so the probe makes a gauge of the program's own code in its own process.
TEST(WindowsGaugeObject, IsOneObjectThroughItsIOleWindow) {
    const ProbeOutput read = probe("own-gauge");
    ASSERT_EQ(read.status, 0) << read;
    EXPECT_EQ(read["straight"], "role progress bar") << read;
    EXPECT_EQ(read["olewindow"], "window gauge") << read;
    EXPECT_EQ(read.all("through-olewindow"),
              (std::vector<std::string>{"role progress bar", "value 25%", "same-object yes"}))
        << read;
}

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
// A server that accepts and then says nothing (stopped): the connect gives up after its
// timeout, and the box says so with the number a Windows user knows for a timed-out socket.
TEST_F(WindowsProgramTest, AConnectThatTimesOutSaysWinsocksTimeoutNumber) {
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    server.pause();
    ASSERT_TRUE(click(window));
    // The connect's timeout is 10 s.
    const ProbeOutput box = probe("--wait=40 box --keep");
    server.resume();
    ASSERT_EQ(box.status, 0) << box;
    EXPECT_EQ(box.all("text"),
              std::vector<std::string>{"Lost connection to server at 'handshake: reading "
                                       "initial communication packet', system error: 10060."})
        << box;
    EXPECT_EQ(probe("box")["pressed"], "OK") << "the box did not close with OK";
    requestClose(*g_xvfb, window);
    expectExitZero();
}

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

// Option files in the places other users of the PC may write to: beside a portable copy of the
// program (a folder such as C:\Tools that every user may write), in a shared %MARIADB_HOME%,
// and in a folder that the user's own file includes. Each plants an init-command, which would
// run as the database's root: a file of the user's own there is read (the general log shows
// the init-command), one that another user owns (`chown nobody`: wine names it ANONYMOUS
// LOGON's) is passed over, though its mode lets no one else write it.
enum class SharedPlace { ProgramFolder, MariadbHome, IncludedFolder };

struct OwnerCase {
    const char *label;
    SharedPlace place;
    bool anotherUsers; // the planted file belongs to another user
};

void PrintTo(const OwnerCase &row, std::ostream *out) {
    *out << row.label;
}

class OptionFileOwnerTest : public WindowsProgramTest,
                            public ::testing::WithParamInterface<OwnerCase> {
protected:
    void TearDown() override {
        WindowsProgramTest::TearDown();
        std::error_code ignored;
        fs::remove_all(g_prefix->driveC() / "Tools", ignored);
    }
};

TEST_P(OptionFileOwnerTest, AnotherUsersFileIsPassedOverAndTheUsersOwnIsRead) {
    const OwnerCase &row = GetParam();
    createTables({"a"});
    const fs::path shared = g_prefix->driveC() / "Tools";
    fs::create_directories(shared / "conf.d");
    fs::path exe = g_buildDir / "quarvel-tables.exe";
    std::vector<std::string> environment;
    fs::path planted;
    switch (row.place) {
    case SharedPlace::ProgramFolder:
        fs::copy_file(exe, shared / "quarvel-tables.exe");
        exe = shared / "quarvel-tables.exe";
        planted = shared / "my.ini";
        break;
    case SharedPlace::MariadbHome:
        environment.push_back("MARIADB_HOME=C:\\Tools");
        planted = shared / "my.cnf";
        break;
    case SharedPlace::IncludedFolder:
        writeOptionFile("!includedir C:/Tools/conf.d\n");
        planted = shared / "conf.d" / "shared.cnf";
        break;
    }
    const std::string plantedCommand = std::string("SELECT 'planted ") + row.label + "'";
    std::ofstream(planted) << "[client]\ninit-command=" << plantedCommand << "\n";
    fs::permissions(planted, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
    if (row.anotherUsers) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(planted.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            GTEST_SKIP() << "giving a file to another user (chown nobody) needs root";
    }

    const std::string window = startProgram(exe, environment);
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    Statements expected = listingThen(optimizeStatements({"a"}));
    if (!row.anotherUsers)
        expected.insert(expected.begin(), plantedCommand);
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
    // Nothing came later either.
    EXPECT_EQ(sent(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Places, OptionFileOwnerTest,
    ::testing::Values(OwnerCase{"program_folder_users_own", SharedPlace::ProgramFolder, false},
                      OwnerCase{"program_folder_another_users", SharedPlace::ProgramFolder, true},
                      OwnerCase{"mariadb_home_users_own", SharedPlace::MariadbHome, false},
                      OwnerCase{"mariadb_home_another_users", SharedPlace::MariadbHome, true},
                      OwnerCase{"included_folder_users_own", SharedPlace::IncludedFolder, false},
                      OwnerCase{"included_folder_another_users", SharedPlace::IncludedFolder,
                                true}),
    [](const auto &row) { return std::string(row.param.label); });

// Names outside ASCII in option files (UTF-8, as every file here is written): the password
// stands only in a file reached through such a name, so a pass that logs in found it.
struct NonAsciiCase {
    const char *label;
    std::string directive; // the line of the user's own file
    std::string file;      // where the password is, relative to C:
};

void PrintTo(const NonAsciiCase &row, std::ostream *out) {
    *out << row.label;
}

class NonAsciiNameTest : public WindowsProgramTest,
                         public ::testing::WithParamInterface<NonAsciiCase> {
protected:
    void TearDown() override {
        WindowsProgramTest::TearDown();
        std::error_code ignored;
        fs::remove_all(g_prefix->driveC() / kFolder, ignored);
        fs::remove_all(g_prefix->driveC() / "quarvel-conf", ignored);
    }

public:
    static constexpr const char *kFolder =
        "T\xC3\xABst \xE6\x97\xA5\xE6\x9C\xAC \xD0\xA2\xD0\xB5\xD1\x81\xD1\x82";
};

TEST_P(NonAsciiNameTest, ThePasswordIsReadThroughTheName) {
    const NonAsciiCase &row = GetParam();
    createTables({"a", "b"});
    const fs::path own = g_prefix->roamingAppData() / "Quarvel Tables" / "my.ini";
    std::ofstream(own) << "[client]\n" << row.directive << "\n";
    const fs::path file = g_prefix->driveC() / row.file;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[client]\npassword=" << server.password() << "\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    // wine takes the Linux file names as UTF-8 in a UTF-8 locale.
    const std::string window = startProgram(g_buildDir / "quarvel-tables.exe", {"LC_ALL=C.UTF-8"});
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    const Statements expected = listingThen(optimizeStatements({"a", "b"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected)
        << "no login: the password file was not found";
    requestClose(*g_xvfb, window);
    expectExitZero();
}

INSTANTIATE_TEST_SUITE_P(
    Names, NonAsciiNameTest,
    ::testing::Values(
        NonAsciiCase{"include", "!include C:/" + std::string(NonAsciiNameTest::kFolder) + "/a.cnf",
                     std::string(NonAsciiNameTest::kFolder) + "/a.cnf"},
        NonAsciiCase{"includedir", "!includedir C:\\" + std::string(NonAsciiNameTest::kFolder),
                     std::string(NonAsciiNameTest::kFolder) + "/senha.cnf"},
        NonAsciiCase{"included_cnf_name", "!includedir C:/quarvel-conf",
                     "quarvel-conf/senha " + std::string(NonAsciiNameTest::kFolder) + ".cnf"}),
    [](const auto &row) { return std::string(row.param.label); });

// The authority's certificate in a folder named outside ASCII: `ssl-ca` goes to the client
// library in UTF-8, as written, and the login over TLS goes through.
class TlsNonAsciiFolderTest : public TlsLoginTest {
protected:
    void SetUp() override {
        TlsLoginTest::SetUp();
        const fs::path folder = g_prefix->driveC() / NonAsciiNameTest::kFolder;
        fs::create_directories(folder);
        fs::copy_file(g_prefix->driveC() / "quarvel-tls" / "ca.pem", folder / "ca.pem",
                      fs::copy_options::overwrite_existing);
        writeOptionFile("ssl-ca=C:/" + std::string(NonAsciiNameTest::kFolder) +
                        "/ca.pem\nssl-verify-server-cert\n");
    }
    void TearDown() override {
        TlsLoginTest::TearDown();
        std::error_code ignored;
        fs::remove_all(g_prefix->driveC() / NonAsciiNameTest::kFolder, ignored);
    }
};

TEST_P(TlsNonAsciiFolderTest, APassGoesOverTlsWithTheAuthorityInAFolderNamedOutsideAscii) {
    createTables({"a"});
    const std::string window = startProgram(g_buildDir / "quarvel-tables.exe", {"LC_ALL=C.UTF-8"});
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    const Statements expected = listingThen(optimizeStatements({"a"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
}

INSTANTIATE_TEST_SUITE_P(Authorities, TlsNonAsciiFolderTest,
                         ::testing::Values(TlsCase{"servers_own_authority", true, ""}),
                         [](const auto &row) { return std::string(row.param.label); });

// What the accessible tree tells of `part` ("window", "button", "gauge"): the rest of its
// `name` line ("role", "name", "value", "state"); "(missing)" when the probe gave none.
std::string treeField(const ProbeOutput &tree, const std::string &part, const std::string &name) {
    for (const std::string &rest : tree.all(part))
        if (rest.rfind(name + " ", 0) == 0)
            return rest.substr(name.size() + 1);
    return "(missing)";
}

bool hasState(const ProbeOutput &tree, const std::string &part, const std::string &state) {
    const std::string states = "," + treeField(tree, part, "state") + ",";
    return states.find("," + state + ",") != std::string::npos;
}

// A probe run beside the test (one that watches), its output in `file`.
class BackgroundProbe {
public:
    BackgroundProbe(const std::vector<std::string> &arguments, fs::path file)
        : m_file(std::move(file)) {
        std::vector<std::string> argv = {ChildProcess::findProgram({"wine"}),
                                         (g_buildDir / "quarvel-probe.exe").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const int out = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ChildProcess::Options options;
        options.output = out;
        m_child = ChildProcess(argv, g_prefix->environment(g_xvfb->display()), options);
        if (out >= 0)
            ::close(out);
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(m_file);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Waits up to `limit` for `line` among its output.
    bool awaitLine(const std::string &line, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!has(lines(), line) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        return has(lines(), line);
    }
    // How many of its lines start with `word`.
    std::size_t count(const std::string &word) const {
        const std::vector<std::string> all = lines();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(),
                          [&](const auto &line) { return line.rfind(word + " ", 0) == 0; }));
    }

private:
    fs::path m_file;
    ChildProcess m_child;
};

// The tree through MSAA (AccessibleObjectFromWindow from the probe, another process, as a
// screen reader reads it) before a press, while OPTIMIZE of t3 is held (two of five tables
// done: 40%), and after the pass; and the gauge's announcements meanwhile.
TEST_F(HeldTest, ScreenReadersReadTheTreeAndABusyGaugeOnlyDuringThePass) {
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";

    const ProbeOutput before = probe("tree");
    ASSERT_EQ(before.status, 0) << before;
    EXPECT_EQ(treeField(before, "window", "name"), "Quarvel Tables") << before;
    EXPECT_EQ(treeField(before, "button", "name"), "Consertar") << before;
    // Windows answers a push button for a BUTTON; wine 8's accessibility library knows no
    // "Button" class and answers a plain client object.
    const std::string buttonRole = treeField(before, "button", "role");
    EXPECT_TRUE(buttonRole == "pushbutton" || buttonRole == "client") << before;
    EXPECT_EQ(treeField(before, "gauge", "role"), "progressbar") << before;
    EXPECT_EQ(treeField(before, "gauge", "name"), "Progresso") << before;
    EXPECT_EQ(treeField(before, "gauge", "value"), "0%") << before;
    EXPECT_TRUE(hasState(before, "gauge", "readonly")) << before;
    EXPECT_FALSE(hasState(before, "gauge", "busy")) << before;
    EXPECT_FALSE(hasState(before, "gauge", "focusable")) << before;

    BackgroundProbe events({"events", "180"}, "windows-gauge-events.txt");
    ASSERT_TRUE(events.awaitLine("watching", 30s));
    ASSERT_TRUE(click(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));
    const ProbeOutput during = probe("tree");
    ASSERT_EQ(during.status, 0) << during;
    EXPECT_EQ(treeField(during, "gauge", "value"), "40%") << during;
    EXPECT_TRUE(hasState(during, "gauge", "busy")) << during;
    EXPECT_TRUE(hasState(during, "gauge", "readonly")) << during;
    EXPECT_EQ(treeField(during, "window", "name"), "Quarvel Tables") << during;
    EXPECT_EQ(treeField(during, "button", "name"), "Consertar") << during;
    heldAtT3.release();

    const Statements expected = listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    // The last statement shows in the server's log as it starts: the pass ends a moment later.
    ProbeOutput after;
    for (int attempt = 0; attempt < 50; ++attempt) {
        after = probe("tree");
        if (!hasState(after, "gauge", "busy"))
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(treeField(after, "gauge", "value"), "100%") << after;
    EXPECT_FALSE(hasState(after, "gauge", "busy")) << after;
    EXPECT_TRUE(hasState(after, "gauge", "readonly")) << after;

    // One announcement per shown percentage (20, 40, 60, 80, 100), one as the gauge turns busy
    // and one as it stops. Events come late, and the values are read as each one arrives.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((events.count("valuechange") < 5 || events.count("statechange") < 2) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(events.count("valuechange"), 5u) << "see windows-gauge-events.txt";
    EXPECT_EQ(events.count("statechange"), 2u) << "see windows-gauge-events.txt";

    requestClose(*g_xvfb, window);
    expectExitZero();
}

// What wine's ITaskbarList3 logs (WINEDEBUG=fixme+explorerframe): only the first
// SetProgressState and the first SetProgressValue of a process, each once, values in hex.
std::vector<std::string> taskbarCalls(const std::string &log) {
    std::vector<std::string> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find("taskbar_list_"); at != std::string::npos) {
            std::string call = line.substr(at + 13);
            // Without the object's and the window's addresses.
            const auto name = call.substr(0, call.find(' '));
            if (const auto flags = call.find("flags "); flags != std::string::npos)
                calls.push_back(name + " " + call.substr(flags, call.find(' ', flags + 6) - flags));
            else if (const auto done = call.find("ullCompleted "); done != std::string::npos)
                calls.push_back(name + " " + call.substr(done, call.find(" stub") - done));
            else
                calls.push_back(name);
        }
    return calls;
}

struct TaskbarCase {
    const char *label;
    bool buttonMade;    // the probe sends TaskbarButtonCreated, as a taskbar does
    bool duringThePass; // ... while OPTIMIZE of t3 is held, else before the press
    std::vector<std::string> logged;
};

void PrintTo(const TaskbarCase &row, std::ostream *out) {
    *out << row.label;
}

class TaskbarTest : public HeldTest, public ::testing::WithParamInterface<TaskbarCase> {};

// wine's own taskbar never sends TaskbarButtonCreated, so the probe sends it as Windows'
// taskbar does; what follows is the program's own path. Only the first call of each kind
// shows: the later values and the end's TBPF_NOPROGRESS only a real Windows can show.
TEST_P(TaskbarTest, TheButtonShowsThePassOnlyOnceTheTaskbarMadeIt) {
    const TaskbarCase &row = GetParam();
    std::optional<TableLock> heldAtT3;
    if (row.duringThePass)
        heldAtT3.emplace(server, "vendra.`t3`");
    std::string log =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
    std::replace(log.begin(), log.end(), '/', '_');
    const std::string window =
        startProgram(g_buildDir / "quarvel-tables.exe", {"WINEDEBUG=fixme+explorerframe"});
    ASSERT_FALSE(window.empty()) << "the window did not appear";

    if (row.buttonMade && !row.duringThePass) {
        ASSERT_EQ(probe("taskbar-button").status, 0);
    }
    ASSERT_TRUE(click(window));
    if (row.duringThePass) {
        ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));
        ASSERT_EQ(probe("taskbar-button").status, 0);
        heldAtT3->release();
    }
    const Statements expected = listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
    EXPECT_EQ(taskbarCalls(log), row.logged) << "see " << log;
}

INSTANTIATE_TEST_SUITE_P(
    Taskbar, TaskbarTest,
    ::testing::Values(
        TaskbarCase{"NoButtonYet", false, false, {}},
        // TBPF_NORMAL is 2; 0 of 0x64 is the gauge's 0% at the start.
        TaskbarCase{"ButtonBeforeThePress",
                    true,
                    false,
                    {"SetProgressState flags 2", "SetProgressValue ullCompleted 0, ullTotal 64"}},
        // Made while the pass runs: the button shows it at once, at the gauge's 40% (0x28).
        TaskbarCase{"ButtonDuringThePass",
                    true,
                    true,
                    {"SetProgressState flags 2", "SetProgressValue ullCompleted 28, ullTotal 64"}}),
    [](const ::testing::TestParamInfo<TaskbarCase> &row) { return std::string(row.param.label); });

// A wine prefix of a test's own, for what changes the whole session (colours, dpi, the
// installer's traces), in place of the shared one while it lasts.
class OwnPrefix {
public:
    OwnPrefix()
        : m_shared(std::exchange(g_prefix, &m_prefix)) {}
    ~OwnPrefix() {
        m_prefix.endSession();
        g_prefix = m_shared;
    }
    OwnPrefix(const OwnPrefix &) = delete;
    OwnPrefix &operator=(const OwnPrefix &) = delete;

    // Sets values (name, type as reg.exe names it, data) of a key under HKEY_CURRENT_USER;
    // the next session reads them.
    bool setUserValues(const std::string &key,
                       const std::vector<std::array<std::string, 3>> &values) const {
        std::string command = "true";
        for (const auto &[name, type, data] : values)
            command += " && " + m_prefix.shellWine() + " reg add " + shellQuoted("HKCU\\" + key) +
                       " /v " + shellQuoted(name) + " /t " + type + " /d " + shellQuoted(data) +
                       " /f";
        const int status = g_xvfb->run(command).status;
        m_prefix.endSession();
        return status == 0;
    }

private:
    WinePrefix m_prefix;
    const WinePrefix *m_shared;
};

bool near(QRgb pixel, QRgb expected) {
    return std::abs(qRed(pixel) - qRed(expected)) < 24 &&
           std::abs(qGreen(pixel) - qGreen(expected)) < 24 &&
           std::abs(qBlue(pixel) - qBlue(expected)) < 24;
}

// The colours of the gauge (the bottom `gaugeHeight` pixels of the client area `box`) at a
// share below one half, away from the centred text.
struct GaugeColours {
    QRgb frame, done, undone;
    int textPixels; // in the bar's middle, unlike the undone part there
};

GaugeColours gaugeColours(const QImage &shot, const Box &box, int gaugeHeight) {
    const int top = box.y + box.height - gaugeHeight;
    const int middleRow = top + gaugeHeight / 2;
    GaugeColours colours{shot.pixel(box.x + box.width / 2, box.y + box.height - 1),
                         shot.pixel(box.x + 10, middleRow),
                         shot.pixel(box.x + box.width - 10, middleRow), 0};
    for (int row = top + 2; row < top + gaugeHeight - 2; ++row)
        for (int column = box.x + box.width / 2 - 30; column < box.x + box.width / 2 + 30; ++column)
            colours.textPixels += near(shot.pixel(column, row), colours.undone) ? 0 : 1;
    return colours;
}

// wine 8 keeps no high-contrast setting (SPI_SETHIGHCONTRAST is refused and
// SPI_GETHIGHCONTRAST always says off), so under wine this shows the scheme's colours on the
// window and the design's black on white on the gauge; on a Windows that turns the theme on,
// the same test checks the gauge takes the scheme's colours.
TEST_F(HeldTest, AHighContrastSchemeGivesTheWindowItsColoursAndKeepsThePercentageReadable) {
    const OwnPrefix own;
    // The colours of Windows' "High Contrast Black".
    ASSERT_TRUE(
        own.setUserValues("Control Panel\\Colors", {{"Window", "REG_SZ", "0 0 0"},
                                                    {"WindowText", "REG_SZ", "255 255 255"},
                                                    {"Hilight", "REG_SZ", "26 235 255"},
                                                    {"HilightText", "REG_SZ", "0 0 0"},
                                                    {"ButtonFace", "REG_SZ", "0 0 0"},
                                                    {"ButtonText", "REG_SZ", "255 255 255"}}));
    writeOptionFile("init-command=" + kLongerLockWait + "\n");
    TableLock heldAtT3(server, "vendra.`t3`");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    const ProbeOutput contrast = probe("high-contrast on");
    const bool highContrast = contrast.status == 0 && contrast["highcontrast"] == "on";
    ASSERT_TRUE(click(window));
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `t3`", 60s));
    const std::optional<Box> box = screenBox(window);
    ASSERT_TRUE(box);
    GaugeColours colours{};
    for (int attempt = 0; attempt < 50; ++attempt) {
        colours = gaugeColours(screenshot(*g_xvfb, "windows-high-contrast.png"), *box, 21);
        if (!near(colours.done, colours.undone))
            break;
        std::this_thread::sleep_for(100ms);
    }
    heldAtT3.release();
    // The window's face is the scheme's, away from the button and the gauge.
    const QImage shot(QString::fromStdString("windows-high-contrast.png"));
    EXPECT_TRUE(near(shot.pixel(box->x + 300, box->y + 20), qRgb(0, 0, 0)))
        << "see windows-high-contrast.png";
    if (highContrast) {
        EXPECT_TRUE(near(colours.frame, qRgb(255, 255, 255)));
        EXPECT_TRUE(near(colours.undone, qRgb(0, 0, 0)));
        EXPECT_TRUE(near(colours.done, qRgb(26, 235, 255)));
    } else {
        EXPECT_TRUE(near(colours.frame, qRgb(0, 0, 0))) << "see windows-high-contrast.png";
        EXPECT_TRUE(near(colours.undone, qRgb(255, 255, 255))) << "see windows-high-contrast.png";
        EXPECT_TRUE(near(colours.done, qRgb(0, 0, 0))) << "see windows-high-contrast.png";
    }
    EXPECT_GT(colours.textPixels, 20) << "no percentage; see windows-high-contrast.png";
    const Statements expected = listingThen(optimizeStatements({"t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
}

// wine's LogPixels stands for the monitor's density: at 144 dpi everything is half as big
// again (rounded as MulDiv rounds), the font with it.
TEST_F(WindowsProgramTest, At144DpiTheClientAreaIs870By99AndTheChildrenScale) {
    const OwnPrefix own;
    ASSERT_TRUE(own.setUserValues("Control Panel\\Desktop", {{"LogPixels", "REG_DWORD", "144"}}));
    writeOptionFile("");
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    const ProbeOutput shown = probe("window");
    ASSERT_EQ(shown.status, 0) << shown;
    EXPECT_EQ(shown["dpi"], "144");
    const std::vector<std::string> client = words(shown["client"].value_or(""));
    ASSERT_EQ(client.size(), 4u) << shown;
    EXPECT_EQ(client[2] + "x" + client[3], "870x99") << shown;
    const std::vector<std::string> controls = shown.all("control");
    EXPECT_TRUE(has(controls, "100 rect 12 12 113 38")) << shown;
    EXPECT_TRUE(has(controls, "101 rect 0 67 870 32")) << shown;

    const std::optional<Box> box = screenBox(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width, 870);
    EXPECT_EQ(box->height, 99);
    // The percentage's glyphs fill about half the bar's height at either density.
    const QImage shot = screenshot(*g_xvfb, "windows-144dpi.png");
    int top = box->height, bottom = -1;
    for (int row = box->y + box->height - 32 + 2; row < box->y + box->height - 2; ++row)
        for (int column = box->x + box->width / 2 - 30; column < box->x + box->width / 2 + 30;
             ++column)
            if (qGray(shot.pixel(column, row)) < 128) {
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
    EXPECT_GE(bottom - top + 1, 13) << "the percentage did not grow; see windows-144dpi.png";
    requestClose(*g_xvfb, window);
    expectExitZero();
}

// A folder of compiled locales (LOCPATH) with those the installer tests start wine in, made
// once: a fresh machine has only C and POSIX.
const fs::path &localePath() {
    static const ProgramHome home("quarvel-locales");
    static const bool made = [] {
        bool ok = true;
        for (const char *name : {"pt_BR", "pt_PT", "de_DE"})
            ok = ChildProcess::runToEnd({ChildProcess::findProgram({"localedef"}), "-i", name, "-f",
                                         "UTF-8",
                                         (home.path() / (std::string(name) + ".UTF-8")).string()},
                                        (home.path() / "localedef.log").string()) == 0 &&
                 ok;
        return ok;
    }();
    if (!made)
        throw std::runtime_error("localedef failed (package locales); see " +
                                 (home.path() / "localedef.log").string());
    return home.path();
}

std::vector<std::string> inLocale(const std::string &locale) {
    return {"LANG=" + locale + ".UTF-8", "LC_ALL=" + locale + ".UTF-8",
            "LOCPATH=" + localePath().string()};
}

fs::path installerFile() {
    for (const auto &entry : fs::directory_iterator(g_buildDir))
        if (entry.path().filename().string().ends_with("-setup.exe"))
            return entry.path();
    return {};
}

struct InstallerLanguageCase {
    const char *label;
    const char *locale;
    const char *caption; // of the installer's first page (NSIS's Portuguese adds a space)
};

void PrintTo(const InstallerLanguageCase &row, std::ostream *out) {
    *out << row.label;
}

class InstallerLanguageTest : public WindowsProgramTest,
                              public ::testing::WithParamInterface<InstallerLanguageCase> {};

TEST_P(InstallerLanguageTest, TheInstallerSpeaksTheSystemsLanguageOrEnglish) {
    const InstallerLanguageCase &row = GetParam();
    const fs::path setup = installerFile();
    ASSERT_FALSE(setup.empty()) << "no *-setup.exe in " << g_buildDir;
    ChildProcess installer({ChildProcess::findProgram({"wine"}), setup.string()},
                           g_prefix->environment(g_xvfb->display(), inLocale(row.locale)));
    const std::vector<std::string> shown =
        g_xvfb
            ->run("timeout 60 xdotool search --sync --onlyvisible --name " +
                  shellQuoted("^" + std::string(row.caption) + " ?$"))
            .lines();
    EXPECT_EQ(shown.size(), 1u) << "no installer window captioned " << row.caption;
    if (!shown.empty()) {
        screenshot(*g_xvfb, std::string("windows-installer-") + row.label + ".png");
        // Closed on its first page, the installer leaves without asking.
        requestClose(*g_xvfb, shown.front());
    }
    const std::optional<int> status = installer.waitFor(60s);
    EXPECT_TRUE(status) << "the installer did not end when closed";
}

INSTANTIATE_TEST_SUITE_P(
    Languages, InstallerLanguageTest,
    ::testing::Values(InstallerLanguageCase{"Brazil", "pt_BR", "Instalação do Quarvel Tables"},
                      InstallerLanguageCase{"Portugal", "pt_PT", "Instalação de Quarvel Tables"},
                      InstallerLanguageCase{"GermanyFallsBackToEnglish", "de_DE",
                                            "Quarvel Tables Setup"}),
    [](const ::testing::TestParamInfo<InstallerLanguageCase> &row) {
        return std::string(row.param.label);
    });

// Makes wine tell Windows 10 of build `build`, as it does from the registry's CurrentVersion
// key once no version is set for it (the prefix's is Windows 10 version 1903); the next
// session reads it.
bool tellWindows10Build(const WinePrefix &prefix, const std::string &build) {
    const std::string wine = prefix.shellWine();
    const std::string key = shellQuoted("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion");
    std::string command = wine + " reg delete 'HKCU\\Software\\Wine' /v Version /f";
    for (const auto &[name, data] :
         {std::pair{"CurrentVersion", std::string("10.0")}, std::pair{"CurrentBuildNumber", build},
          std::pair{"CurrentBuild", build}})
        command +=
            " && " + wine + " reg add " + key + " /v " + name + " /t REG_SZ /d " + data + " /f";
    const int status = g_xvfb->run(command).status;
    prefix.endSession();
    return status == 0;
}

// Before version 1903 Windows takes no UTF-8 code page from the program's manifest, which the
// client library's own file opening needs for names outside ASCII: the installer stops there
// with a box in the system's language (its text as wine's `win` channel logs it, `\00e3`
// for ã) and installs nothing, silently too.
struct OldWindowsCase {
    const char *label;
    const char *locale;
    const char *caption; // of the installer's box
    const char *text;
};

void PrintTo(const OldWindowsCase &row, std::ostream *out) {
    *out << row.label;
}

class OldWindowsInstallerTest : public WindowsProgramTest,
                                public ::testing::WithParamInterface<OldWindowsCase> {};

TEST_P(OldWindowsInstallerTest, TheInstallerStopsOnWindows10Before1903AndSaysWhy) {
    const OldWindowsCase &row = GetParam();
    const OwnPrefix own;
    ASSERT_TRUE(tellWindows10Build(*g_prefix, "17763")) << "could not set wine's version";
    const fs::path setup = installerFile();
    ASSERT_FALSE(setup.empty()) << "no *-setup.exe in " << g_buildDir;
    const std::string wine = ChildProcess::findProgram({"wine"});
    std::vector<std::string> settings = inLocale(row.locale);
    settings.push_back("WINEDEBUG=trace+win");
    const fs::path log = g_prefix->path() / "setup.log";
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ChildProcess::Options options;
    options.output = out;
    options.error = out;
    ChildProcess installer({wine, setup.string()},
                           g_prefix->environment(g_xvfb->display(), settings), options);
    if (out >= 0)
        ::close(out);
    const std::vector<std::string> shown =
        g_xvfb
            ->run("timeout 60 xdotool search --sync --onlyvisible --name " +
                  shellQuoted("^" + std::string(row.caption) + " ?$"))
            .lines();
    EXPECT_EQ(shown.size(), 1u) << "no box captioned " << row.caption;
    if (!shown.empty())
        requestClose(*g_xvfb, shown.front());
    std::optional<int> status = installer.waitFor(60s);
    ASSERT_TRUE(status) << "the installer did not end once its box was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    std::ifstream in(log, std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("set_window_text L\"" + std::string(row.text) + "\""), std::string::npos)
        << "the box did not say " << row.text << "; see " << log;

    ChildProcess silent({wine, setup.string(), "/S"}, g_prefix->environment(g_xvfb->display()));
    status = silent.waitFor(120s);
    ASSERT_TRUE(status) << "the silent install did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_FALSE(fs::exists(g_prefix->driveC() / "Program Files" / "Quarvel Tables"));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, OldWindowsInstallerTest,
    ::testing::Values(
        OldWindowsCase{"Brazil", "pt_BR", "Instala\xC3\xA7\xC3\xA3o do Quarvel Tables",
                       "Quarvel Tables precisa do Windows 10 vers\\00e3o 1903 ou posterior."},
        OldWindowsCase{"GermanyFallsBackToEnglish", "de_DE", "Quarvel Tables Setup",
                       "Quarvel Tables needs Windows 10 version 1903 or later."}),
    [](const ::testing::TestParamInfo<OldWindowsCase> &row) {
        return std::string(row.param.label);
    });

// Every file and folder under C:\ but the temporary ones, as paths relative to it.
std::vector<std::string> filesOnDriveC() {
    std::vector<std::string> found;
    const fs::path root = g_prefix->driveC();
    for (auto entry = fs::recursive_directory_iterator(root);
         entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string relative = fs::relative(entry->path(), root).generic_string();
        if (entry->is_directory() && entry->path().filename() == "Temp") {
            entry.disable_recursion_pending();
            continue;
        }
        found.push_back(relative);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string difference(const std::vector<std::string> &from, const std::vector<std::string> &to) {
    std::vector<std::string> gone, added;
    std::set_difference(from.begin(), from.end(), to.begin(), to.end(), std::back_inserter(gone));
    std::set_difference(to.begin(), to.end(), from.begin(), from.end(), std::back_inserter(added));
    std::string out;
    for (const auto &path : gone)
        out += "  gone: " + path + "\n";
    for (const auto &path : added)
        out += "  left: " + path + "\n";
    return out;
}

// The UTF-16 (little-endian) bytes of `text`, as a shortcut stores its description.
std::string utf16(const std::u16string &text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST_F(WindowsProgramTest,
       InPortugueseTheShortcutIsDescribedAndTheUninstallerLeavesOnlyTheUsersFile) {
    const OwnPrefix own;
    const fs::path setup = installerFile();
    ASSERT_FALSE(setup.empty()) << "no *-setup.exe in " << g_buildDir;
    const std::vector<std::string> before = filesOnDriveC();
    const std::string wine = ChildProcess::findProgram({"wine"});
    const std::vector<std::string> environment =
        g_prefix->environment(g_xvfb->display(), inLocale("pt_BR"));
    ChildProcess install({wine, setup.string(), "/S"}, environment);
    const std::optional<int> status = install.waitFor(120s);
    ASSERT_TRUE(status) << "the silent install did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    const fs::path shortcut =
        g_prefix->driveC() / "ProgramData/Microsoft/Windows/Start Menu/Programs/Quarvel Tables.lnk";
    ASSERT_TRUE(fs::is_regular_file(shortcut))
        << "no shortcut \"Quarvel Tables\" in the Start menu";
    std::ifstream link(shortcut, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(link)),
                            std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find(utf16(u"Otimiza todas as tabelas do banco de dados vendra")),
              std::string::npos)
        << "the shortcut has no Portuguese description";
    EXPECT_NE(bytes.find(utf16(u"quarvel-tables.exe")), std::string::npos);

    // The user's own settings, made after the install, are not the uninstaller's to take.
    writeOptionFile("");
    const std::vector<std::string> withUsersFile = filesOnDriveC();
    const fs::path uninstaller = g_prefix->driveC() / "Program Files/Quarvel Tables/uninstall.exe";
    ASSERT_TRUE(fs::is_regular_file(uninstaller));
    ChildProcess uninstall({wine, uninstaller.string(), "/S"}, environment);
    ASSERT_TRUE(uninstall.waitFor(120s)) << "the silent uninstall did not end";
    // It hands over to a copy of itself and returns: wait for the copy's work.
    const fs::path folder = g_prefix->driveC() / "Program Files/Quarvel Tables";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline &&
           (fs::exists(folder) || !uninstallEntry().empty()))
        std::this_thread::sleep_for(250ms);
    EXPECT_TRUE(uninstallEntry().empty()) << "the Uninstall key is still there";

    std::vector<std::string> expected = before;
    for (const auto &path : withUsersFile)
        if (path.find("Quarvel Tables") != std::string::npos &&
            path.find("AppData/Roaming") != std::string::npos)
            expected.push_back(path);
    std::sort(expected.begin(), expected.end());
    ASSERT_GE(expected.size(), before.size() + 2) << "the user's option file is missing";
    const std::vector<std::string> after = filesOnDriveC();
    EXPECT_EQ(after, expected) << difference(expected, after);
}

// While a copy of the program runs, the installer and the uninstaller leave it as it is: each
// asks to close it, and leaves (exit code 2) when silent. Once it is closed, both do their work.
// The uninstaller runs in place (_?=), so that its exit code is its own rather than that of
// the copy it would hand over to; NSIS reads _?= only unquoted, hence a folder without spaces.
// The installer's only file of its own, uninstall.exe, shows whether it wrote anything.
TEST_F(WindowsProgramTest, WhileTheProgramRunsTheInstallerAndTheUninstallerLeaveItAlone) {
    const OwnPrefix own;
    const fs::path setup = installerFile();
    ASSERT_FALSE(setup.empty()) << "no *-setup.exe in " << g_buildDir;
    const std::string wine = ChildProcess::findProgram({"wine"});
    const std::vector<std::string> environment = g_prefix->environment(g_xvfb->display());
    const auto run = [&](const std::vector<std::string> &command) -> std::optional<int> {
        ChildProcess child(command, environment);
        const std::optional<int> status = child.waitFor(120s);
        if (!status || !WIFEXITED(*status))
            return std::nullopt;
        return WEXITSTATUS(*status);
    };
    const fs::path folder = g_prefix->driveC() / "QuarvelTables";
    const std::vector<std::string> install = {wine, setup.string(), "/S", "/D=C:\\QuarvelTables"};
    const std::vector<std::string> uninstallInPlace = {wine, (folder / "uninstall.exe").string(),
                                                       "/S", "_?=C:\\QuarvelTables"};

    ASSERT_EQ(run(install), 0) << "the first install failed";
    const std::string window = startProgram(folder / "quarvel-tables.exe");
    ASSERT_FALSE(window.empty()) << "the installed program showed no window";

    EXPECT_EQ(run(uninstallInPlace), 2) << "the uninstaller did not refuse";
    EXPECT_TRUE(fs::is_regular_file(folder / "quarvel-tables.exe")) << "the program was removed";
    EXPECT_FALSE(uninstallEntry().empty()) << "the Uninstall key was removed";

    fs::remove(folder / "uninstall.exe");
    EXPECT_EQ(run(install), 2) << "the installer did not refuse";
    EXPECT_FALSE(fs::exists(folder / "uninstall.exe")) << "the installer wrote its files";

    requestClose(*g_xvfb, window);
    expectExitZero();

    EXPECT_EQ(run(install), 0) << "with the program closed, the install failed";
    EXPECT_TRUE(fs::is_regular_file(folder / "uninstall.exe"));
    EXPECT_EQ(run(uninstallInPlace), 0) << "with the program closed, the uninstall failed";
    EXPECT_FALSE(fs::exists(folder / "quarvel-tables.exe"));
    EXPECT_TRUE(uninstallEntry().empty()) << "the Uninstall key is still there";
}

// A message box's buttons, as Windows numbers them (IDRETRY, IDCANCEL).
constexpr int kRetry = 4;
constexpr int kCancel = 2;

// The installer's box while the program runs, in the system's language: Retry asks again
// while the program still runs and goes on to the first page once it is closed; Cancel leaves
// (exit code 2) with nothing installed.
struct RunningBoxCase {
    const char *label;
    const char *locale;
    const char *text;     // of the box
    bool retryOnceClosed; // else Cancel
    const char *caption;  // of the installer's first page, after Retry
};

void PrintTo(const RunningBoxCase &row, std::ostream *out) {
    *out << row.label;
}

class InstallerRunningBoxTest : public WindowsProgramTest,
                                public ::testing::WithParamInterface<RunningBoxCase> {};

TEST_P(InstallerRunningBoxTest, TheInstallerAsksToCloseTheProgramInTheSystemsLanguage) {
    const RunningBoxCase &row = GetParam();
    const fs::path setup = installerFile();
    ASSERT_FALSE(setup.empty()) << "no *-setup.exe in " << g_buildDir;
    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ChildProcess installer({ChildProcess::findProgram({"wine"}), setup.string()},
                           g_prefix->environment(g_xvfb->display(), inLocale(row.locale)));

    const ProbeOutput box = probe("--wait=60 other-box");
    ASSERT_EQ(box.status, 0) << box;
    EXPECT_EQ(box["text"], row.text) << box;
    const std::vector<std::string> buttons = box.all("button");
    const auto hasButton = [&](int id) {
        return std::any_of(buttons.begin(), buttons.end(), [&](const std::string &button) {
            return button.starts_with(std::to_string(id) + " ");
        });
    };
    EXPECT_TRUE(hasButton(kRetry) && hasButton(kCancel)) << box;

    const fs::path folder = g_prefix->driveC() / "Program Files/Quarvel Tables";
    if (row.retryOnceClosed) {
        const ProbeOutput again = probe("other-box " + std::to_string(kRetry));
        EXPECT_EQ(again["text"], row.text) << "Retry with the program running: " << again;
        requestClose(*g_xvfb, window);
        expectExitZero();
        const ProbeOutput retried = probe("--wait=60 other-box " + std::to_string(kRetry));
        EXPECT_EQ(retried["pressed"], std::to_string(kRetry)) << retried;
        const std::vector<std::string> page =
            g_xvfb
                ->run("timeout 60 xdotool search --sync --onlyvisible --name " +
                      shellQuoted("^" + std::string(row.caption) + " ?$"))
                .lines();
        ASSERT_EQ(page.size(), 1u) << "no first page captioned " << row.caption;
        requestClose(*g_xvfb, page.front());
        EXPECT_TRUE(installer.waitFor(60s)) << "the installer did not end when closed";
    } else {
        EXPECT_EQ(probe("other-box " + std::to_string(kCancel))["pressed"],
                  std::to_string(kCancel));
        const std::optional<int> status = installer.waitFor(60s);
        ASSERT_TRUE(status) << "the installer did not end after Cancel";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
        requestClose(*g_xvfb, window);
        expectExitZero();
    }
    EXPECT_FALSE(fs::exists(folder / "quarvel-tables.exe")) << "the installer installed";
}

INSTANTIATE_TEST_SUITE_P(
    Languages, InstallerRunningBoxTest,
    ::testing::Values(
        RunningBoxCase{"BrazilCancels", "pt_BR",
                       "O Quarvel Tables está aberto. Feche todas as janelas dele e escolha "
                       "Repetir, ou Cancelar para deixá-lo como está.",
                       false, ""},
        RunningBoxCase{"PortugalRetriesOnceClosed", "pt_PT",
                       "O Quarvel Tables está aberto. Feche todas as janelas dele e escolha "
                       "Repetir, ou Cancelar para o deixar como está.",
                       true, "Instalação de Quarvel Tables"},
        RunningBoxCase{"GermanyGetsEnglishAndCancels", "de_DE",
                       "Quarvel Tables is running. Close every window of it and choose Retry, or "
                       "Cancel to leave it as it is.",
                       false, ""}),
    [](const ::testing::TestParamInfo<RunningBoxCase> &row) {
        return std::string(row.param.label);
    });

// The program run from a copy in a folder of its own, its current folder another, and a third
// on PATH, where a test may plant DLLs.
class ProgramCopyTest : public WindowsProgramTest {
protected:
    void SetUp() override {
        WindowsProgramTest::SetUp();
        fs::remove_all(plant());
        for (const char *folder : {"app", "cwd", "path"})
            fs::create_directories(plant() / folder);
        fs::copy_file(g_buildDir / "quarvel-tables.exe", plant() / "app" / "quarvel-tables.exe");
        fs::remove(markers());
    }

    void TearDown() override {
        WindowsProgramTest::TearDown();
        fs::remove_all(plant());
        fs::remove(markers());
    }

    fs::path plant() const { return g_prefix->driveC() / "quarvel-plant"; }
    fs::path markers() const { return g_prefix->driveC() / "quarvel-markers.txt"; }

    // The copy of the program, in its current folder and with the PATH folder, and its
    // window; empty when none came.
    std::string startCopy(const std::vector<std::string> &extraEnvironment = {}) {
        std::string log =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        std::replace(log.begin(), log.end(), '/', '_');
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ChildProcess::Options options;
        options.output = out;
        options.error = out;
        std::vector<std::string> environment = {"WINEPATH=C:\\quarvel-plant\\path"};
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        program = ChildProcess({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\"",
                                (plant() / "cwd").string(), ChildProcess::findProgram({"wine"}),
                                (plant() / "app" / "quarvel-tables.exe").string()},
                               g_prefix->environment(g_xvfb->display(), environment), options);
        if (out >= 0)
            ::close(out);
        const std::vector<std::string> found = visibleWindows(true);
        return found.empty() ? std::string() : found.front();
    }

    // A press, then the text of the error box it ends in (closed with OK).
    std::vector<std::string> boxAfterPress() {
        const std::string window = startCopy();
        if (window.empty() || !click(window)) {
            ADD_FAILURE() << "the window did not appear";
            return {};
        }
        const ProbeOutput box = probe("box");
        EXPECT_EQ(box.status, 0) << box;
        requestClose(*g_xvfb, window);
        expectExitZero();
        return box.all("text");
    }

    std::string markersWritten() const {
        std::ifstream in(markers(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// The program takes every DLL from System32 (or, for the common controls, from the
// side-by-side store): a DLL planted under the name of one it imports or that the system
// loads for it (the window's theme, COM, accessibility, the network, the login's security
// package) in its own folder, the current folder or a PATH folder never runs, through a whole
// pass.
TEST_F(ProgramCopyTest, NoDllIsTakenFromTheProgramsFolderTheCurrentFolderOrPath) {
    createTables({"a", "b"});
    // Wine takes its own DLL for a system DLL's name wherever a program's copy lies; told to
    // prefer a DLL found on disk, it searches as Windows does for a DLL that is not one of the
    // KnownDLLs: the program's folder first. These are the program's imports that are no
    // KnownDLLs (a program that imports them plainly loads them from its folder here) and what
    // the system loads for its window, its accessibility, the network and the login's security
    // package. Not uxtheme.dll or version.dll: wine's own comctl32 and advapi32 import them and
    // take them from the program's folder before any of its code runs, which is for a real
    // Windows to show.
    std::string overrides = "WINEDLLOVERRIDES=";
    for (const char *name : {"oleacc", "secur32", "dwmapi", "winmm", "iphlpapi", "dnsapi",
                             "netapi32", "mswsock", "kerberos", "msv1_0", "sspicli", "schannel",
                             "crypt32", "bcrypt", "userenv", "wtsapi32"}) {
        for (const char *folder : {"app", "cwd", "path"})
            fs::copy_file(g_buildDir / "quarvel-marker.dll",
                          plant() / folder / (std::string(name) + ".dll"));
        overrides += std::string(name) + ",";
    }
    overrides.back() = '=';
    const std::string window = startCopy({overrides + "n,b"});
    ASSERT_FALSE(window.empty()) << "the window did not appear: " << markersWritten();
    ASSERT_TRUE(click(window));
    const Statements expected = listingThen(optimizeStatements({"a", "b"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
    EXPECT_EQ(markersWritten(), "") << "a planted DLL ran in the program";
}

// Nor does the environment name a plugin to load: LIBMYSQL_PLUGINS, which the client library
// reads at its first connection, and MARIADB_PLUGIN_DIR, where it would look.
TEST_F(ProgramCopyTest, ThePluginsTheEnvironmentNamesAreNeverLoaded) {
    createTables({"a"});
    for (const char *folder : {"app", "cwd", "path"})
        fs::copy_file(g_buildDir / "quarvel-marker.dll", plant() / folder / "evil_plugin.dll");
    const std::string window =
        startCopy({"LIBMYSQL_PLUGINS=evil_plugin", "MARIADB_PLUGIN_DIR=C:\\quarvel-plant\\app"});
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    const Statements expected = listingThen(optimizeStatements({"a"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    requestClose(*g_xvfb, window);
    expectExitZero();
    EXPECT_EQ(markersWritten(), "") << "a plugin the environment names ran in the program";
}

// The logins against the hostile server, which takes 127.0.0.1:3306 while the test's own
// server is stopped.
class HostileLoginTest : public ProgramCopyTest {
protected:
    void SetUp() override {
        ProgramCopyTest::SetUp();
        server.stop();
    }

    void TearDown() override {
        ProgramCopyTest::TearDown();
        m_hostile.reset();
    }

    void startHostile(HostileProcess::Options options) {
        options.port = 3306;
        m_hostile = std::make_unique<HostileProcess>(options);
    }

    std::unique_ptr<HostileProcess> m_hostile;
};

// A login method that the server names and the program does not carry (at the greeting or as
// a switch) is refused by the client library before anything is looked for on disk: a DLL of
// that name in the program's folder, the current folder, on PATH or, for a name with a drive,
// in that drive's current folder, never runs.
struct PlantedMethod {
    const char *label;
    const char *scenario; // named_greeting or named_switch
    const char *method;   // what the server names
    std::string shown;    // the box's text
};

void PrintTo(const PlantedMethod &row, std::ostream *out) {
    *out << row.label;
}

class PlantedMethodTest : public HostileLoginTest,
                          public ::testing::WithParamInterface<PlantedMethod> {};

TEST_P(PlantedMethodTest, AMethodThatIsNotBuiltInIsRefusedAndNoDllOfItsNameRuns) {
    const PlantedMethod &row = GetParam();
    std::string file = std::string(row.method) + ".dll";
    if (file.size() > 2 && file[1] == ':')
        file = file.substr(2); // "C:x" names x.dll in C:'s current folder
    // System32 too: the library looks for nothing on disk, not even where a search that keeps
    // to System32 would look.
    std::vector<fs::path> planted;
    for (const fs::path &folder : {plant() / "app", plant() / "cwd", plant() / "path",
                                   g_prefix->driveC(), g_prefix->driveC() / "windows/system32"})
        if (!fs::exists(folder / file)) {
            fs::copy_file(g_buildDir / "quarvel-marker.dll", folder / file);
            planted.push_back(folder / file);
        }
    HostileProcess::Options options;
    options.scenario = row.scenario;
    options.plugin = row.method;
    startHostile(options);

    EXPECT_EQ(boxAfterPress(), std::vector<std::string>{row.shown});
    EXPECT_EQ(markersWritten(), "") << "a planted DLL ran in the program";
    for (const auto &packet : m_hostile->packets())
        EXPECT_TRUE(packet.bytes.empty() || packet.phase == "handshake")
            << packet.bytes.size() << " bytes in a '" << packet.phase << "' packet";
    for (const fs::path &path : planted)
        fs::remove(path);
}

const std::string kNotAllowedUnnamed = "Authentication plugin requested by the server couldn't "
                                       "be found in restricted_auth plugin list.";

std::string notAllowed(const std::string &method) {
    return "Authentication plugin '" + method +
           "' couldn't be found in restricted_auth plugin list.";
}

INSTANTIATE_TEST_SUITE_P(
    Methods, PlantedMethodTest,
    ::testing::Values(
        PlantedMethod{"dialog_greeting", "named_greeting", "dialog", notAllowed("dialog")},
        PlantedMethod{"clear_password_greeting", "named_greeting", "mysql_clear_password",
                      notAllowed("mysql_clear_password")},
        PlantedMethod{"unknown_greeting", "named_greeting", "evil_plugin", kNotAllowedUnnamed},
        PlantedMethod{"empty_greeting", "named_greeting", "", kNotAllowedUnnamed},
        PlantedMethod{"drive_greeting", "named_greeting", "C:x", kNotAllowedUnnamed},
        PlantedMethod{"dialog_switch", "named_switch", "dialog", notAllowed("dialog")},
        PlantedMethod{"clear_password_switch", "named_switch", "mysql_clear_password",
                      notAllowed("mysql_clear_password")},
        PlantedMethod{"unknown_switch", "named_switch", "evil_plugin", kNotAllowedUnnamed},
        PlantedMethod{"empty_switch", "named_switch", "", kNotAllowedUnnamed},
        PlantedMethod{"drive_switch", "named_switch", "C:x", kNotAllowedUnnamed}),
    [](const auto &row) { return std::string(row.param.label); });

// The marker the tests above plant does run when a program loads it, so that its silence
// there means something.
TEST_F(HostileLoginTest, ThePlantedMarkerRunsWhenAProgramLoadsIt) {
    const fs::path planted = plant() / "app" / "evil_plugin.dll";
    fs::copy_file(g_buildDir / "quarvel-marker.dll", planted);
    const Xvfb::Output run = g_xvfb->run(
        g_prefix->shellWine() + " rundll32 'C:\\quarvel-plant\\app\\evil_plugin.dll',DllMain");
    EXPECT_NE(markersWritten().find("evil_plugin.dll"), std::string::npos) << run.text;
}

// A pinned copy of the server's key is the key, whichever method encrypts the password with
// it and whatever line ends its file has: the program never asks the server on the port for a
// key. A server that holds another key decrypts nothing; the one whose key it is lets the
// program in, and the pass goes through.
struct PinnedCase {
    const char *label;
    const char *scenario;
    const char *method;
    bool crlf;    // the key file's lines end in CRLF, as Notepad saves it
    bool genuine; // the server holds the pinned key's private half
};

void PrintTo(const PinnedCase &row, std::ostream *out) {
    *out << row.label;
}

class PinnedKeyLoginTest : public HostileLoginTest,
                           public ::testing::WithParamInterface<PinnedCase> {
protected:
    static void SetUpTestSuite() {
        s_pinned = std::make_unique<RsaKeyPair>();
        s_other = std::make_unique<RsaKeyPair>();
    }
    static void TearDownTestSuite() {
        s_other.reset();
        s_pinned.reset();
    }
    static std::unique_ptr<RsaKeyPair> s_pinned;
    static std::unique_ptr<RsaKeyPair> s_other;
};

std::unique_ptr<RsaKeyPair> PinnedKeyLoginTest::s_pinned;
std::unique_ptr<RsaKeyPair> PinnedKeyLoginTest::s_other;

TEST_P(PinnedKeyLoginTest, ThePasswordGoesOutUnderThePinnedKeyAndNoKeyIsAskedFor) {
    const PinnedCase &row = GetParam();
    const RsaKeyPair &serverKeys = row.genuine ? *s_pinned : *s_other;
    HostileProcess::Options options;
    options.scenario = row.scenario;
    options.publicKey = serverKeys.publicKey().string();
    options.privateKey = serverKeys.privateKey().string();
    options.password = server.password();
    startHostile(options);

    std::ifstream in(s_pinned->publicKey(), std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (row.crlf)
        for (std::size_t at = pem.find('\n'); at != std::string::npos; at = pem.find('\n', at + 2))
            pem.replace(at, 1, "\r\n");
    std::ofstream(plant() / "pinned.pem", std::ios::binary) << pem;
    writeOptionFile(std::string("restricted-auth=mysql_native_password,") + row.method +
                    "\nserver-public-key=C:/quarvel-plant/pinned.pem\n");

    const std::string window = startCopy();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    if (row.genuine) {
        // The hostile server lists t1, t2 and t3 and answers each statement with OK.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        int statements = 0;
        while (statements < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
            statements = 0;
            for (const auto &packet : m_hostile->packets())
                statements += packet.phase == "command" && packet.bytes.starts_with("\x03OPTIMIZE");
        }
        EXPECT_EQ(statements, 3) << "the pass did not go through";
    } else {
        const ProbeOutput box = probe("box");
        ASSERT_EQ(box.status, 0) << box;
        EXPECT_EQ(box.all("text"),
                  std::vector<std::string>{"Access denied for user 'root'@'localhost'"})
            << box;
    }
    requestClose(*g_xvfb, window);
    expectExitZero();

    const std::vector<std::string> events = m_hostile->events();
    std::string record;
    for (const auto &event : events)
        record += "  " + event + "\n";
    SCOPED_TRACE("the hostile server's notes:\n" + record);
    EXPECT_EQ(std::count(events.begin(), events.end(), "public-key-requested"), 0);
    // The password went out once, as 2048 bits under a key.
    EXPECT_EQ(std::count(events.begin(), events.end(), "auth-data 256"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "password-decrypted"), row.genuine ? 1 : 0)
        << (row.genuine ? "the server could not read the password with its key"
                        : "the server on the port read the password with its own key");
    for (const auto &packet : m_hostile->packets())
        EXPECT_EQ(packet.bytes.find(server.password()), std::string::npos)
            << "the password went out in a '" << packet.phase << "' packet";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PinnedKeyLoginTest,
    ::testing::Values(
        PinnedCase{"caching_sha2_lf_other_key", "caching_sha2_greeting", "caching_sha2_password",
                   false, false},
        PinnedCase{"caching_sha2_crlf_other_key", "caching_sha2_greeting", "caching_sha2_password",
                   true, false},
        PinnedCase{"sha256_lf_other_key", "sha256_switch", "sha256_password", false, false},
        PinnedCase{"sha256_crlf_other_key", "sha256_switch", "sha256_password", true, false},
        PinnedCase{"caching_sha2_lf_servers_key", "caching_sha2_greeting", "caching_sha2_password",
                   false, true},
        PinnedCase{"caching_sha2_crlf_servers_key", "caching_sha2_greeting",
                   "caching_sha2_password", true, true},
        PinnedCase{"sha256_lf_servers_key", "sha256_switch", "sha256_password", false, true},
        PinnedCase{"sha256_crlf_servers_key", "sha256_switch", "sha256_password", true, true}),
    [](const auto &row) { return std::string(row.param.label); });

// A pinned key that cannot be read or holds no key stops the login with a box that names the
// file, before the port is reached.
struct UnusableKeyCase {
    const char *label;
    std::optional<std::string> contents; // nullopt: no such file
    std::string shown;
};

void PrintTo(const UnusableKeyCase &row, std::ostream *out) {
    *out << row.label;
}

class UnusableKeyLoginTest : public HostileLoginTest,
                             public ::testing::WithParamInterface<UnusableKeyCase> {};

TEST_P(UnusableKeyLoginTest, StopsTheLoginWithABoxNamingTheFile) {
    const UnusableKeyCase &row = GetParam();
    HostileProcess::Options options;
    options.scenario = "caching_sha2_greeting";
    startHostile(options);
    if (row.contents)
        std::ofstream(plant() / "pinned.pem", std::ios::binary) << *row.contents;
    writeOptionFile("restricted-auth=mysql_native_password,caching_sha2_password\n"
                    "server-public-key=C:/quarvel-plant/pinned.pem\n");

    EXPECT_EQ(boxAfterPress(), std::vector<std::string>{row.shown});
    const std::vector<std::string> events = m_hostile->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "connect 1"), 0) << "the port was reached";
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableKeyLoginTest,
    ::testing::Values(
        UnusableKeyCase{"missing", std::nullopt,
                        "server-public-key C:/quarvel-plant/pinned.pem cannot be read: No such "
                        "file or directory."},
        UnusableKeyCase{"no_pem", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC7 user@host\r\n",
                        "server-public-key C:/quarvel-plant/pinned.pem holds no RSA public key "
                        "(-----BEGIN PUBLIC KEY-----)"}),
    [](const auto &row) { return std::string(row.param.label); });

// The password from the Credential Manager: the generic credential "Quarvel Tables", user
// name root, as Control Panel and cmdkey make it (here the probe's CredWriteW), and no my.ini.
// wine keeps credentials in the prefix's registry (HKCU\Software\Wine\Credential Manager),
// so one written by one program is there for the next, after the session ends too.
TEST_F(WindowsProgramTest, TheStoredCredentialLogsInWithoutAnOptionFileAndOptimisesEveryTable) {
    fs::remove(g_prefix->roamingAppData() / "Quarvel Tables" / "my.ini");
    createTables({"a", "b", "c"});
    const struct Forget {
        ~Forget() { probe("credential-delete"); }
    } forget;
    const ProbeOutput written = probe("credential-write root " + server.password());
    ASSERT_EQ(written.status, 0) << written;
    g_prefix->endSession();

    const std::string window = startProgram();
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    ASSERT_TRUE(click(window));
    const Statements expected = listingThen(optimizeStatements({"a", "b", "c"}));
    EXPECT_EQ(statementsOnceThere(expected.size()), expected);
    // No box: the login went through.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(visibleWindows().size(), 1u);
    requestClose(*g_xvfb, window);
    expectExitZero();
}

// The installer's password page, typed into as a user does, then its finish page, which
// starts the program when left with its box ticked.
struct InstallerPasswordCase {
    const char *label;
    const char *typed; // into the password field; empty: nothing typed
    // In wine's own desktop with its taskbar, a shell whose user the installer compares with
    // its own before it offers the page; elsewhere wine has no shell to ask.
    bool shellDesktop;
};

void PrintTo(const InstallerPasswordCase &row, std::ostream *out) {
    *out << row.label;
}

class InstallerPasswordTest : public WindowsProgramTest,
                              public ::testing::WithParamInterface<InstallerPasswordCase> {};

TEST_P(InstallerPasswordTest, ThePasswordPageStoresWhatIsTypedAndTheFinishPageStartsTheProgram) {
    const InstallerPasswordCase &row = GetParam();
    const OwnPrefix own;
    const fs::path setup = installerFile();
    ASSERT_FALSE(setup.empty()) << "no *-setup.exe in " << g_buildDir;
    std::vector<std::string> command = {ChildProcess::findProgram({"wine"})};
    if (row.shellDesktop)
        command.insert(command.end(), {"explorer", "/desktop=shell,1000x700"});
    command.push_back(setup.string());
    ChildProcess installer(command, g_prefix->environment(g_xvfb->display(), inLocale("de_DE")));
    const std::string caption = "Quarvel Tables Setup";
    // The X window that takes the keys: the installer's own, or the desktop it is drawn in.
    const std::vector<std::string> shown =
        g_xvfb
            ->run("timeout 60 xdotool search --sync --onlyvisible --name " +
                  shellQuoted(row.shellDesktop ? "^shell - Wine desktop$" : "^" + caption + " ?$"))
            .lines();
    ASSERT_EQ(shown.size(), 1u) << "no installer window";
    const std::string window = shown.front();
    // The controls of the page on show once `text` is among them, or after 20 looks.
    const auto pageWith = [&](const std::string &text) {
        ProbeOutput page;
        for (int attempt = 0; attempt < 20; ++attempt) {
            page = probe("--wait=5 dialog " + shellQuoted(caption) +
                         (row.shellDesktop ? " shell" : ""));
            for (const auto &line : page.all("control"))
                if (line.find(text) != std::string::npos)
                    return page;
            std::this_thread::sleep_for(500ms);
        }
        return page;
    };
    const auto key = [&](const std::string &keys) {
        return g_xvfb->run("xdotool windowactivate --sync " + window + " key --delay 100 " + keys)
                   .status == 0;
    };

    // The folder, then the password page: its field takes the typing at once.
    ASSERT_FALSE(pageWith("Destination Folder").lines.empty());
    ASSERT_TRUE(key("Return"));
    const ProbeOutput passwordPage = pageWith("root's password:");
    ASSERT_TRUE(has(passwordPage.all("control"), "Static Database password")) << passwordPage;
    // NSIS prints the product's name and version where it would print its own.
    EXPECT_TRUE(has(passwordPage.all("control"), "Static Quarvel Tables 0.1.0")) << passwordPage;
    if (*row.typed) {
        ASSERT_EQ(g_xvfb
                      ->run("xdotool windowactivate --sync " + window + " type --delay 60 " +
                            shellQuoted(row.typed))
                      .status,
                  0);
    }
    std::this_thread::sleep_for(300ms);
    screenshot(*g_xvfb, std::string("windows-installer-password-") + row.label + ".png");
    ASSERT_TRUE(key("Return"));

    // The finish page offers to start the program, ticked.
    const ProbeOutput finishPage = pageWith("Run Quarvel Tables");
    EXPECT_TRUE(has(finishPage.all("checked"), "&Run Quarvel Tables")) << finishPage;
    screenshot(*g_xvfb, std::string("windows-installer-finish-") + row.label + ".png");
    ASSERT_TRUE(key("Return"));
    // (In wine's own desktop the program starts there, out of the probe's sight, and the
    // desktop outlasts the installer until the session ends.)
    if (!row.shellDesktop) {
        EXPECT_TRUE(installer.waitFor(60s)) << "the installer did not end at Finish";
        const ProbeOutput started = probe("--wait=60 window");
        EXPECT_EQ(started.status, 0) << "Finish did not start the program\n" << started;
        if (started.status == 0)
            probe("close");
    }

    const ProbeOutput stored = probe("credential-read");
    if (*row.typed) {
        ASSERT_EQ(stored.status, 0) << "no credential after the install\n" << stored;
        EXPECT_EQ(stored["user"], "root") << stored;
        EXPECT_EQ(stored["password"], row.typed) << stored;
        // This computer's, not the roaming profile's.
        EXPECT_EQ(stored["persist"], "2") << stored;
    } else {
        EXPECT_NE(stored.status, 0) << "a credential though nothing was typed\n" << stored;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installer, InstallerPasswordTest,
    ::testing::Values(InstallerPasswordCase{"Typed", "Root-pw 7;x", false},
                      InstallerPasswordCase{"LeftEmpty", "", false},
                      InstallerPasswordCase{"TypedWithTheShellsUser", "Root-pw 7;x", true}),
    [](const ::testing::TestParamInfo<InstallerPasswordCase> &row) {
        return std::string(row.param.label);
    });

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
