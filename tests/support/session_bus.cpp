#include "session_bus.h"

#include <stdexcept>

#include <poll.h>
#include <unistd.h>

SessionBus::SessionBus(const std::filesystem::path &folder) {
    const std::string address = "unix:path=" + (folder / "bus").string();
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    try {
        m_daemon = ChildProcess({"dbus-daemon", "--session", "--nofork", "--address=" + address,
                                 "--print-address=" + std::to_string(fds[1])},
                                ChildProcess::currentEnvironment(), {.keepFd = fds[1]});
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // The daemon prints its address once it accepts connections.
    std::string printed;
    pollfd waiting{fds[0], POLLIN, 0};
    while (::poll(&waiting, 1, 15000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        printed += c;
    }
    ::close(fds[0]);
    if (printed.empty())
        throw std::runtime_error("dbus-daemon did not start (scripts/deps test installs it)");
    m_address = address;
}
