#pragma once

#include "server_wait.h"
#include "wait_patience.h"

#include <chrono>
#include <optional>

// Waits for the server inside the application's event loop, so that meanwhile the window
// repaints, answers the desktop's liveness ping and accessibility queries, and takes input.
// Whatever runs meanwhile (input, timers, posted events, accessibility actions) must check
// waiting() before it acts on the connection: the client library is in the middle of a call.
// How long an answer is waited for outside the loop is WaitPatience's rule.
class EventLoopWait : public ServerWait {
public:
    std::chrono::milliseconds patience() override;
    void waitFor(const Socket &socket, std::optional<std::chrono::milliseconds> timeout) override;

    // True while a wait runs the event loop.
    bool waiting() const noexcept { return m_patience.waiting(); }
    // Says that the window's events were just dispatched, outside any wait.
    void eventsDispatched() noexcept { m_patience.eventsDispatched(); }

private:
    WaitPatience m_patience;
};
