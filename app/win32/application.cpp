#include "application.h"

#include "error_box_text.h"
#include "wide_text.h"

#include <system_error>

namespace {

// A held key repeats its WM_KEYDOWN or WM_SYSKEYDOWN with the previous-state bit set. The
// dialog keys act on every WM_KEYDOWN of Enter, and each press would start the list again
// from its first table (the button already takes a held Space as one press); the system
// closes the window at every WM_SYSKEYDOWN of Alt+F4. Held, either is one press, one close.
// (Repeats that come as fresh presses, as X's do under wine, are PressPolicy's to join.)
bool isRepeatedKey(const MSG &message) noexcept {
    if ((message.lParam & (1L << 30)) == 0)
        return false;
    return (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) ||
           (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4);
}

} // namespace

TApplication::TApplication(HINSTANCE instance)
    : m_module(instance) {
    s_instance = this;
}

TApplication::~TApplication() {
    s_instance = nullptr;
}

int TApplication::Run() {
    MSG message{};
    while (!m_terminated) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1)
            return 1;
        if (got == 0) {
            m_terminated = true;
            m_exitCode = static_cast<int>(message.wParam);
            break;
        }
        dispatch(message);
    }
    return m_exitCode;
}

void TApplication::ProcessMessages() {
    MSG message{};
    // The quit is taken off the queue and kept: left there, it would wake every wait for
    // input at once, and the messages behind it would never be dispatched.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            m_terminated = true;
            m_exitCode = static_cast<int>(message.wParam);
            continue;
        }
        dispatch(message);
    }
}

void TApplication::dispatch(MSG &message) {
    if (isRepeatedKey(message))
        return;
    if (m_mainWindow && IsDialogMessageW(m_mainWindow, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void TApplication::showException(const std::exception &error) {
    const std::wstring text = widen(errorBoxText(error.what()));
    const std::wstring caption = widen(m_title);
    MessageBoxW(m_mainWindow, text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
}

void showCurrentException() noexcept {
    showHandledException([](const std::exception &error) {
        if (auto *application = TApplication::instance()) {
            application->showException(error);
            return;
        }
        OutputDebugStringW(widen(error.what()).c_str());
    });
}

void throwLastError(const char *call) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), call);
}
