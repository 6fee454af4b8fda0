// The window while the server holds a statement: another client's table lock keeps one
// OPTIMIZE waiting, and what arrives meanwhile through no input queue (a press from a timer,
// the button's accessibility press action, a close from code) sends nothing and takes effect
// at the next dispatch between tables, as it would between two quick tables.
#include "expected_statements.h"
#include "gauge.h"
#include "maintenance_fixture.h"
#include "table_lock.h"
#include "tform1.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class ResponsiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.resume();
        server.start();
        server.freshDatabase();
        for (const char *name : {"a", "b", "c", "d"})
            server.exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
        ConnectionSettings settings = testSettings(server);
        settings.connectTimeoutSeconds = 3;
        form = std::make_unique<TForm1>(settings);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override { server.resume(); }

    // Reads and closes every error box, so that a press that went wrong shows, not hangs.
    void watchForErrorBoxes() {
        m_boxWatch.setInterval(20);
        QObject::connect(&m_boxWatch, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shownBoxes.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        m_boxWatch.start();
    }

    MariaDbServer &server = MariaDbServer::shared();
    std::unique_ptr<TForm1> form;
    std::vector<std::string> shownBoxes;

private:
    QTimer m_boxWatch;
};

struct HeldCase {
    const char *label;
    void (*act)(TForm1 &); // while `b` waits for the lock
    std::vector<std::string> optimized;
    bool closedAtTheEnd;
};

void PrintTo(const HeldCase &row, std::ostream *os) {
    *os << row.label;
}

class HeldStatementTest : public ResponsiveTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldStatementTest, ArrivesDuringTheWaitAndTakesEffectAtTheNextDispatch) {
    TableLock lock(server, "vendra.`b`");
    Statements sentWhileHeld;
    bool heldThroughout = false;
    int progressWhileHeld = -1;
    bool acted = false;
    QElapsedTimer sinceAct;
    // Timers run while the statement waits; nothing of the window's own does.
    QTimer steps;
    steps.setInterval(20);
    QObject::connect(&steps, &QTimer::timeout, [&] {
        if (!acted) {
            if (!server.awaitRunning("OPTIMIZE TABLE `b`", 0ms))
                return;
            acted = true;
            sinceAct.start();
            GetParam().act(*form);
            return;
        }
        if (sinceAct.elapsed() < 600)
            return;
        steps.stop();
        sentWhileHeld = server.clientStatements();
        heldThroughout = form->waitingForServer();
        progressWhileHeld = form->Gauge1->Progress();
        lock.release();
    });
    steps.start();
    watchForErrorBoxes();

    form->Button1->click();

    EXPECT_EQ(shownBoxes, std::vector<std::string>{});
    ASSERT_TRUE(acted) << "the statement never waited for the lock";
    EXPECT_TRUE(heldThroughout);
    EXPECT_EQ(sentWhileHeld, listingThen(optimizeStatements({"a", "b"})));
    EXPECT_EQ(progressWhileHeld, 1);
    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements(GetParam().optimized)));
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
    EXPECT_EQ(form->isVisible(), !GetParam().closedAtTheEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Responsive, HeldStatementTest,
    ::testing::Values(HeldCase{"click_from_a_timer",
                               [](TForm1 &f) { f.Button1->click(); },
                               {"a", "b", "a", "b", "c", "d"},
                               false},
                      HeldCase{"accessibility_press_action",
                               [](TForm1 &f) {
                                   QAccessibleInterface *button =
                                       QAccessible::queryAccessibleInterface(f.Button1);
                                   ASSERT_NE(button, nullptr);
                                   ASSERT_NE(button->actionInterface(), nullptr);
                                   button->actionInterface()->doAction(
                                       QAccessibleActionInterface::pressAction());
                               },
                               {"a", "b", "a", "b", "c", "d"},
                               false},
                      // As two queued mouse presses: the second reaches the first's restart at its
                      // first dispatch and restarts it in turn.
                      HeldCase{"two_presses",
                               [](TForm1 &f) {
                                   f.Button1->click();
                                   f.Button1->click();
                               },
                               {"a", "b", "a", "a", "b", "c", "d"},
                               false},
                      HeldCase{"close_from_code",
                               [](TForm1 &f) { EXPECT_FALSE(f.close()); },
                               {"a", "b", "c", "d"},
                               true}),
    [](const auto &row) { return std::string(row.param.label); });

// A server that accepts the link but does not greet (stopped) holds the connect; the window's
// events run all along, and the pass follows once the server goes on.
TEST_F(ResponsiveTest, ConnectHeldByAStoppedServerRunsEventsThenThePass) {
    server.pause();
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 20)
            server.resume();
    });
    ticker.start();
    watchForErrorBoxes();

    form->Button1->click();

    EXPECT_EQ(shownBoxes, std::vector<std::string>{});
    EXPECT_GE(ticks, 20) << "the connect did not wait for the stopped server";
    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "b", "c", "d"})));
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
}

} // namespace
