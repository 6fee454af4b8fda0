#include "press_policy.h"

#include <utility>

PressPolicy::AfterPress PressPolicy::press(const std::function<void()> &runPress) {
    if (m_pressing) {
        ++m_pressesHeld;
        return AfterPress::StayOpen;
    }
    m_pressing = true;
    runPress();
    m_pressing = false;
    // A press still held has no dispatch left to take effect at; a close held meanwhile is
    // honoured now, after the error box.
    m_pressesHeld = 0;
    if (std::exchange(m_closeRequested, false))
        return AfterPress::Close;
    return AfterPress::StayOpen;
}

PassProgress::AfterEvents PressPolicy::afterDispatch() noexcept {
    if (m_pressesHeld == 0)
        return PassProgress::AfterEvents::GoOn;
    --m_pressesHeld;
    return PassProgress::AfterEvents::StartAgain;
}

PressPolicy::OnClose PressPolicy::close(Clock::time_point at) noexcept {
    if (!m_pressing)
        return OnClose::Close;
    // Closing during a press would tear the window down under it; but a user who asks
    // twice will not wait for a server that may never answer again.
    const bool askedAgain = m_closeRequested && at - m_lastClose >= sameCloseWithin;
    if (askedAgain)
        return OnClose::EndProgramNow;
    m_closeRequested = true;
    m_lastClose = at;
    return OnClose::Hold;
}
