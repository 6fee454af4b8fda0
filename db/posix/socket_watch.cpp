/*
 * On POSIX each look is a plain pollSocket call, so m_readSignal stays -1.
 */
#include "socket_watch.h"

SocketWatch::SocketWatch(SocketDescriptor socket) noexcept
    : m_socket(socket) {
}

SocketWatch::~SocketWatch() = default;

SocketEvents SocketWatch::awaitReadable(std::chrono::milliseconds limit) const {
    return pollSocket(m_socket, {.read = true}, limit);
}
