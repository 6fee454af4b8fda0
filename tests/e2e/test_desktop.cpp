// What the desktop sees of a pass, from the real program under Xvfb: the launcher API's
// Update signals on a private session bus (as a dock receives them), the window manager's
// attention mark when a pass ends while another window is active (openbox), and the
// accessible tree over a real accessibility bus, read with pyatspi as a screen reader reads it.
// Runs inside a private network namespace, as the other end-to-end tests.
#include "child_process.h"
#include "desktop_tests.h"
#include "desktop_window.h"
#include "expected_statements.h"
#include "mariadb_server.h"
#include "program_home.h"
#include "session_bus.h"
#include "table_lock.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::string g_program;
const Xvfb *g_xvfb = nullptr;

std::string contents(const std::filesystem::path &file) {
    std::ifstream read(file);
    return {std::istreambuf_iterator<char>(read), std::istreambuf_iterator<char>()};
}

// Waits up to `limit` until `done` holds; whether it did.
template <typename Condition> bool eventually(Condition done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A child whose standard output and error go to a file, for reading while it runs.
ChildProcess startLogged(const std::vector<std::string> &argv,
                         const std::vector<std::string> &environment,
                         const std::filesystem::path &log) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("cannot write " + log.string());
    ChildProcess child(argv, environment, {.output = out, .error = out});
    ::close(out);
    return child;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.resume();
        server.freshDatabase();
        for (const char *name : {"a", "b", "c", "d", "e"})
            server.exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
        std::ofstream(home.path() / ".my.cnf")
            << "[quarvel-tables]\npassword=" << server.password() << "\n";
    }

    void TearDown() override {
        if (program.running() && !window.empty()) {
            requestClose(*g_xvfb, window);
            program.waitFor(10s);
        }
        program.stop();
    }

    // Starts the program with `extra` in its environment and waits for its window.
    void startProgram(const std::vector<std::string> &extra) {
        std::vector<std::string> variables = extra;
        // Only matters in a sanitizer build: what the system's libraries leave behind at exit
        // is not ours to report.
        variables.push_back("LSAN_OPTIONS=suppressions=" QUARVEL_E2E_LSAN_SUPPRESSIONS);
        program = startLogged({g_program}, home.environment(g_xvfb->display(), variables),
                              home.path() / "program.log");
        const std::vector<std::string> found =
            g_xvfb->run("timeout 30 xdotool search --sync --onlyvisible --name '^Quarvel Tables$'")
                .lines();
        window = found.empty() ? std::string() : found.front();
    }

    bool pressButton() {
        return g_xvfb->run("xdotool mousemove --window " + window + " 45 20 click 1").status == 0;
    }

    bool passDone() {
        static const Statements expected =
            listingThen(optimizeStatements({"a", "b", "c", "d", "e"}));
        return eventually([&] { return server.clientStatements() == expected; }, 60s);
    }

    MariaDbServer &server = MariaDbServer::shared();
    ProgramHome home{"quarvel-e2e-desktop-home"};
    ChildProcess program;
    std::string window;
};

// --- The taskbar entry: the launcher API's Update signals ---

// One Update signal as dbus-monitor prints it: the app's uri and its properties.
struct LauncherUpdate {
    std::string uri;
    std::optional<double> progress;
    std::optional<bool> progressVisible;
};

// The Update signals of com.canonical.Unity.LauncherEntry in dbus-monitor's output.
std::vector<LauncherUpdate> launcherUpdates(const std::string &monitored) {
    std::vector<LauncherUpdate> updates;
    std::istringstream lines(monitored);
    std::string line;
    std::string key;
    bool inUpdate = false; // the lines belong to an Update signal
    static const std::regex stringLine(R"re(^\s*string "(.*)"$)re");
    static const std::regex doubleLine(R"(^\s*variant\s+double ([0-9.eE+-]+)$)");
    static const std::regex booleanLine(R"(^\s*variant\s+boolean (true|false)$)");
    while (std::getline(lines, line)) {
        std::smatch found;
        if (line.rfind("signal ", 0) == 0 || line.rfind("method ", 0) == 0) {
            inUpdate = line.find("interface=com.canonical.Unity.LauncherEntry; member=Update") !=
                       std::string::npos;
            if (inUpdate)
                updates.emplace_back();
            key.clear();
            continue;
        }
        if (!inUpdate)
            continue;
        LauncherUpdate &update = updates.back();
        if (std::regex_match(line, found, stringLine)) {
            if (update.uri.empty())
                update.uri = found[1];
            else
                key = found[1];
        } else if (std::regex_match(line, found, doubleLine) && key == "progress") {
            update.progress = std::stod(found[1]);
        } else if (std::regex_match(line, found, booleanLine) && key == "progress-visible") {
            update.progressVisible = found[1] == "true";
        }
    }
    return updates;
}

std::string shown(const std::vector<LauncherUpdate> &updates) {
    std::ostringstream out;
    for (const auto &update : updates) {
        out << update.uri << " progress=";
        if (update.progress)
            out << *update.progress;
        else
            out << "-";
        out << " progress-visible=";
        if (update.progressVisible)
            out << (*update.progressVisible ? "true" : "false");
        else
            out << "-";
        out << "\n";
    }
    return out.str();
}

// dbus-monitor on `bus`, writing the launcher API's signals to `log`; empty when it did not
// start listening within 10 s.
ChildProcess monitorLauncher(const SessionBus &bus, const std::filesystem::path &log) {
    ChildProcess monitor =
        startLogged({"dbus-monitor", "--address", bus.address(),
                     "type='signal',interface='com.canonical.Unity.LauncherEntry'"},
                    ChildProcess::currentEnvironment(), log);
    if (!eventually([&] { return contents(log).find("NameAcquired") != std::string::npos; }, 10s))
        monitor.stop();
    return monitor;
}

TEST_F(DesktopTest, TheTaskbarEntryShowsThePassRisingToOneThenNoBar) {
    SessionBus bus(home.path());
    const std::filesystem::path log = home.path() / "monitor.log";
    ChildProcess monitor = monitorLauncher(bus, log);
    ASSERT_TRUE(monitor.running()) << "dbus-monitor did not start:\n" << contents(log);
    startProgram({bus.environment()});
    ASSERT_FALSE(window.empty()) << "the window did not appear:\n"
                                 << contents(home.path() / "program.log");

    // Idle, the program says nothing to the docks.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(launcherUpdates(contents(log)).empty()) << contents(log);

    ASSERT_TRUE(pressButton());
    ASSERT_TRUE(passDone());
    ASSERT_TRUE(eventually(
        [&] {
            const auto updates = launcherUpdates(contents(log));
            return !updates.empty() && updates.back().progressVisible == false;
        },
        10s))
        << "no Update without the bar:\n"
        << contents(log);
    // Idle again: nothing more.
    std::this_thread::sleep_for(500ms);
    const std::vector<LauncherUpdate> updates = launcherUpdates(contents(log));
    std::printf("launcher updates during one pass:\n%s", shown(updates).c_str());

    // The bar shows at the start, at each new percentage of the five tables (20 % each), and
    // goes at the end.
    ASSERT_EQ(updates.size(), 7u) << shown(updates);
    const std::vector<double> expected = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    for (std::size_t i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i].uri, "application://quarvel-tables.desktop");
        if (i + 1 == updates.size())
            break;
        EXPECT_EQ(updates[i].progressVisible, true) << shown(updates);
        ASSERT_TRUE(updates[i].progress) << shown(updates);
        EXPECT_DOUBLE_EQ(*updates[i].progress, expected[i]) << shown(updates);
    }
    EXPECT_EQ(updates.back().progressVisible, false) << shown(updates);
    EXPECT_FALSE(updates.back().progress) << shown(updates);
    monitor.stop();
}

// The second close during a pass ends the program at once, with nothing run on the way out
// but this: the taskbar is told that the bar goes, and the bus has it before the program
// ends, so that no dock keeps a stale bar. A bus that does not answer holds the exit up
// only briefly.
struct SecondCloseCase {
    const char *label;
    bool busStopped; // SIGSTOP on the session bus before the second close
};

void PrintTo(const SecondCloseCase &row, std::ostream *out) {
    *out << row.label;
}

class SecondCloseTest : public DesktopTest,
                        public ::testing::WithParamInterface<SecondCloseCase> {};

TEST_P(SecondCloseTest, TheLastUpdateTakesTheBarAwayBeforeTheProgramEnds) {
    SessionBus bus(home.path());
    const std::filesystem::path log = home.path() / "monitor.log";
    ChildProcess monitor = monitorLauncher(bus, log);
    ASSERT_TRUE(monitor.running()) << "dbus-monitor did not start:\n" << contents(log);
    TableLock heldAtC(server, "vendra.`c`");
    startProgram({bus.environment()});
    ASSERT_FALSE(window.empty()) << "the window did not appear:\n"
                                 << contents(home.path() / "program.log");
    ASSERT_TRUE(pressButton());
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `c`", 30s));
    ASSERT_TRUE(eventually(
        [&] {
            const auto updates = launcherUpdates(contents(log));
            return !updates.empty() && updates.back().progress == 0.4;
        },
        10s))
        << contents(log);
    requestClose(*g_xvfb, window);
    // Longer than closes that are one close may be apart.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program.running()) << "the first close did not wait for the pass";

    // The bus daemon's own process, as the bus tells it.
    const std::string answer = g_xvfb->run("dbus-send --bus=" + bus.address() +
                                           " --print-reply --dest=org.freedesktop.DBus "
                                           "/org/freedesktop/DBus "
                                           "org.freedesktop.DBus.GetConnectionUnixProcessID "
                                           "string:org.freedesktop.DBus")
                                   .text;
    const auto at = answer.find("uint32 ");
    ASSERT_NE(at, std::string::npos) << answer;
    const pid_t daemon = std::stoi(answer.substr(at + 7));
    if (GetParam().busStopped)
        ::kill(daemon, SIGSTOP);
    const auto asked = std::chrono::steady_clock::now();
    requestClose(*g_xvfb, window);
    const std::optional<int> status = program.waitFor(10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    if (GetParam().busStopped)
        ::kill(daemon, SIGCONT);
    std::printf("from the second close to the exit (%s): %lld ms\n", GetParam().label,
                static_cast<long long>(took.count()));
    ASSERT_TRUE(status) << "the second close did not end the program";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    // Written to the bus before the exit, the signal reaches the docks even from a bus that
    // was stopped meanwhile.
    EXPECT_TRUE(eventually(
        [&] {
            const auto updates = launcherUpdates(contents(log));
            return !updates.empty() && updates.back().progressVisible == false;
        },
        10s))
        << shown(launcherUpdates(contents(log)));
    monitor.stop();
}

INSTANTIATE_TEST_SUITE_P(Taskbar, SecondCloseTest,
                         ::testing::Values(SecondCloseCase{"bus_answers", false},
                                           SecondCloseCase{"bus_stopped", true}),
                         [](const auto &row) { return std::string(row.param.label); });

TEST_F(DesktopTest, WithoutASessionBusThePassRunsAsEver) {
    // A bus address where nothing listens, as on a machine without a session bus.
    startProgram({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string()});
    ASSERT_FALSE(window.empty()) << "the window did not appear:\n"
                                 << contents(home.path() / "program.log");
    ASSERT_TRUE(pressButton());
    EXPECT_TRUE(passDone());
    EXPECT_TRUE(program.running()) << contents(home.path() / "program.log");
}

// --- Attention when a pass ends unseen ---

struct AttentionCase {
    const char *label;
    bool anotherWindowActive;
    bool failureBox; // the held statement's connection is killed: the pass ends in the box
};

void PrintTo(const AttentionCase &row, std::ostream *out) {
    *out << row.label;
}

// Under openbox, started once for each suite of these tests and stopped after it.
class UnderOpenboxTest : public DesktopTest {
protected:
    static void SetUpTestSuite() {
        s_wmHome.emplace("quarvel-e2e-openbox-home");
        s_openbox =
            startLogged({"openbox", "--sm-disable"}, s_wmHome->environment(g_xvfb->display()),
                        s_wmHome->path() / "openbox.log");
        // The window manager is there once it names itself on the root window.
        const bool started = eventually(
            [] {
                return g_xvfb->run("xprop -root _NET_SUPPORTING_WM_CHECK").text.find("window id") !=
                       std::string::npos;
            },
            15s);
        if (!started)
            std::fprintf(stderr, "openbox did not start:\n%s\n",
                         contents(s_wmHome->path() / "openbox.log").c_str());
    }

    static void TearDownTestSuite() {
        s_openbox.stop();
        s_wmHome.reset();
    }

    void SetUp() override {
        DesktopTest::SetUp();
        ASSERT_TRUE(s_openbox.running()) << "openbox is not running";
    }

    static inline std::optional<ProgramHome> s_wmHome;
    static inline ChildProcess s_openbox;
};

class AttentionTest : public UnderOpenboxTest,
                      public ::testing::WithParamInterface<AttentionCase> {
protected:
    bool demandsAttention() {
        return g_xvfb->run("xprop -id " + window + " _NET_WM_STATE")
                   .text.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
    }
};

TEST_P(AttentionTest, APassThatEndsWhileAnotherWindowIsActiveAsksForAttention) {
    TableLock heldAtC(server, "vendra.`c`");
    startProgram({});
    ASSERT_FALSE(window.empty()) << "the window did not appear:\n"
                                 << contents(home.path() / "program.log");
    ASSERT_EQ(g_xvfb->run("xdotool windowactivate --sync " + window).status, 0);
    ASSERT_TRUE(pressButton());
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `c`", 30s));

    ChildProcess other;
    if (GetParam().anotherWindowActive) {
        other = ChildProcess({"xmessage", "-name", "other", "another window"},
                             home.environment(g_xvfb->display()));
        const std::vector<std::string> found =
            g_xvfb->run("timeout 30 xdotool search --sync --onlyvisible --classname '^other$'")
                .lines();
        ASSERT_FALSE(found.empty()) << "the other window did not appear";
        ASSERT_EQ(g_xvfb->run("xdotool windowactivate --sync " + found.front()).status, 0);
    }
    EXPECT_FALSE(demandsAttention()) << "attention asked before the pass ended";

    std::vector<std::string> errorBox;
    if (GetParam().failureBox) {
        const auto held = server.query("SELECT id FROM information_schema.processlist WHERE info = "
                                       "'OPTIMIZE TABLE `c`'");
        ASSERT_EQ(held.size(), 1u);
        server.exec("KILL " + held[0][0]);
        heldAtC.release();
        // The box comes after the last table, and asks for nothing itself.
        ASSERT_TRUE(eventually(
            [&] {
                errorBox =
                    g_xvfb->run("xdotool search --onlyvisible --name '^Quarvel Tables$'").lines();
                std::erase(errorBox, window);
                return !errorBox.empty();
            },
            60s))
            << "no failure box";
    } else {
        heldAtC.release();
        ASSERT_TRUE(passDone());
    }
    if (GetParam().anotherWindowActive) {
        EXPECT_TRUE(eventually([&] { return demandsAttention(); }, 10s))
            << g_xvfb->run("xprop -id " + window + " _NET_WM_STATE").text;
    } else {
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE(demandsAttention());
    }
    if (!errorBox.empty())
        requestClose(*g_xvfb, errorBox.front());
    other.stop();
}

INSTANTIATE_TEST_SUITE_P(Window, AttentionTest,
                         ::testing::Values(AttentionCase{"another_window_active", true, false},
                                           AttentionCase{"our_window_active", false, false},
                                           AttentionCase{"failure_box_while_another_window_active",
                                                         true, true}),
                         [](const auto &row) { return std::string(row.param.label); });

// --- Closes as the window manager makes them ---

// openbox closes the active window at every Alt+F4 it sees, each repeat of a held one
// included: the X server repeats a held key 660 ms after its press, then 25 times a second.
class WindowManagerCloseTest : public UnderOpenboxTest {
protected:
    void TearDown() override {
        UnderOpenboxTest::TearDown();
        server.start();
    }

    // The program's window started and active, a pass running, the table `c` held.
    void startPassHeldAtC() {
        startProgram({});
        ASSERT_FALSE(window.empty()) << "the window did not appear:\n"
                                     << contents(home.path() / "program.log");
        ASSERT_EQ(g_xvfb->run("xdotool windowactivate --sync " + window).status, 0);
        ASSERT_TRUE(pressButton());
        ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `c`", 30s));
    }

    void expectExitZero(std::chrono::seconds limit) {
        const std::optional<int> status = program.waitFor(limit);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    // The windows titled as ours but the main one: the error box.
    std::vector<std::string> boxes() {
        std::vector<std::string> found =
            g_xvfb->run("xdotool search --onlyvisible --name '^Quarvel Tables$'").lines();
        std::erase(found, window);
        return found;
    }
};

TEST_F(WindowManagerCloseTest, AHeldAltF4DuringAPassIsOneCloseTheProgramEndsAfterTheLastTable) {
    TableLock heldAtC(server, "vendra.`c`");
    ASSERT_NO_FATAL_FAILURE(startPassHeldAtC());

    ASSERT_EQ(g_xvfb->run("xdotool keydown alt+F4").status, 0);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(g_xvfb->run("xdotool keyup alt+F4").status, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program.running()) << "the held Alt+F4 ended the program in the middle of a pass";
    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "b", "c"})));
    heldAtC.release();

    ASSERT_NO_FATAL_FAILURE(expectExitZero(60s));
    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "b", "c", "d", "e"})));
}

TEST_F(WindowManagerCloseTest, AnAltF4AskedForAgainDuringAPassEndsTheProgramAtOnce) {
    TableLock heldAtC(server, "vendra.`c`");
    ASSERT_NO_FATAL_FAILURE(startPassHeldAtC());

    ASSERT_EQ(g_xvfb->run("xdotool key alt+F4").status, 0);
    // Longer than closes that are one close may be apart.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program.running()) << "the first Alt+F4 did not wait for the pass";
    ASSERT_EQ(g_xvfb->run("xdotool key alt+F4").status, 0);
    // Far less than the statement's wait: the lock is held.
    ASSERT_NO_FATAL_FAILURE(expectExitZero(10s));

    heldAtC.release();
    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "b", "c"})));
}

TEST_F(WindowManagerCloseTest, ACloseDuringTheErrorBoxClosesTheWindowOnceTheBoxIsGone) {
    // Nothing listens: the connect fails at once, into the box.
    server.stop();
    startProgram({});
    ASSERT_FALSE(window.empty()) << "the window did not appear:\n"
                                 << contents(home.path() / "program.log");
    ASSERT_TRUE(pressButton());
    std::vector<std::string> box;
    ASSERT_TRUE(eventually([&] { return !(box = boxes()).empty(); }, 30s)) << "no error box";

    requestClose(*g_xvfb, window);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(program.running()) << "the close did not wait for the box";
    EXPECT_EQ(boxes(), box) << "the box went with the close";

    // The box's own close is its OK.
    requestClose(*g_xvfb, box.front());
    ASSERT_NO_FATAL_FAILURE(expectExitZero(10s));
}

// --- A screen reader's view ---

class AccessibilityTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        bus.emplace(home.path());
        launcher = startLogged({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                               readerEnvironment(), home.path() / "at-spi.log");
        // The accessibility bus is there once its launcher owns its name.
        ASSERT_TRUE(eventually(
            [&] {
                return g_xvfb
                           ->run("dbus-send --bus=" + bus->address() +
                                 " --print-reply --dest=org.freedesktop.DBus / "
                                 "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus")
                           .text.find("boolean true") != std::string::npos;
            },
            15s))
            << contents(home.path() / "at-spi.log");
        startProgram({bus->environment(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
        ASSERT_FALSE(window.empty()) << "the window did not appear:\n"
                                     << contents(home.path() / "program.log");
    }

    void TearDown() override {
        DesktopTest::TearDown();
        launcher.stop();
    }

    std::vector<std::string> readerEnvironment() const {
        return home.environment(g_xvfb->display(), {bus->environment()});
    }

    // What accessible_tree.py's `command` prints of the program.
    std::string read(const std::string &command) {
        const std::filesystem::path out = home.path() / (command + ".txt");
        ChildProcess reader =
            startLogged({"/usr/bin/python3", QUARVEL_ACCESSIBLE_TREE, command, "quarvel-tables"},
                        readerEnvironment(), out);
        const std::optional<int> status = reader.waitFor(30s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << contents(out);
        return contents(out);
    }

    std::string tree() { return read("tree"); }

    // The line of the first object whose role and name are these.
    static std::string line(const std::string &tree, const std::string &role,
                            const std::string &name) {
        std::istringstream lines(tree);
        std::string each;
        while (std::getline(lines, each)) {
            const auto start = each.find_first_not_of(' ');
            if (start != std::string::npos && each.compare(start, role.size() + name.size() + 6,
                                                           role + " | " + name + " | ") == 0)
                return each.substr(start);
        }
        return {};
    }

    // The comma-separated items of field `index` (0: role, 1: name, 2: states, 3: actions,
    // 4: value) of a line of the tree.
    static std::vector<std::string> field(const std::string &line, std::size_t index) {
        std::istringstream split(line);
        std::string part;
        for (std::size_t i = 0; i <= index; ++i)
            if (!std::getline(split, part, '|'))
                return {};
        const auto first = part.find_first_not_of(' ');
        const auto last = part.find_last_not_of(' ');
        if (first == std::string::npos)
            return {};
        std::istringstream comma(part.substr(first, last - first + 1));
        std::vector<std::string> items;
        while (std::getline(comma, part, ','))
            items.push_back(part);
        return items;
    }

    static bool has(const std::vector<std::string> &items, const std::string &item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    }

    std::optional<SessionBus> bus;
    ChildProcess launcher;
};

TEST_F(AccessibilityTest, TheWindowIsAFrameAndTheGaugeANamedReadOnlyProgressBarOfItsPercentage) {
    const std::string before = tree();
    std::printf("accessible tree before a pass:\n%s", before.c_str());
    EXPECT_FALSE(line(before, "frame", "Quarvel Tables").empty()) << before;
    EXPECT_TRUE(line(before, "filler", "Quarvel Tables").empty()) << before;
    const std::string button = line(before, "push button", "Consertar");
    EXPECT_TRUE(has(field(button, 3), "Press")) << before;
    const std::string gauge = line(before, "progress bar", "Progresso");
    ASSERT_FALSE(gauge.empty()) << before;
    EXPECT_TRUE(has(field(gauge, 2), "read only")) << gauge;
    EXPECT_FALSE(has(field(gauge, 2), "busy")) << gauge;
    // The bridge's own steps for any value; they do nothing here (see the next test).
    EXPECT_EQ(field(gauge, 3), (std::vector<std::string>{"Increase", "Decrease"})) << gauge;
    EXPECT_EQ(field(gauge, 4), std::vector<std::string>{"0..100:0"}) << gauge;
}

// The gauge once answered for its value differently right after a question for its actions.
// Read by two readers in turn, each asking in its own order, it says the same, and a reader's
// step changes nothing.
TEST_F(AccessibilityTest, TheGaugeReadsTheSameEveryTimeAndAReadersStepChangesNothing) {
    const std::string first = read("gauge");
    const std::string second = read("gauge");
    std::printf("the gauge as a reader reads it:\n%s", first.c_str());
    EXPECT_EQ(first, "interfaces Accessible,Action,Component,Value\n"
                     "value 0..100:0 step 1\n"
                     "actions Increase,Decrease\n"
                     "value 0..100:0 step 1\n"
                     "after Increase True value 0..100:0 step 1\n"
                     "after Decrease True value 0..100:0 step 1\n");
    EXPECT_EQ(second, first);
}

// A screen reader picks its voice by the language the program reports: Brazilian Portuguese
// for the application, and no other language for any object (Qt 6.4's bridge reports none per
// object, which leaves the application's).
TEST_F(AccessibilityTest, TheProgramReportsItsTextsAsBrazilianPortuguese) {
    const std::string reported = read("locale");
    std::printf("locales:\n%s", reported.c_str());
    std::istringstream lines(reported);
    std::string each;
    ASSERT_TRUE(std::getline(lines, each)) << reported;
    EXPECT_EQ(each, "application pt_BR");
    int objects = 0;
    while (std::getline(lines, each)) {
        ++objects;
        const std::vector<std::string> locale = field(each, 2);
        ASSERT_EQ(locale.size(), 1u) << each;
        EXPECT_TRUE(locale[0] == "-" || locale[0].starts_with("pt")) << each;
    }
    EXPECT_EQ(objects, 3) << reported;
}

TEST_F(AccessibilityTest, TheGaugeIsBusyWhileAPassRunsAndSaysSoAtItsStartAndEnd) {
    const std::filesystem::path events = home.path() / "events.txt";
    ChildProcess listener = startLogged({"/usr/bin/python3", QUARVEL_ACCESSIBLE_TREE, "busy", "60"},
                                        readerEnvironment(), events);
    ASSERT_TRUE(
        eventually([&] { return contents(events).find("listening") != std::string::npos; }, 15s))
        << contents(events);

    TableLock heldAtC(server, "vendra.`c`");
    ASSERT_TRUE(pressButton());
    ASSERT_TRUE(server.awaitRunning("OPTIMIZE TABLE `c`", 30s));
    const std::string during = tree();
    std::printf("accessible tree during a held statement:\n%s", during.c_str());
    const std::string gauge = line(during, "progress bar", "Progresso");
    EXPECT_TRUE(has(field(gauge, 2), "busy")) << during;
    EXPECT_EQ(field(gauge, 4), std::vector<std::string>{"0..100:40"}) << during;

    heldAtC.release();
    ASSERT_TRUE(passDone());
    EXPECT_TRUE(eventually(
        [&] { return !has(field(line(tree(), "progress bar", "Progresso"), 2), "busy"); }, 10s));
    const auto changes = [&] { return contents(events); };
    EXPECT_TRUE(eventually(
        [&] { return changes().find("busy 0 progress bar Progresso") != std::string::npos; }, 10s))
        << changes();
    // Whatever else would tell of a change has had its time.
    std::this_thread::sleep_for(1s);
    std::printf("busy changes:\n%s", changes().c_str());
    // Each change reaches the reader once: neither lost nor told twice (by Qt's bridge and by
    // the program).
    const auto count = [](const std::string &text, const std::string &line) {
        std::size_t found = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count(changes(), "busy 1 progress bar Progresso\n"), 1u) << changes();
    EXPECT_EQ(count(changes(), "busy 0 progress bar Progresso\n"), 1u) << changes();
    EXPECT_EQ(count(changes(), "busy "), 2u) << changes();
    EXPECT_LT(changes().find("busy 1"), changes().find("busy 0")) << changes();
    listener.stop();
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return runDesktopTestsOnDesignPort(argc, argv, g_program, g_xvfb);
}
