// What a press does when the real server fails around it: killed, restarted, stopped,
// refusing the login, missing the database, or changing its tables under a pass. Each case
// is a run of presses; for each press, the text the user is shown (if any) and what the
// server received from it. Every case runs twice: on the pass alone, and on the window,
// clicking its button and reading its error box.
#include "error_box_text.h"
#include "expected_statements.h"
#include "gauge.h"
#include "maintenance_fixture.h"
#include "optimize_pass.h"
#include "tform1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What a case's actions may act on.
struct Scene {
    MariaDbServer &server;
    TUniConnection &connection;
    std::thread &waker; // acts on the server while the pass waits on it
};
using Action = std::function<void(Scene &)>;

struct Press {
    Action before{}; // just ahead of the press
    int atTable = 0; // runs `during` in the event hook after this many tables
    Action during{};
    Action after{};      // brings the server back so that its log can be read
    std::string shown{}; // the error box's text, `*` standing for any run of characters;
                         // empty: the press shows nothing
    Statements sent{};   // what the server received during the press, in order
};

struct FaultCase {
    const char *label;
    Statements tables;
    std::vector<Press> presses;
};

// `text` matches `pattern` whose every `*` stands for any run of characters.
bool matchesPattern(std::string_view text, std::string_view pattern) {
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return text == pattern;
    if (text.substr(0, star) != pattern.substr(0, star))
        return false;
    for (std::size_t from = star; from <= text.size(); ++from)
        if (matchesPattern(text.substr(from), pattern.substr(star + 1)))
            return true;
    return false;
}

ConnectionSettings faultSettings(MariaDbServer &server) {
    ConnectionSettings settings = testSettings(server);
    // Bounds the wait on a server that accepts the connection but never greets.
    settings.connectTimeoutSeconds = 2;
    return settings;
}

// Runs a case's presses one after another on whatever the subclass presses.
class FaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    // What one press showed and where it left the gauge.
    struct Outcome {
        std::string shown;
        bool gaugeTouched = false;
        int progress = 0;
        int maxValue = 0;
    };

    void SetUp() override {
        server.resume();
        server.start();
        server.freshDatabase();
        for (const auto &name : GetParam().tables)
            server.exec("CREATE TABLE vendra." + backquoted(name) + " (id INT PRIMARY KEY)");
    }

    void TearDown() override {
        if (waker.joinable())
            waker.join();
        // A failed case must not leave the shared server stopped for the next one.
        server.resume();
        server.start();
    }

    virtual Scene scene() = 0;
    // One press; `afterTable` runs in the event hook with the number of tables done.
    virtual Outcome press(const std::function<void(int)> &afterTable) = 0;
    virtual const TUniQuery &listing() = 0;

    void runCase() {
        const auto &presses = GetParam().presses;
        for (std::size_t i = 0; i < presses.size(); ++i) {
            SCOPED_TRACE("press " + std::to_string(i + 1));
            const Press &step = presses[i];
            Scene here = scene();
            if (step.before)
                step.before(here);
            bool acted = false;
            const auto afterTable = [&](int done) {
                if (step.during && !acted && done == step.atTable) {
                    acted = true;
                    step.during(here);
                }
            };

            const auto started = Clock::now();
            const Outcome outcome = press(afterTable);
            const auto took = Clock::now() - started;
            if (waker.joinable())
                waker.join();

            if (step.after)
                step.after(here);
            EXPECT_EQ(acted, static_cast<bool>(step.during)) << "the fault was not injected";
            EXPECT_TRUE(matchesPattern(outcome.shown, step.shown))
                << "shown: \"" << outcome.shown << "\"\nexpected: \"" << step.shown << '"';
            EXPECT_EQ(server.clientStatements(), step.sent);
            // Whatever failed, the gauge ends full once a listing was had, and is left
            // alone when there was none.
            if (listing().Active()) {
                EXPECT_TRUE(outcome.gaugeTouched);
                EXPECT_EQ(outcome.maxValue, listing().RecordCount());
                EXPECT_EQ(outcome.progress, listing().RecordCount());
            } else {
                EXPECT_FALSE(outcome.gaugeTouched);
            }
            // No fault may hold the window for long: a dead or stopped server costs at most
            // the connect timeout per attempt (a hang check, not a timing).
            EXPECT_LT(took, std::chrono::seconds(30));
            server.exec("TRUNCATE TABLE mysql.general_log");
        }
    }

    MariaDbServer &server = MariaDbServer::shared();
    std::thread waker;
};

// The pass alone, with what the error box would say for an error escaping it.
class PassFaultTest : public FaultTest {
protected:
    Scene scene() override { return {server, db.UniConnection1, waker}; }
    const TUniQuery &listing() override { return db.qryM; }

    Outcome press(const std::function<void(int)> &afterTable) override {
        RecordingProgress progress;
        progress.afterTable = afterTable;
        Outcome outcome;
        try {
            optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress);
        } catch (const std::exception &error) {
            outcome.shown = errorBoxText(error.what());
        }
        outcome.gaugeTouched = !progress.calls.empty();
        for (const auto &call : progress.calls) {
            if (call.starts_with("max "))
                outcome.maxValue = std::stoi(call.substr(4));
            if (call.starts_with("progress "))
                outcome.progress = std::stoi(call.substr(9));
        }
        return outcome;
    }

    MaintenanceComponents db{faultSettings(server)};
};

TEST_P(PassFaultTest, ShowsWhatHappenedAndOptimizesNoTableTwiceInAPress) {
    runCase();
}

// The window: a click on its button, and the error box it shows.
class WindowFaultTest : public FaultTest {
protected:
    Scene scene() override { return {server, form.UniConnection1, waker}; }
    const TUniQuery &listing() override { return form.qryM; }

    Outcome press(const std::function<void(int)> &afterTable) override {
        Outcome outcome;
        // A state no pass leaves behind (no case has this many tables), so that a pass that
        // reaches the gauge is seen even where it ends at the values of the last one.
        constexpr int untouchedMax = 999;
        constexpr int untouchedProgress = 7;
        form.Gauge1->setMinValue(0);
        form.Gauge1->setMaxValue(untouchedMax);
        form.Gauge1->setProgress(untouchedProgress);
        // Runs whenever the application dispatches events: inside the pass's event hook,
        // inside the error box's own loop, and while a statement waits for the server (not
        // between tables: no fault is injected there).
        QTimer watcher;
        watcher.setInterval(0);
        int boxes = 0;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                outcome.shown = box->text().toStdString();
                EXPECT_EQ(box->icon(), QMessageBox::Critical);
                EXPECT_EQ(box->windowTitle(), QStringLiteral("Quarvel Tables"));
                box->done(QMessageBox::Ok);
                return;
            }
            if (!form.waitingForServer())
                afterTable(form.Gauge1->Progress());
        });
        watcher.start();
        form.Button1->click();
        watcher.stop();
        EXPECT_LE(boxes, 1) << "more than one error box for one press";
        EXPECT_TRUE(form.isVisible()) << "the window did not stay";

        outcome.progress = form.Gauge1->Progress();
        outcome.maxValue = form.Gauge1->MaxValue();
        outcome.gaugeTouched =
            outcome.progress != untouchedProgress || outcome.maxValue != untouchedMax;
        return outcome;
    }

    void SetUp() override {
        FaultTest::SetUp();
        form.show();
    }

    TForm1 form{faultSettings(server)};
};

TEST_P(WindowFaultTest, ShowsWhatHappenedAndOptimizesNoTableTwiceInAPress) {
    runCase();
}

// The number is the system's error, which the client library gives as it found it.
const std::string kRefused = "Can't connect to server on '127.0.0.1' (*)";

const FaultCase kMatrix[] =
    {
        FaultCase{"killed_before_the_press",
                  {"t1", "t2"},
                  {Press{.before = [](Scene &fx) { fx.server.kill(); },
                         .after = [](Scene &fx) { fx.server.start(); },
                         .shown = kRefused,
                         .sent = {}},
                   Press{.sent = listingThen(optimizeStatements({"t1", "t2"}))}}},
        FaultCase{"killed_mid_pass",
                  {"t1", "t2", "t3", "t4", "t5"},
                  {Press{.atTable = 2,
                         .during = [](Scene &fx) { fx.server.kill(); },
                         .after = [](Scene &fx) { fx.server.start(); },
                         .shown = "Não foi possível otimizar 3 de 5 tabelas: `t3`: " + kRefused,
                         .sent = listingThen(optimizeStatements({"t1", "t2"}))},
                   // The list is kept; the next press starts it again from the first table.
                   Press{.sent = optimizeStatements({"t1", "t2", "t3", "t4", "t5"})}}},
        FaultCase{"killed_while_idle",
                  {"t1", "t2", "t3"},
                  {Press{.sent = listingThen(optimizeStatements({"t1", "t2", "t3"}))},
                   Press{.before = [](Scene &fx) { fx.server.kill(); },
                         .after = [](Scene &fx) { fx.server.start(); },
                         .shown = "Não foi possível otimizar 3 de 3 tabelas: `t1`: " + kRefused,
                         .sent = {}},
                   Press{.sent = optimizeStatements({"t1", "t2", "t3"})}}},
        FaultCase{"killed_during_a_statement",
                  {"t1", "t2", "t3"},
                  {Press{.atTable = 1,
                         .during =
                             [](Scene &fx) {
                                 // t2's statement waits for this lock until the server dies.
                                 fx.server.exec("LOCK TABLES vendra.t2 WRITE");
                                 fx.waker = std::thread([&server = fx.server] {
                                     server.killOnceRunning("OPTIMIZE TABLE `t2`");
                                 });
                             },
                         .after = [](Scene &fx) { fx.server.start(); },
                         .shown = "Não foi possível otimizar 2 de 3 tabelas: `t2`: Lost connection "
                                  "to server during query.",
                         .sent = listingThen(optimizeStatements({"t1", "t2"}))},
                   Press{.sent = optimizeStatements({"t1", "t2", "t3"})}}},
        FaultCase{"restarted_mid_pass",
                  {"t1", "t2", "t3", "t4"},
                  {Press{.atTable = 2,
                         .during = [](Scene &fx) { fx.server.restart(); },
                         .sent = listingThen(optimizeStatements({"t1", "t2", "t3", "t4"}))},
                   Press{.sent = optimizeStatements({"t1", "t2", "t3", "t4"})}}},
        FaultCase{"restarted_while_idle",
                  {"t1", "t2"},
                  {Press{.sent = listingThen(optimizeStatements({"t1", "t2"}))},
                   Press{.before = [](Scene &fx) { fx.server.restart(); },
                         .sent = optimizeStatements({"t1", "t2"})}}},
        FaultCase{"stopped_at_the_press",
                  {"t1", "t2"},
                  {Press{.before = [](Scene &fx) { fx.server.pause(); },
                         .after = [](Scene &fx) { fx.server.resume(); },
                         .shown = "Lost connection to server at 'handshake: reading initial "
                                  "communication packet', system error: 110.",
                         .sent = {}},
                   Press{.sent = listingThen(optimizeStatements({"t1", "t2"}))}}},
        FaultCase{
            "stopped_mid_pass_then_resumed",
            {"t1", "t2", "t3"},
            {Press{.atTable = 1,
                   .during =
                       [](Scene &fx) {
                           fx.server.pause();
                           fx.waker = std::thread([&server = fx.server] {
                               std::this_thread::sleep_for(std::chrono::milliseconds(500));
                               server.resume();
                           });
                       },
                   .sent = listingThen(optimizeStatements({"t1", "t2", "t3"}))}}},
        FaultCase{"access_denied",
                  {"t1"},
                  {Press{.before = [](Scene &fx) { fx.connection.Password = "wrong"; },
                         .shown = "Access denied for user 'root'@'127.0.0.1' (using password: "
                                  "YES)",
                         .sent = {}},
                   Press{.before = [](Scene &fx) { fx.connection.Password = fx.server.password(); },
                         .sent = listingThen(optimizeStatements({"t1"}))}}},
        FaultCase{"database_missing",
                  {},
                  {Press{.before = [](Scene &fx) { fx.server.exec("DROP DATABASE vendra"); },
                         .shown = "Unknown database 'vendra'",
                         .sent = {}},
                   Press{.before =
                             [](Scene &fx) {
                                 fx.server.exec("CREATE DATABASE vendra");
                                 fx.server.exec("CREATE TABLE vendra.t1 (id INT)");
                             },
                         .sent = listingThen(optimizeStatements({"t1"}))}}},
        FaultCase{"database_dropped_while_idle_then_recreated",
                  {"t1", "t2", "t3"},
                  {Press{.sent = listingThen(optimizeStatements({"t1", "t2", "t3"}))},
                   // The connection keeps the dropped database as its own, and the server
                   // answers for each table that it does not exist.
                   Press{.before = [](Scene &fx) { fx.server.exec("DROP DATABASE vendra"); },
                         .shown = "Não foi possível otimizar 3 de 3 tabelas: `t1`: Table "
                                  "'vendra.t1' doesn't exist.",
                         .sent = optimizeStatements({"t1", "t2", "t3"})},
                   // Once the database is back, the same connection optimises it again.
                   Press{.before =
                             [](Scene &fx) {
                                 fx.server.exec("CREATE DATABASE vendra");
                                 for (const char *name : {"t1", "t2", "t3"})
                                     fx.server.exec(std::string("CREATE TABLE vendra.") + name +
                                                    " (id INT)");
                             },
                         .sent = optimizeStatements({"t1", "t2", "t3"})}}},
        FaultCase{
            "table_dropped_and_one_created_mid_pass",
            {"t1", "t2", "t3", "t4"},
            {Press{
                 .atTable = 1,
                 .during =
                     [](Scene &fx) {
                         fx.server.exec("DROP TABLE vendra.t3");
                         fx.server.exec("CREATE TABLE vendra.t0 (id INT)");
                     },
                 // The server answers for the dropped table with an error row, not
                 // an error: the pass goes on, and tells of it at the end.
                 .shown = "Não foi possível otimizar 1 de 4 tabelas: `t3`: Table 'vendra.t3' "
                          "doesn't exist.",
                 .sent = listingThen(optimizeStatements({"t1", "t2", "t3", "t4"}))},
             // The list is the first press's: t3 is still in it, t0 is not.
             Press{.shown = "Não foi possível otimizar 1 de 4 tabelas: `t3`: Table 'vendra.t3' "
                            "doesn't exist.",
                   .sent = optimizeStatements({"t1", "t2", "t3", "t4"})}}},
};

std::string caseName(const ::testing::TestParamInfo<FaultCase> &row) {
    return row.param.label;
}

INSTANTIATE_TEST_SUITE_P(Matrix, PassFaultTest, ::testing::ValuesIn(kMatrix), caseName);
INSTANTIATE_TEST_SUITE_P(Matrix, WindowFaultTest, ::testing::ValuesIn(kMatrix), caseName);

} // namespace
