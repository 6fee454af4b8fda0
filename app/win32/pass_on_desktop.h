#pragma once

#include "handles.h"

#include <shobjidl.h>

// What the desktop sees of a running pass besides the window itself: the gauge's share on the
// window's taskbar button, and a flash of that button when a pass ends while the window is
// not the active one. The window says when its taskbar button is made, when its outermost
// pass starts and ends, and when the percentage the gauge shows changes. Until the button is
// made (never, without a taskbar that shows progress) only the flash is left.
class PassOnDesktop {
public:
    // `window` outlives this object (it owns it).
    explicit PassOnDesktop(HWND window) noexcept
        : m_window(window) {}

    // The taskbar made the window's button (again, after the taskbar itself restarted): from
    // now on the button shows the passes, beginning with a running one.
    void taskbarButtonCreated();
    // The outermost pass started at `percent`: the taskbar button shows it.
    void passStarted(int percent);
    // The outermost pass is over, however it ended, before any error box shows: the
    // button's bar goes, and the button flashes unless the window is the active one.
    void passEnded();
    void percentShown(int percent);

private:
    void showOnButton();

    HWND m_window;
    ComPtr<ITaskbarList3> m_taskbar;
    bool m_running = false;
    int m_percent = 0;
};
