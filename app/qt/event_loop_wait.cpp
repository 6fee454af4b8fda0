#include "event_loop_wait.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

std::chrono::milliseconds EventLoopWait::patience() {
    return m_patience.patience();
}

void EventLoopWait::waitFor(const Socket &socket,
                            std::optional<std::chrono::milliseconds> timeout) {
    bool done = false;
    const auto finish = [&done] { done = true; };
    std::optional<QSocketNotifier> readable;
    std::optional<QSocketNotifier> writable;
    if (socket.read) {
        readable.emplace(socket.descriptor, QSocketNotifier::Read);
        QObject::connect(&*readable, &QSocketNotifier::activated, finish);
    }
    if (socket.write) {
        writable.emplace(socket.descriptor, QSocketNotifier::Write);
        QObject::connect(&*writable, &QSocketNotifier::activated, finish);
    }
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, finish);
    if (timeout)
        limit.start(*timeout);

    const bool wasWaiting = m_patience.waitStarted();
    // Not a QEventLoop of its own: once the application is asked to quit, every further
    // exec returns at once, and the answer would not have come yet. User input is taken
    // too, not left in the window system's queue: a close must be seen while a server
    // keeps the window waiting, and input held back there is looked at again, with GLib's
    // dispatcher, only once something new arrives.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_patience.waitEnded(wasWaiting);
}
