#pragma once

#include "handles.h"

#include <shobjidl.h>

// What the desktop sees of a running pass besides the window itself: the gauge's share on the
// window's taskbar button, and a flash of that button when a pass ends while the window is
// not the active one. The window says when its outermost pass starts and ends, the gauge
// when the percentage it shows changes. Without a taskbar (none running, or none that
// shows progress) only the flash is left.
class PassOnDesktop {
public:
    // `window` outlives this object (it owns it).
    explicit PassOnDesktop(HWND window) noexcept
        : m_window(window) {}

    // The outermost pass started at `percent`: the taskbar button shows it.
    void passStarted(int percent);
    // The outermost pass is over, however it ended, before any error box shows: the
    // button's bar goes, and the button flashes unless the window is the active one.
    void passEnded();
    void percentShown(int percent);

private:
    HWND m_window;
    ComPtr<ITaskbarList3> m_taskbar; // made at the first pass: by then the button exists
    bool m_running = false;
};
