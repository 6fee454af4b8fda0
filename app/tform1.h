#pragma once

#include "connection_settings.h"
#include "event_loop_wait.h"
#include "mysql_uni_provider.h"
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
// Between tables it dispatches the window's events; while a statement waits for the server,
// the window repaints and answers the desktop, but no handler of ours runs.
// - A press dispatched between tables re-enters Button1Click at once; the nested pass starts
//   the list again from the first table (see optimizeAllTables).
// - A press during a wait waits too: mouse and keys stay in the window system's queue, and a
//   press that does not pass through it (click() from a timer, the accessibility press
//   action) is held here. Either takes effect at the next dispatch between tables, as above;
//   a pass that ends on its error before another dispatch drops it, as the error box would.
// - A close during a pass is held until the outermost press is over (its error shown, if
//   any), then closes the window.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(const ConnectionSettings &settings = ConnectionSettings::design(),
                    QWidget *parent = nullptr);

    // Runs the pass over every table, dispatching pending events after each one; its errors
    // rise unchanged. A close requested meanwhile is left to the press that called it.
    void Button1Click();

    // True while a statement waits for the server's answer (events run, input is held).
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
    void dispatchBetweenTables();

    EventLoopWait m_serverWait;
    int m_passDepth = 0;   // passes running, nested ones included
    int m_pressesHeld = 0; // presses during a wait, each to take effect between tables
    bool m_closeRequested = false;
    PassOnDesktop *m_desktop = nullptr;
};
