#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

class QWidget;

// Hands a window the closes the window manager asks for while a modal box (the error box of
// a press) blocks it. Qt drops such a close before any close event is made, where the press's
// rule (PressPolicy) holds a close during the box and takes it once the box is gone. Under X11
// (the window manager's WM_DELETE_WINDOW) only; on another window system, nothing.
class BlockedCloseFilter : public QAbstractNativeEventFilter {
public:
    // `window` outlives this; `closeAsked` is called for each close asked for while blocked.
    // Installs itself in the running application, and leaves it when destroyed.
    BlockedCloseFilter(const QWidget &window, std::function<void()> closeAsked);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    const QWidget &m_window;
    std::function<void()> m_closeAsked;
    std::uint32_t m_protocols = 0;    // the atom WM_PROTOCOLS; 0 without X11
    std::uint32_t m_deleteWindow = 0; // the atom WM_DELETE_WINDOW
};
