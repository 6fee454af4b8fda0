#pragma once

#include "launcher_entry.h"

#include <QObject>

#include <chrono>

class AtSpiBusyEvent;
class SessionInhibitor;
class QWidget;
class TGauge;

// What the desktop sees of a running pass besides the window itself: the gauge's share in
// the taskbar entry (launcher API), the busy state on the gauge for assistive technology, and
// a request for attention when a pass ends while the window is not the active one; and, while
// it runs, log-off and sleep held off where the session can (SessionInhibitor). The window
// says when its outermost pass starts and ends; the shown percentage comes from the gauge.
class PassOnDesktop : public QObject {
    Q_OBJECT

public:
    // Both outlive this object (the window owns it).
    PassOnDesktop(QWidget &window, TGauge &gauge);

    // The outermost pass started: the taskbar shows the gauge's share, the gauge is busy.
    void passStarted();
    // The outermost pass is over, however it ended, before any error box shows: the taskbar
    // bar goes, the gauge is no longer busy, and the window asks for attention unless active.
    void passEnded();
    // The program is about to end in the middle of a pass, with nothing run on the way out:
    // the taskbar bar goes, waiting for the bus for at most programEndWait.
    void programEnding();
    static constexpr std::chrono::milliseconds programEndWait{50};

private:
    void percentShown(int percent);

    QWidget &m_window;
    TGauge &m_gauge;
    LauncherEntry m_launcher;
    AtSpiBusyEvent *m_busyEvent = nullptr;
    SessionInhibitor *m_inhibitor = nullptr;
    bool m_running = false;
};
