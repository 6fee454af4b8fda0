#include "socket_watch.h"

#include <algorithm>

#include <winsock2.h>

SocketWatch::SocketWatch(SocketDescriptor socket) noexcept
    : m_socket(socket) {
    // Resets as a wait on it ends: a signal is for one wait, and none is left over for the
    // next answer's.
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return;
    // The socket is non-blocking already (the client library's calls are); a closed link
    // counts as readable, as poll() has it.
    if (WSAEventSelect(static_cast<SOCKET>(socket), event, FD_READ | FD_CLOSE) != 0) {
        CloseHandle(event);
        return;
    }
    m_readSignal = reinterpret_cast<std::intptr_t>(event);
}

SocketWatch::~SocketWatch() {
    if (m_readSignal == -1)
        return;
    WSAEventSelect(static_cast<SOCKET>(m_socket), nullptr, 0);
    CloseHandle(reinterpret_cast<HANDLE>(m_readSignal));
}

SocketEvents SocketWatch::awaitReadable(std::chrono::milliseconds limit) const {
    if (m_readSignal == -1)
        return pollSocket(m_socket, {.read = true}, limit);
    const auto ms = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
    switch (WaitForSingleObject(reinterpret_cast<HANDLE>(m_readSignal), ms)) {
    case WAIT_OBJECT_0:
        // Something came since the last read, perhaps read already: the read that follows
        // finds out.
        return {.read = true};
    case WAIT_TIMEOUT:
        return {};
    default:
        return pollSocket(m_socket, {.read = true}, limit);
    }
}
