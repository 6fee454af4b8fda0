#pragma once

#include "handles.h"
#include "server_wait.h"
#include "wait_patience.h"

#include <chrono>
#include <optional>

class TApplication;

// Waits for the server inside the application's message loop, so that meanwhile the window
// repaints, answers the system's liveness checks and takes input. Whatever runs meanwhile
// (input, timers, sent messages) must check waiting() before it acts on the connection: the
// client library is in the middle of a call.
// How long an answer is waited for outside the loop is WaitPatience's rule.
class EventLoopWait : public ServerWait {
public:
    // Throws std::system_error when the system has no event object to give.
    explicit EventLoopWait(TApplication &application);

    std::chrono::milliseconds patience() override;
    void waitFor(const Socket &socket, std::optional<std::chrono::milliseconds> timeout) override;

    // True while a wait runs the message loop.
    bool waiting() const noexcept { return m_patience.waiting(); }
    // Says that the window's messages were just dispatched, outside any wait.
    void eventsDispatched() noexcept { m_patience.eventsDispatched(); }

private:
    using Clock = std::chrono::steady_clock;

    TApplication &m_application;
    WsaEvent m_socketReady;
    WaitPatience m_patience;
};
