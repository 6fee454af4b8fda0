#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// A connection's socket as the operating system names it: a descriptor on POSIX systems,
// a SOCKET handle on Windows.
using SocketDescriptor = std::intptr_t;

// What a socket is asked for, or became ready for.
struct SocketEvents {
    bool read = false;
    bool write = false;
    bool except = false;

    bool any() const noexcept { return read || write || except; }
};

// Waits until `socket` is ready for one of `wanted`, or until `limit` has passed (nullopt: no
// limit; zero: only looks). Returns what it became ready for, of what was asked; none when the
// time passed first. A socket that failed or was hung up counts as ready for all that was
// asked: whoever reads or writes it next finds out what happened.
SocketEvents pollSocket(SocketDescriptor socket, SocketEvents wanted,
                        std::optional<std::chrono::milliseconds> limit);

// Leaves the word for a wait on the socket that ran out of time where the client library
// words its messages from (errno, as its own waits leave it), in the number a user of the
// system knows: ETIMEDOUT on POSIX systems, WSAETIMEDOUT (10060) on Windows, where the C
// runtime's ETIMEDOUT (138) is a number no Windows tool shows for a socket.
void leaveSocketTimedOut() noexcept;
