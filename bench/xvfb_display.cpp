/*
 * Runs an X server as a child process for as long as the object lives. The constructor forks,
 * hands the child the write end of a pipe and reads the display number from the other end; the
 * process id it keeps serves cpuSeconds and the destructor.
 */
#include "xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace {

constexpr const char *kProgram = "/usr/bin/Xvfb";

} // namespace

bool XvfbDisplay::available() { return ::access(kProgram, X_OK) == 0; }

XvfbDisplay::XvfbDisplay() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::fcntl(fds[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string displayFd = std::to_string(fds[1]);
        ::execl(kProgram, kProgram, "-displayfd", displayFd.c_str(), "-nolisten", "tcp",
                "-screen", "0", "1280x1024x24", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    m_pid = pid;

    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    // The 20 seconds apply to each byte. The parent has closed its write end, so a child that
    // exits early ends the loop too.
    while (::poll(&ready, 1, 20000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    // Cleaned up here because the destructor does not run when a constructor throws.
    if (number.empty()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        throw std::runtime_error("Xvfb did not start");
    }
    m_name = ":" + number;
}

double XvfbDisplay::cpuSeconds() const {
    // Nanoseconds on the processor, first of the scheduler's figures; the tick counts of
    // /proc/PID/stat are too coarse for one pass.
    std::ifstream schedstat("/proc/" + std::to_string(m_pid) + "/schedstat");
    // Stays zero when the file cannot be read.
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds * 1e-9;
}

XvfbDisplay::~XvfbDisplay() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}
