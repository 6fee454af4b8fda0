#pragma once

#include "guarded_call.h"

#include <windows.h>

#include <exception>
#include <string>
#include <utility>

// The application object: the message loop, one round of dispatching the messages that wait,
// and one modal error box, captioned with its Title, for every error that escapes a handler.
// There is one per program.
class TApplication {
public:
    explicit TApplication(HINSTANCE instance);
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // The running application; nullptr before it is made and after it is gone.
    static TApplication *instance() noexcept { return s_instance; }

    HINSTANCE module() const noexcept { return m_module; }
    const std::string &Title() const noexcept { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    // The main window owns the error box and takes the dialog keys (Tab, Enter, Space).
    void setMainWindow(HWND window) noexcept { m_mainWindow = window; }

    // Runs the message loop until the quit message; returns its exit code.
    int Run();
    // Dispatches every message waiting now, and those that arrive meanwhile, then returns.
    // A quit message it meets (PostQuitMessage, or one posted to the thread by anyone) is
    // held: the round goes on with the other messages, and Run ends once the handler that
    // called it (a pass) is over, with the quit's exit code.
    void ProcessMessages();
    bool Terminated() const noexcept { return m_terminated; }

    // Shows `error` in the error box and returns when the user has closed it.
    // showCurrentException (guarded_call.h) shows through the running application, or writes
    // to the debugger's output when there is none.
    void showException(const std::exception &error);

private:
    void dispatch(MSG &message);

    static inline TApplication *s_instance = nullptr;
    HINSTANCE m_module;
    std::string m_title;
    HWND m_mainWindow = nullptr;
    bool m_terminated = false;
    int m_exitCode = 0;
};

// Throws the system's last error on this thread as std::system_error, naming the call that
// failed.
[[noreturn]] void throwLastError(const char *call);
