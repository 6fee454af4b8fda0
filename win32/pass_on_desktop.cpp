#include "pass_on_desktop.h"

void PassOnDesktop::passStarted(int percent) {
    m_running = true;
    if (!m_taskbar) {
        ITaskbarList3 *taskbar = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, reinterpret_cast<void **>(&taskbar))))
            m_taskbar.reset(taskbar);
        if (m_taskbar && FAILED(m_taskbar->HrInit()))
            m_taskbar.reset();
    }
    if (m_taskbar)
        m_taskbar->SetProgressState(m_window, TBPF_NORMAL);
    percentShown(percent);
}

void PassOnDesktop::passEnded() {
    m_running = false;
    if (m_taskbar)
        m_taskbar->SetProgressState(m_window, TBPF_NOPROGRESS);
    if (GetForegroundWindow() == m_window)
        return;
    // Flashes until the window comes to the foreground, as the Linux build's request for
    // attention lasts until the window is activated.
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = m_window;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
}

void PassOnDesktop::percentShown(int percent) {
    // The gauge also moves outside a pass; the taskbar shows passes only.
    if (m_running && m_taskbar)
        m_taskbar->SetProgressValue(m_window, static_cast<ULONGLONG>(percent), 100);
}
