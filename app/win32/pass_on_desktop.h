#pragma once

#include "handles.h"

#include <shobjidl.h>

class TGauge;

// What the desktop sees of a running pass besides the window itself: the gauge's share on the
// window's taskbar button, the busy state on the gauge for assistive technology, the reason
// the session's end waits for the program ("Otimizando tabelas…", shown where Windows lists
// the programs that hold a log-off or shutdown up), the system kept awake (no sleep, the
// screen may still go off), and a flash of that button when a pass ends while the window is
// not the active one. The window says
// when its taskbar button is made and when its outermost pass starts and ends; the shown
// percentage comes from the gauge. Until the button is made (never, without a taskbar that
// shows progress) only the busy state and the flash are left.
class PassOnDesktop {
public:
    // Both outlive this object (the window owns it); it listens to the gauge's percentage.
    PassOnDesktop(HWND window, TGauge &gauge);

    // The taskbar made the window's button (again, after the taskbar itself restarted): from
    // now on the button shows the passes, beginning with a running one.
    void taskbarButtonCreated();
    // The outermost pass started: the taskbar button shows the gauge's share, the gauge is
    // busy.
    void passStarted();
    // The outermost pass is over, however it ended, before any error box shows: the
    // button's bar goes, the gauge is no longer busy, and the button flashes unless the
    // window is the active one.
    void passEnded();
    // True from passStarted() to passEnded().
    bool running() const noexcept { return m_running; }
    // The program is about to end in the middle of a pass, with nothing run on the way out.
    // Nothing to do here: the taskbar takes a button's bar away with its process.
    void programEnding() noexcept {}

private:
    void percentShown(int percent);
    void showOnButton();

    HWND m_window;
    TGauge &m_gauge;
    ComPtr<ITaskbarList3> m_taskbar;
    bool m_running = false;
    int m_percent = 0;
};
