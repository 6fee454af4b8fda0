#pragma once

#include "socket_poll.h"

#include <chrono>
#include <cstdint>

// What a connection keeps of its socket from its login to its close, for the first look for
// each answer, which is the one wait per statement of a pass of quick tables. On Windows the
// socket signals an event of its own whenever something comes to read (or the link closes),
// for as long as this lives: that look is one wait on the event, where a select() is a poll
// request and a wait. On POSIX systems poll() is that one call already, and nothing is kept.
// The look is bounded and may miss (a signal taken by an earlier look, one the system only
// gives again after a read that found data): whoever looks reads next and, finding nothing,
// waits through pollSocket, which never misses. The socket must outlive this object.
class SocketWatch {
public:
    explicit SocketWatch(SocketDescriptor socket) noexcept;
    ~SocketWatch();
    SocketWatch(const SocketWatch &) = delete;
    SocketWatch &operator=(const SocketWatch &) = delete;

    // Waits up to `limit` for something to read; read when it may have come, none when the
    // time passed first.
    SocketEvents awaitReadable(std::chrono::milliseconds limit) const;
    // The event the socket signals (a Windows event handle); -1 where there is none. Who
    // selects other events on the socket meanwhile selects FD_READ | FD_CLOSE on this one
    // again afterwards.
    std::intptr_t readSignal() const noexcept { return m_readSignal; }

private:
    SocketDescriptor m_socket;
    std::intptr_t m_readSignal = -1;
};
