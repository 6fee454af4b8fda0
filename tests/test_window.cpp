#include "application.h"
#include "expected_statements.h"
#include "gauge.h"
#include "maintenance_fixture.h"
#include "optimize_pass.h"
#include "tform1.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Failure messages name a table row by its label.
template <typename Row>
requires requires(const Row &row) {
    row.label;
}
void PrintTo(const Row &row, std::ostream *os) {
    *os << row.label;
}

// What an error box showed; the box is closed with its OK button as soon as it is up.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
};

// Watches for the application's modal box from inside its own event loop, reads it and
// presses OK.
class ErrorBoxReader : public QObject {
public:
    ErrorBoxReader() {
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            shown.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                             box->textFormat()});
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        m_poll.start();
    }

    std::vector<ShownBox> shown;

private:
    QTimer m_poll;
};

// Runs `action` once, from the pass's dispatch between tables, after the gauge has reached
// `done`.
class AfterTable : public QObject {
public:
    AfterTable(TForm1 &form, int done, std::function<void()> action)
        : m_action(std::move(action)) {
        // A zero-interval timer fires whenever events run: at every dispatch between tables,
        // and all along a statement's wait for the server, which is not between tables.
        m_watch.setInterval(0);
        connect(&m_watch, &QTimer::timeout, this, [this, &form, done] {
            if (form.waitingForServer() || form.Gauge1->Progress() < done)
                return;
            m_watch.stop();
            m_action();
        });
        m_watch.start();
    }

private:
    std::function<void()> m_action;
    QTimer m_watch;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        server.freshDatabase();
        form = std::make_unique<TForm1>(testSettings(server));
    }

    void createTables(const std::vector<std::string> &names) {
        for (const auto &name : names)
            server.exec("CREATE TABLE vendra." + backquoted(name) + " (id INT)");
    }

    void showForm() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    MariaDbServer &server = MariaDbServer::shared();
    std::unique_ptr<TForm1> form;
};

TEST_F(WindowTest, HasTheDesignedLayoutAndMakesNoConnectionAtStart) {
    showForm();

    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarvel Tables"));
    EXPECT_EQ(form->size(), QSize(580, 66));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "resizable";
    EXPECT_EQ(form->pos(), QPoint(0, 0));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_EQ(form->backgroundRole(), QPalette::Button);
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->font().families().value(0), QStringLiteral("Tahoma"));
    EXPECT_EQ(form->font().styleHint(), QFont::SansSerif);

    EXPECT_EQ(form->Button1->text(), QStringLiteral("Consertar"));
    EXPECT_EQ(form->Button1->geometry(), QRect(8, 8, 75, 25));
    EXPECT_EQ(form->Gauge1->geometry(), QRect(0, 45, 580, 21));
    EXPECT_EQ(form->Gauge1->Progress(), 0);
    EXPECT_EQ(form->Gauge1->MinValue(), 0);
    EXPECT_EQ(form->Gauge1->MaxValue(), 100);

    EXPECT_FALSE(form->UniConnection1.Connected());
    EXPECT_EQ(server.clientConnects(), 0);
}

// The platform's own event loop runs (GLib's, on Linux), so that the platform theme's live
// settings reach the window; nothing forces Qt's own dispatcher instead.
TEST_F(WindowTest, RunsOnTheDefaultGlibDispatcher) {
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_NO_GLIB"));
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_NE(std::string(dispatcher->metaObject()->className()).find("Glib"), std::string::npos)
        << dispatcher->metaObject()->className();
}

TEST_F(WindowTest, ButtonHasTheFocusFirst) {
    showForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->Button1);
}

struct PressCase {
    const char *label;
    void (*press)(TForm1 &);
};

class WindowPressTest : public WindowTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(WindowPressTest, RunsThePassAndTheGaugeEndsAtFull) {
    createTables({"clientes", "pedidos", "produtos"});
    showForm();
    ErrorBoxReader boxes;

    GetParam().press(*form);

    EXPECT_EQ(server.clientStatements(),
              listingThen(optimizeStatements({"clientes", "pedidos", "produtos"})));
    EXPECT_EQ(form->Gauge1->MaxValue(), 3);
    EXPECT_EQ(form->Gauge1->Progress(), 3);
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
    EXPECT_TRUE(boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowPressTest,
    ::testing::Values(
        PressCase{"mouse", [](TForm1 &f) { QTest::mouseClick(f.Button1, Qt::LeftButton); }},
        PressCase{"space", [](TForm1 &f) { QTest::keyClick(f.Button1, Qt::Key_Space); }},
        PressCase{"enter", [](TForm1 &f) { QTest::keyClick(f.Button1, Qt::Key_Return); }}),
    [](const auto &row) { return std::string(row.param.label); });

TEST_F(WindowTest, ServerDownShowsTheConnectionErrorAndTheNextPressWorks) {
    createTables({"a", "b"});
    showForm();
    server.stop();
    ErrorBoxReader boxes;

    form->Button1->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("Quarvel Tables"));
    // The client library's own text, the system's error number in parentheses, and no full
    // stop after the closing parenthesis.
    const QString text = boxes.shown[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Can't connect to server on '127.0.0.1' (")) &&
                text.endsWith(QStringLiteral(")")))
        << text.toStdString();
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(form->Gauge1->Progress(), 0);
    EXPECT_EQ(form->Gauge1->MaxValue(), 100);
    EXPECT_TRUE(form->isVisible());

    server.start();
    form->Button1->click();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "b"})));
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
}

TEST_F(WindowTest, FailedTablesAreSummedUpInTheErrorBoxAfterTheLastTable) {
    createTables({"t1", "t2", "t3", "t4"});
    showForm();
    ErrorBoxReader boxes;
    AfterTable killer(*form, 1, [this] { server.kill(); });

    form->Button1->click();
    server.start();

    ASSERT_EQ(boxes.shown.size(), 1u);
    const QString text = boxes.shown[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Não foi possível otimizar 3 de 4 tabelas: ")))
        << text.toStdString();
    EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("Quarvel Tables"));
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
}

// The server answers for a table it could not optimise with rows: the box names the table
// and the server's reason once the pass is through.
TEST_F(WindowTest, TableTheServerAnswersForWithAnErrorRowIsNamedInTheBox) {
    createTables({"a", "z"});
    server.exec("CREATE TABLE vendra.ver (id INT) WITH SYSTEM VERSIONING");
    showForm();
    ErrorBoxReader boxes;

    form->Button1->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("Não foi possível otimizar 1 de 3 tabelas: `ver`: Not allowed for "
                             "system-versioned `vendra`.`ver`. Change "
                             "@@system_versioning_alter_history to proceed with ALTER."));
    EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("Quarvel Tables"));
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "ver", "z"})));
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
}

// A server's message is shown as it stands, whatever markup it holds.
TEST_F(WindowTest, ErrorBoxShowsMarkupAsPlainText) {
    ErrorBoxReader boxes;
    auto *application = qobject_cast<TApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);

    application->showException(
        std::runtime_error("<a href=\"http://127.0.0.1/\">Clique</a> <b>aqui</b>"));

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].format, Qt::PlainText);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("<a href=\"http://127.0.0.1/\">Clique</a> <b>aqui</b>."));
}

struct NestedCase {
    const char *label;
    int pressAfterTable;
    Statements optimized;
};

class NestedPressTest : public WindowTest, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(NestedPressTest, PressDuringAPassStartsTheListAgainFromTheFirstTable) {
    createTables({"a", "b", "c", "d"});
    showForm();
    ErrorBoxReader boxes;
    AfterTable pressAgain(*form, GetParam().pressAfterTable, [this] { form->Button1->click(); });

    form->Button1->click();

    EXPECT_EQ(server.clientStatements(), listingThen(GetParam().optimized));
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
    EXPECT_TRUE(boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, NestedPressTest,
    ::testing::Values(NestedCase{"after_first_table",
                                 1,
                                 {"OPTIMIZE TABLE `a`", "OPTIMIZE TABLE `a`", "OPTIMIZE TABLE `b`",
                                  "OPTIMIZE TABLE `c`", "OPTIMIZE TABLE `d`"}},
                      NestedCase{"after_third_table",
                                 3,
                                 {"OPTIMIZE TABLE `a`", "OPTIMIZE TABLE `b`", "OPTIMIZE TABLE `c`",
                                  "OPTIMIZE TABLE `a`", "OPTIMIZE TABLE `b`", "OPTIMIZE TABLE `c`",
                                  "OPTIMIZE TABLE `d`"}},
                      NestedCase{"after_last_table",
                                 4,
                                 {"OPTIMIZE TABLE `a`", "OPTIMIZE TABLE `b`", "OPTIMIZE TABLE `c`",
                                  "OPTIMIZE TABLE `d`", "OPTIMIZE TABLE `a`", "OPTIMIZE TABLE `b`",
                                  "OPTIMIZE TABLE `c`", "OPTIMIZE TABLE `d`"}}),
    [](const auto &row) { return std::string(row.param.label); });

// A press after the first table starts the list again; that walk loses its server after its
// own first table. Its failures are the ones shown, once, after the last table.
TEST_F(WindowTest, FailuresOfTheWalkAPressStartedAreShownAfterTheLastTable) {
    createTables({"a", "b", "c"});
    showForm();
    ErrorBoxReader boxes;
    AfterTable pressAgain(*form, 1, [this] { form->Button1->click(); });
    // Between tables, once the log holds the listing and `a` twice.
    QTimer killer;
    killer.setInterval(0);
    QObject::connect(&killer, &QTimer::timeout, [&] {
        if (form->waitingForServer() || server.clientStatements().size() < 3)
            return;
        killer.stop();
        server.kill();
    });
    killer.start();

    form->Button1->click();
    server.start();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("Não foi possível otimizar 2 de 3")))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
}

// Presses that pile up before one dispatch (an autoclicker, a bouncing switch) take effect
// one per dispatch, each starting the list again, and never run one pass inside another: the
// dispatches between tables all run at about the same depth of the stack, where passes nested
// one per press would take some kilobytes each.
TEST_F(WindowTest, PressesPiledUpTakeEffectOnePerDispatchWithoutNesting) {
    constexpr int presses = 200;
    createTables({"a", "b", "c", "d"});
    showForm();
    ErrorBoxReader boxes;
    AfterTable storm(*form, 2, [this] {
        for (int i = 0; i < presses; ++i)
            form->Button1->click();
    });
    std::vector<std::uintptr_t> dispatchDepths;
    QTimer depthProbe;
    depthProbe.setInterval(0);
    QObject::connect(&depthProbe, &QTimer::timeout, [&] {
        if (!form->waitingForServer())
            dispatchDepths.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    });
    depthProbe.start();

    form->Button1->click();
    depthProbe.stop();

    Statements optimized = optimizeStatements({"a", "b"});
    for (int i = 0; i < presses; ++i)
        optimized.push_back("OPTIMIZE TABLE `a`");
    for (const char *name : {"b", "c", "d"})
        optimized.push_back(std::string("OPTIMIZE TABLE `") + name + "`");
    EXPECT_EQ(server.clientStatements(), listingThen(optimized));
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_GE(dispatchDepths.size(), static_cast<std::size_t>(presses));
    const auto [lowest, highest] = std::ranges::minmax(dispatchDepths);
    EXPECT_LT(highest - lowest, 16u * 1024) << "a press ran a pass inside the pass";
}

// The walk loses its statement (the server drops the connection while another client holds
// the table), and a press made meanwhile takes effect at the next dispatch: the new walk
// reconnects and optimises every table, so the lost statement is not reported.
TEST_F(WindowTest, WalkSupersededByAPressShowsNoStaleFailure) {
    createTables({"t1", "t2", "t3"});
    showForm();
    ErrorBoxReader boxes;
    std::thread waker;
    AfterTable holdThenPress(*form, 1, [&] {
        server.exec("LOCK TABLES vendra.t2 WRITE");
        waker = std::thread([&] {
            const std::string running = "SELECT id FROM information_schema.processlist WHERE "
                                        "info = 'OPTIMIZE TABLE `t2`'";
            std::vector<std::vector<std::string>> found;
            for (int tries = 0; tries < 400 && found.empty(); ++tries) {
                found = server.query(running);
                if (found.empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The user presses while the window waits on the statement.
            QMetaObject::invokeMethod(
                form->Button1, [&] { QTest::mouseClick(form->Button1, Qt::LeftButton); },
                Qt::QueuedConnection);
            if (!found.empty())
                server.exec("KILL CONNECTION " + found[0][0]);
            server.exec("UNLOCK TABLES");
        });
    });

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    waker.join();

    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text.toStdString();
    EXPECT_EQ(server.clientStatements(),
              listingThen(optimizeStatements({"t1", "t2", "t1", "t2", "t3"})));
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
}

// A key as the window system hands it to the window.
void sendKey(QWindow *window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
             bool autoRepeat) {
    qt_handleKeyEvent(window, type, key, modifiers, QString(), autoRepeat);
}

// How a held key's repeats reach the button: X sends each as a release and a press at the
// same time, which Qt marks as repeated when it reads them together, and passes on
// unmarked when it reads them apart.
enum class Repeats { Marked, ReadApart };

void repeatKey(QWindow *window, QWidget *focus, int key, Qt::KeyboardModifiers modifiers,
               Repeats repeats, int times) {
    static quint64 time = 1'000'000'000;
    for (int i = 0; i < times; ++i) {
        if (repeats == Repeats::Marked) {
            sendKey(window, QEvent::KeyRelease, key, modifiers, true);
            sendKey(window, QEvent::KeyPress, key, modifiers, true);
            continue;
        }
        time += 40;
        for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
            QKeyEvent event(type, key, modifiers);
            event.setTimestamp(time);
            QApplication::sendEvent(focus, &event);
        }
    }
}

struct HeldKeyCase {
    const char *label;
    int key;
    Qt::KeyboardModifiers modifiers;
    Repeats repeats;
};

class HeldKeyTest : public WindowTest, public ::testing::WithParamInterface<HeldKeyCase> {};

TEST_P(HeldKeyTest, HeldKeyIsOnePress) {
    createTables({"a", "b", "c"});
    showForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->Button1);
    ErrorBoxReader boxes;
    QWindow *window = form->windowHandle();
    const int key = GetParam().key;
    const Qt::KeyboardModifiers modifiers = GetParam().modifiers;
    // The key repeats during a pass that its press started (Space starts one at its
    // release), and on after the pass has ended, for as long as it is held.
    bool held = false;
    AfterTable whilePassing(*form, 1, [&] {
        if (held)
            repeatKey(window, form->Button1, key, modifiers, GetParam().repeats, 10);
    });

    held = true;
    sendKey(window, QEvent::KeyPress, key, modifiers, false);
    repeatKey(window, form->Button1, key, modifiers, GetParam().repeats, 10);
    held = false;
    sendKey(window, QEvent::KeyRelease, key, modifiers, false);
    QCoreApplication::processEvents();

    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "b", "c"})));
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
    EXPECT_TRUE(boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, HeldKeyTest,
    ::testing::Values(HeldKeyCase{"return", Qt::Key_Return, Qt::NoModifier, Repeats::Marked},
                      HeldKeyCase{"keypad_enter", Qt::Key_Enter, Qt::KeypadModifier,
                                  Repeats::Marked},
                      HeldKeyCase{"return_repeats_read_apart", Qt::Key_Return, Qt::NoModifier,
                                  Repeats::ReadApart},
                      HeldKeyCase{"space", Qt::Key_Space, Qt::NoModifier, Repeats::Marked}),
    [](const auto &row) { return std::string(row.param.label); });

TEST_F(WindowTest, CloseDuringAPassWaitsForThePassToEnd) {
    createTables({"a", "b", "c"});
    showForm();
    bool closedAtOnce = true;
    bool visibleLater = false;
    AfterTable closer(*form, 1, [&] { closedAtOnce = form->close(); });
    AfterTable looker(*form, 2, [&] { visibleLater = form->isVisible(); });

    form->Button1->click();

    EXPECT_FALSE(closedAtOnce);
    EXPECT_TRUE(visibleLater);
    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "b", "c"})));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowTest, CloseWhileIdleClosesAtOnce) {
    showForm();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(server.clientConnects(), 0);
}

struct ExitCase {
    const char *label;
    bool serverDiesMidPass;
    size_t boxes;
};

class CloseExitTest : public WindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CloseExitTest, CloseDuringAPassEndsTheProgramWithStatusZeroWhenThePassReturns) {
    createTables({"a", "b", "c"});
    showForm();
    ErrorBoxReader boxes;
    AfterTable closer(*form, 1, [&] {
        form->close();
        if (GetParam().serverDiesMidPass)
            server.kill();
    });
    QTimer::singleShot(0, form->Button1, &QPushButton::click);
    QTimer hung;
    hung.setSingleShot(true);
    QObject::connect(&hung, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    hung.start(60000);

    const int status = QCoreApplication::exec();
    server.start();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(boxes.shown.size(), GetParam().boxes);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Gauge1->PercentDone(), 100);
    if (!GetParam().serverDiesMidPass) {
        EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements({"a", "b", "c"})));
    }
}

INSTANTIATE_TEST_SUITE_P(Window, CloseExitTest,
                         ::testing::Values(ExitCase{"pass_succeeds", false, 0},
                                           ExitCase{"pass_fails_error_shown_first", true, 1}),
                         [](const auto &row) { return std::string(row.param.label); });

} // namespace
