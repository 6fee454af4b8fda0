#pragma once

#include "connection_settings.h"
#include "event_loop_wait.h"
#include "mysql_uni_provider.h"
#include "pass_progress.h"
#include "string_field.h"
#include "uni_connection.h"
#include "uni_query.h"

#include <QWidget>

class PassOnDesktop;
class QPushButton;
class TGauge;

// The main window: one button that runs the optimisation pass and one gauge that shows it.
// It owns the database components, which connect at the first press, not before.
//
// When a press and a close take effect, decided here alone. The pass runs on this thread.
// The window's events run between tables and also while a statement waits for the server
// (the window repaints, answers the desktop and takes input), but during a wait a press or a
// close only leaves a note here: nothing of ours acts on the link while a call is in flight.
// - A press during a press (its error box included), by any route (mouse, keys, click(), the
//   accessibility press action), is counted. Each dispatch between tables takes one and has
//   the running pass start the list again from the first table (see optimizeAllTables); the
//   others take effect at the dispatches that follow, one each. No pass runs inside another,
//   so no number of presses grows the stack. Presses left when the pass ends (on its error
//   before another dispatch, or made while its error box is up) are dropped, as the box
//   drops the mouse's.
// - The first close during a press is held until the press is over (its error shown, if
//   any), then closes the window.
// - A second close during a press ends the program at once with status 0, even while a
//   statement waits for a server that no longer answers. Nothing runs on the way out, so
//   nothing more is sent, not even the farewell that closing the connection sends (nor could
//   the client library close it in the middle of its call); the system drops the link, and
//   the server finishes or abandons that one table by itself. Only the taskbar is told first
//   that the bar goes, waiting a bounded time for the session bus (PassOnDesktop).
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(const ConnectionSettings &settings = ConnectionSettings::design(),
                    QWidget *parent = nullptr);

    // Runs the pass over every table, dispatching pending events after each one; its errors
    // rise unchanged. A press or a close made meanwhile is left to the press that called it.
    void Button1Click();

    // True while a statement waits for the server's answer (events run; see above).
    bool waitingForServer() const noexcept { return m_serverWait.waiting(); }

    // The design's components, in the design's order.
    TUniConnection UniConnection1;
    TMySQLUniProvider MySQLUniProvider1;
    TUniQuery qryEu;
    QPushButton *Button1 = nullptr;
    TUniQuery qryM;
    TStringField qryMTables_in_vendra;
    TGauge *Gauge1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void button1Clicked();
    void press();
    PassProgress::AfterEvents dispatchBetweenTables();

    EventLoopWait m_serverWait;
    bool m_pressing = false; // a press runs: its pass or its error box
    int m_pressesHeld = 0;   // presses during it, each to take effect at one dispatch
    bool m_closeRequested = false;
    PassOnDesktop *m_desktop = nullptr;
};
