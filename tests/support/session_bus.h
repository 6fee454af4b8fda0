#pragma once

#include "child_process.h"

#include <filesystem>
#include <string>

// A private session bus (dbus-daemon --session) on a socket in `folder`, stopped when the
// object goes. Throws std::runtime_error when it has not started within 15 s (dbus-daemon
// missing, say).
class SessionBus {
public:
    // Whether the bus starts a service when a name nobody owns is called: Standard as a
    // desktop's bus does, from the system's service files (the keyring's daemon for
    // org.freedesktop.secrets, say); None for a bus on which only what a test starts answers.
    enum class Activation { Standard, None };

    explicit SessionBus(const std::filesystem::path &folder,
                        Activation activation = Activation::Standard);

    // Its address, e.g. "unix:path=/tmp/.../bus".
    const std::string &address() const noexcept { return m_address; }
    // DBUS_SESSION_BUS_ADDRESS=<address>, for a child's environment.
    std::string environment() const { return "DBUS_SESSION_BUS_ADDRESS=" + m_address; }

private:
    ChildProcess m_daemon;
    std::string m_address;
};
