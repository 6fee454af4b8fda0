#pragma once

#include "blocked_close_filter.h"
#include "connection_settings.h"
#include "event_loop_wait.h"
#include "mysql_uni_provider.h"
#include "pass_progress.h"
#include "press_policy.h"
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
// When a press and a close take effect is PressPolicy's rule; this window hands it every
// press, by any route (mouse, keys, click(), the accessibility press action), and every close,
// the window manager's during the error box too (which Qt itself drops).
// The window's events run between tables and also while a statement waits for the server (the
// window repaints, answers the desktop and takes input). When a second close during a press
// ends the program at once, only the taskbar is told first that the bar goes, waiting a
// bounded time for the session bus (PassOnDesktop).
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
    PassProgress::AfterEvents dispatchBetweenTables();
    // A close asked for, by any route: whether the window closes now (see PressPolicy).
    bool closeAsked();
    // The window manager's close while the error box blocks the window, which Qt drops.
    void closeAskedWhileBlocked();

    EventLoopWait m_serverWait;
    PressPolicy m_pressPolicy;
    PassOnDesktop *m_desktop = nullptr;
    BlockedCloseFilter m_blockedCloses{*this, [this] { closeAskedWhileBlocked(); }};
};
