/*
 * Waits on one socket with poll() and translates between SocketEvents and poll's bits.
 */
#include "socket_poll.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>

SocketEvents pollSocket(SocketDescriptor socket, SocketEvents wanted,
                        std::optional<std::chrono::milliseconds> limit) {
    pollfd link{};
    link.fd = static_cast<int>(socket);
    link.events = static_cast<short>((wanted.read ? POLLIN : 0) | (wanted.write ? POLLOUT : 0) |
                                     (wanted.except ? POLLPRI : 0));
    // A negative limit becomes 0, because poll takes a negative timeout as no limit.
    const int timeoutMs =
        limit ? static_cast<int>(std::clamp<long long>(limit->count(), 0, INT_MAX)) : -1;
    int polled = 0;
    do {
        polled = ::poll(&link, 1, timeoutMs);
    } while (polled < 0 && errno == EINTR);
    if (polled == 0)
        return {};
    // If poll itself fails, the caller's next read or write meets the error.
    if (polled < 0)
        return wanted;
    const bool broken = (link.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    SocketEvents ready;
    ready.read = wanted.read && (broken || (link.revents & POLLIN) != 0);
    ready.write = wanted.write && (broken || (link.revents & POLLOUT) != 0);
    ready.except = wanted.except && (link.revents & POLLPRI) != 0;
    // A hang-up while only except was wanted sets none of the three, yet must not look like a
    // timeout.
    return ready.any() ? ready : wanted;
}

void leaveSocketTimedOut() noexcept {
    errno = ETIMEDOUT;
}
