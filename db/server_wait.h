#pragma once

#include "socket_poll.h"

#include <chrono>
#include <cstdint>
#include <optional>

// How a connection waits for its server. The connection first waits on its own, for at most
// patience(): most answers come within it, at no more cost than a blocking call. A longer
// wait is handed to waitFor, which may let the program do other work meanwhile, but never on
// this connection: the client library is in the middle of a call on it.
class ServerWait {
public:
    // The connection's socket and what the client library waits for on it.
    struct Socket {
        SocketDescriptor descriptor = -1;
        bool read = false;
        bool write = false;
        // SocketWatch::readSignal(): the event the socket signals between waits, which it
        // signals again once a wait that selected others is over; -1 when there is none.
        std::intptr_t readSignal = -1;
    };

    virtual ~ServerWait() = default;
    // How long the connection may still block on its own before it hands the wait over.
    virtual std::chrono::milliseconds patience() = 0;
    // Returns once the socket may be ready for what is asked, or once `timeout` has passed
    // (nullopt: no limit). The connection checks the socket itself afterwards.
    virtual void waitFor(const Socket &socket,
                         std::optional<std::chrono::milliseconds> timeout) = 0;
};
