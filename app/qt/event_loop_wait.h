#pragma once

#include "server_wait.h"

#include <QElapsedTimer>

#include <chrono>
#include <optional>

// Waits for the server inside the application's event loop, so that meanwhile the window
// repaints, answers the desktop's liveness ping and accessibility queries, and takes input.
// Whatever runs meanwhile (input, timers, posted events, accessibility actions) must check
// waiting() before it acts on the connection: the client library is in the middle of a call.
class EventLoopWait : public ServerWait {
public:
    // An answer within this never goes through the event loop.
    static constexpr std::chrono::milliseconds quickAnswer{5};
    // The longest the window's events may wait behind quick answers.
    static constexpr std::chrono::milliseconds eventsDue{50};

    EventLoopWait();

    std::chrono::milliseconds patience() override;
    void waitFor(const Socket &socket, std::optional<std::chrono::milliseconds> timeout) override;

    // True while a wait runs the event loop.
    bool waiting() const noexcept { return m_waiting; }
    // Says that the window's events were just dispatched, outside any wait.
    void eventsDispatched() noexcept { m_sinceEvents.start(); }

private:
    QElapsedTimer m_sinceEvents;
    bool m_waiting = false;
};
