/*
 * Starts dbus-daemon through ChildProcess, which supplies the descriptor that the daemon is told
 * to print its address on.
 */
#include "session_bus.h"

#include <stdexcept>
#include <tuple>

SessionBus::SessionBus(const std::filesystem::path &folder) {
    const std::string address = "unix:path=" + (folder / "bus").string();
    // The daemon prints its address once it accepts connections.
    std::string printed;
    std::tie(m_daemon, printed) = ChildProcess::startAnnouncing(
        [&](int fd) {
            return std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                            "--address=" + address,
                                            "--print-address=" + std::to_string(fd)};
        },
        std::chrono::seconds(15));
    // An empty announcement means no bus; otherwise the text only confirms the start, and the
    // address asked for is kept.
    if (printed.empty())
        throw std::runtime_error("dbus-daemon did not start (scripts/deps test installs it)");
    m_address = address;
}
