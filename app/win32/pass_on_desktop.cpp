#include "pass_on_desktop.h"

#include "form_design.h"
#include "gauge.h"
#include "wide_text.h"

PassOnDesktop::PassOnDesktop(HWND window, TGauge &gauge)
    : m_window(window)
    , m_gauge(gauge) {
    m_gauge.setPercentDoneChanged([this](int percent) { percentShown(percent); });
}

void PassOnDesktop::taskbarButtonCreated() {
    // A restarted taskbar is a new object; the old one talks to nobody.
    m_taskbar.reset();
    ITaskbarList3 *taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void **>(&taskbar))))
        return;
    m_taskbar.reset(taskbar);
    if (FAILED(m_taskbar->HrInit())) {
        m_taskbar.reset();
        return;
    }
    if (m_running)
        showOnButton();
}

void PassOnDesktop::passStarted() {
    m_running = true;
    ShutdownBlockReasonCreate(m_window, widen(FormDesign::passReason).c_str());
    // For this thread, until passEnded says otherwise: idle time no longer puts the machine
    // to sleep in the middle of a pass.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    m_gauge.setBusy(true);
    m_percent = m_gauge.PercentDone();
    showOnButton();
}

void PassOnDesktop::passEnded() {
    m_running = false;
    SetThreadExecutionState(ES_CONTINUOUS);
    ShutdownBlockReasonDestroy(m_window);
    m_gauge.setBusy(false);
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
    m_percent = percent;
    // The gauge also moves outside a pass; the taskbar shows passes only.
    if (m_running && m_taskbar)
        m_taskbar->SetProgressValue(m_window, static_cast<ULONGLONG>(percent), 100);
}

void PassOnDesktop::showOnButton() {
    if (!m_taskbar)
        return;
    m_taskbar->SetProgressState(m_window, TBPF_NORMAL);
    m_taskbar->SetProgressValue(m_window, static_cast<ULONGLONG>(m_percent), 100);
}
