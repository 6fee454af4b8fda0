/*
 * Starts a dbus-daemon on a socket at a path chosen beforehand, with either the standard session
 * configuration or one written into the folder that names no service directories. The line the
 * daemon prints serves only as the sign that it is ready.
 */
#include "session_bus.h"

#include <fstream>
#include <stdexcept>
#include <tuple>

namespace {

// The session bus's own rules, without a folder of services to start.
constexpr const char *kWithoutActivation = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

SessionBus::SessionBus(const std::filesystem::path &folder, Activation activation) {
    const std::string address = "unix:path=" + (folder / "bus").string();
    std::string configuration = "--session";
    if (activation == Activation::None) {
        const std::filesystem::path file = folder / "bus-without-activation.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the daemon reads it.
        std::ofstream(file) << kWithoutActivation;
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
    // An empty line means that none came in time. The child is already in m_daemon, whose
    // destructor stops it when this throws.
    if (printed.empty())
        throw std::runtime_error("dbus-daemon did not start (scripts/deps test installs it)");
    m_address = address;
}
