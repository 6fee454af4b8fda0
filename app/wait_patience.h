#pragma once

#include <chrono>

// When a statement's wait goes through the shell's event loop, the same in every shell. A
// quick answer is waited for outside the loop, so that a pass of many small tables is not held
// up by the window's events; but never so long that those events wait more than eventsDue
// since they were last dispatched. Each shell's EventLoopWait keeps one of these.
class WaitPatience {
public:
    // An answer within this never goes through the event loop.
    static constexpr std::chrono::milliseconds quickAnswer{5};
    // The longest the window's events may wait behind quick answers.
    static constexpr std::chrono::milliseconds eventsDue{50};

    // How long the next answer may be waited for without the event loop: quickAnswer at most,
    // nothing once the events are due.
    std::chrono::milliseconds patience() const noexcept;
    // Says that the window's events were just dispatched.
    void eventsDispatched() noexcept { m_lastDispatch = Clock::now(); }

    // True between waitStarted() and the waitEnded() that matches it.
    bool waiting() const noexcept { return m_waiting; }
    // A wait through the event loop starts; answers whether one ran already (the events it
    // dispatches may start a statement of their own), which goes to the matching waitEnded().
    bool waitStarted() noexcept;
    // The wait is over, and the events it ran count as just dispatched.
    void waitEnded(bool wasWaiting) noexcept;

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point m_lastDispatch = Clock::now();
    bool m_waiting = false;
};
