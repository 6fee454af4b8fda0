#pragma once

#include "handles.h"
#include "server_wait.h"

#include <chrono>
#include <optional>

class TApplication;

// Waits for the server inside the application's message loop, so that meanwhile the window
// repaints, answers the system's liveness checks and takes input. Whatever runs meanwhile
// (input, timers, sent messages) must check waiting() before it acts on the connection: the
// client library is in the middle of a call.
class MessageLoopWait : public ServerWait {
public:
    // An answer within this never goes through the message loop.
    static constexpr std::chrono::milliseconds quickAnswer{5};
    // The longest the window's messages may wait behind quick answers.
    static constexpr std::chrono::milliseconds eventsDue{50};

    // Throws std::system_error when the system has no event object to give.
    explicit MessageLoopWait(TApplication &application);

    std::chrono::milliseconds patience() override;
    void waitFor(const Socket &socket, std::optional<std::chrono::milliseconds> timeout) override;

    // True while a wait runs the message loop.
    bool waiting() const noexcept { return m_waiting; }
    // Says that the window's messages were just dispatched, outside any wait.
    void eventsDispatched() noexcept { m_lastDispatch = Clock::now(); }

private:
    using Clock = std::chrono::steady_clock;

    TApplication &m_application;
    WsaEvent m_socketReady;
    Clock::time_point m_lastDispatch = Clock::now();
    bool m_waiting = false;
};
