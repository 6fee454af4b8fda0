#include "session_bus.h"

#include <fstream>
#include <stdexcept>
#include <tuple>

SessionBus::SessionBus(const std::filesystem::path &folder, Services services) {
    const std::string address = "unix:path=" + (folder / "bus").string();
    std::string configuration = "--session";
    if (services == Services::None) {
        // The session bus's own rules (anyone may own a name, call and listen), without the
        // folders of service files.
        const std::filesystem::path file = folder / "bus-without-services.conf";
        std::ofstream(file)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address
            << "</listen>"
               "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
               "</busconfig>\n";
        configuration = "--config-file=" + file.string();
    }
    // The daemon prints its address once it accepts connections.
    std::string printed;
    std::tie(m_daemon, printed) = ChildProcess::startAnnouncing(
        [&](int fd) {
            return std::vector<std::string>{"dbus-daemon", configuration, "--nofork",
                                            "--address=" + address,
                                            "--print-address=" + std::to_string(fd)};
        },
        std::chrono::seconds(15));
    if (printed.empty())
        throw std::runtime_error("dbus-daemon did not start (scripts/deps test installs it)");
    m_address = address;
}
