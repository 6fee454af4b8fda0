#pragma once

#include "child_process.h"

#include <filesystem>
#include <string>

// A private session bus (dbus-daemon --session) on a socket in `folder`, stopped when the
// object goes. Throws std::runtime_error when it has not started within 15 s (dbus-daemon
// missing, say).
class SessionBus {
public:
    // Services: whether the bus starts the machine's session services (the desktop portal,
    // say) when asked for their names, as a desktop's session bus does; without, no name but
    // the bus's own and its clients' is known on it.
    enum class Services { Machine, None };

    explicit SessionBus(const std::filesystem::path &folder, Services services = Services::Machine);

    // Its address, e.g. "unix:path=/tmp/.../bus".
    const std::string &address() const noexcept { return m_address; }
    // DBUS_SESSION_BUS_ADDRESS=<address>, for a child's environment.
    std::string environment() const { return "DBUS_SESSION_BUS_ADDRESS=" + m_address; }

private:
    ChildProcess m_daemon;
    std::string m_address;
};
