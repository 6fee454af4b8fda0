#include "socket_poll.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <winsock2.h>

SocketEvents pollSocket(SocketDescriptor socket, SocketEvents wanted,
                        std::optional<std::chrono::milliseconds> limit) {
    const auto handle = static_cast<SOCKET>(socket);
    fd_set reads;
    fd_set writes;
    fd_set faults;
    FD_ZERO(&reads);
    FD_ZERO(&writes);
    FD_ZERO(&faults);
    if (wanted.read)
        FD_SET(handle, &reads);
    if (wanted.write)
        FD_SET(handle, &writes);
    // Winsock reports a connect that failed among the faults, never among the writable
    // sockets, so the faults are always watched.
    FD_SET(handle, &faults);

    timeval timeout{};
    if (limit) {
        const long long ms = std::clamp<long long>(limit->count(), 0, INT_MAX);
        timeout.tv_sec = static_cast<long>(ms / 1000);
        timeout.tv_usec = static_cast<long>(ms % 1000 * 1000);
    }
    // The first argument is ignored by Winsock.
    const int selected = ::select(0, &reads, &writes, &faults, limit ? &timeout : nullptr);
    if (selected == 0)
        return {};
    if (selected == SOCKET_ERROR)
        return wanted;

    bool broken = false;
    bool urgent = false;
    if (FD_ISSET(handle, &faults)) {
        // A fault is either a failed connect (the socket holds its error) or urgent data.
        int error = 0;
        int size = sizeof error;
        broken = ::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                              &size) != 0 ||
                 error != 0;
        urgent = !broken;
    }
    if (broken)
        return wanted;
    SocketEvents ready;
    ready.read = wanted.read && FD_ISSET(handle, &reads);
    ready.write = wanted.write && FD_ISSET(handle, &writes);
    ready.except = wanted.except && urgent;
    return ready.any() ? ready : wanted;
}

void leaveSocketTimedOut() noexcept {
    // The library reports its other socket failures on Windows with Winsock's numbers too.
    WSASetLastError(WSAETIMEDOUT);
    errno = WSAETIMEDOUT;
}
