/*
 * Budgets loop-free waiting by time since the last dispatch, and tracks nested waits.
 */
#include "wait_patience.h"

#include <algorithm>
#include <utility>

std::chrono::milliseconds WaitPatience::patience() const noexcept {
    const auto due = eventsDue - std::chrono::duration_cast<std::chrono::milliseconds>(
                                     Clock::now() - m_lastDispatch);
    // 47 ms after a dispatch this gives 3; after 60, -10 becomes 0.
    return std::clamp(due, std::chrono::milliseconds(0), quickAnswer);
}

bool WaitPatience::waitStarted() noexcept {
    return std::exchange(m_waiting, true);
}

void WaitPatience::waitEnded(bool wasWaiting) noexcept {
    // A nested wait puts back true, so the outer one still counts.
    m_waiting = wasWaiting;
    eventsDispatched();
}
