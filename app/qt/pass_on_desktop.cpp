#include "pass_on_desktop.h"

#include "atspi_busy_event.h"
#include "gauge.h"
#include "session_inhibitor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

PassOnDesktop::PassOnDesktop(QWidget &window, TGauge &gauge)
    : QObject(&window)
    , m_window(window)
    , m_gauge(gauge)
    , m_launcher(QGuiApplication::desktopFileName())
    , m_busyEvent(new AtSpiBusyEvent(gauge, this))
    , m_inhibitor(new SessionInhibitor(window)) {
    connect(&m_gauge, &TGauge::percentDoneChanged, this, &PassOnDesktop::percentShown);
}

void PassOnDesktop::passStarted() {
    m_running = true;
    // Once a pass, never a table: the bus is asked without waiting for its answer.
    m_inhibitor->inhibit();
    m_gauge.setBusy(true);
    m_busyEvent->busyChanged(true);
    m_launcher.showProgress(m_gauge.PercentDone() / 100.0);
}

void PassOnDesktop::passEnded() {
    m_running = false;
    m_inhibitor->release();
    m_launcher.hideProgress();
    m_gauge.setBusy(false);
    m_busyEvent->busyChanged(false);
    // Qt asks only for a window that is not the active one; on X11 the window
    // manager then marks its entry (_NET_WM_STATE_DEMANDS_ATTENTION) until it is activated.
    QApplication::alert(&m_window);
}

void PassOnDesktop::programEnding() {
    // A dock keeps the last bar it was told of for as long as it does not see the program
    // leave the bus, which some never notice when a program ends without a word.
    m_launcher.hideProgressWithin(programEndWait);
}

void PassOnDesktop::percentShown(int percent) {
    // The gauge also moves outside a pass (a test, say); the taskbar shows passes only.
    if (m_running)
        m_launcher.showProgress(percent / 100.0);
}
