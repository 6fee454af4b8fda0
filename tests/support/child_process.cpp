/*
 * Starts, watches and ends child processes. One function does the forking; the constructor keeps
 * the resulting pid in an object, while a run to the end waits for it on the spot. An object's
 * state is a pid and a wait status: once the status is filled the child has been reaped and its
 * pid may pass to another process, so signals depend on it. Destroying or overwriting an object
 * stops its child first.
 */
#include "child_process.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;

namespace {

// The strings as exec wants them; built before the fork, since the child of a threaded
// process may only exec.
std::vector<char *> execArguments(const std::vector<std::string> &strings) {
    // The pointers lead into the caller's strings, which have to stay alive and unchanged until
    // the exec.
    std::vector<char *> pointers;
    for (const auto &string : strings)
        pointers.push_back(const_cast<char *>(string.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

pid_t ChildProcess::spawn(const std::vector<std::string> &argv,
                          const std::vector<std::string> *environment, const Options &options) {
    const std::vector<std::string> inherited =
        environment ? std::vector<std::string>() : currentEnvironment();
    std::vector<char *> args = execArguments(argv);
    std::vector<char *> envp = execArguments(environment ? *environment : inherited);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (options.ownProcessGroup)
            ::setpgid(0, 0);
        if (options.keepFd >= 0)
            ::fcntl(options.keepFd, F_SETFD, 0);
        // dup2 leaves its copy without close-on-exec, so the caller can open the source with
        // O_CLOEXEC and only the standard stream survives the exec.
        if (options.input >= 0)
            ::dup2(options.input, 0);
        if (options.output >= 0)
            ::dup2(options.output, 1);
        if (options.error >= 0)
            ::dup2(options.error, 2);
        ::execvpe(args[0], args.data(), envp.data());
        // Reached only when exec fails. _Exit skips the exit handlers and buffered output copied
        // from the parent, which exit would run and write a second time.
        std::_Exit(127);
    }
    return pid;
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv,
                           const std::vector<std::string> &environment, const Options &options)
    : m_pid(spawn(argv, &environment, options)) {
}

ChildProcess::~ChildProcess() {
    stop();
}

// Moving from an optional would leave it filled, so exchange empties it; with pid -1 the source's
// destructor has nothing to stop.
ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_status(std::exchange(other.m_status, std::nullopt)) {
}

ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept {
    if (this != &other) {
        stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

std::vector<std::string> ChildProcess::currentEnvironment() {
    std::vector<std::string> env;
    for (char **var = environ; *var; ++var)
        env.emplace_back(*var);
    return env;
}

std::optional<int> ChildProcess::ended() {
    if (m_status || m_pid <= 0)
        return m_status;
    int status = 0;
    // waitpid gives 0 while the child runs, and reaps it when it returns the pid. That works once
    // per child, which is why the status is kept.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = status;
    return m_status;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return ended();
}

int ChildProcess::wait() noexcept {
    if (m_pid <= 0)
        return -1;
    if (!m_status) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_status = status;
    }
    return *m_status;
}

void ChildProcess::kill() noexcept {
    signal(SIGKILL);
    wait();
}

void ChildProcess::signal(int number) noexcept {
    // A child that ended unseen is still a zombie holding its pid, so the signal cannot reach a
    // stranger.
    if (running())
        ::kill(m_pid, number);
}

void ChildProcess::stop() noexcept {
    if (m_pid <= 0 || ended())
        return;
    ::kill(m_pid, SIGTERM);
    // This tests whether a status exists, so exit status 0 counts as ended too. A child halted by
    // SIGSTOP leaves SIGTERM pending and gets SIGKILL.
    if (waitFor(5s))
        return;
    kill();
}

double ChildProcess::cpuSeconds() const {
    if (m_pid <= 0 || m_status)
        return 0;
    std::ifstream schedstat("/proc/" + std::to_string(m_pid) + "/schedstat");
    double nanoseconds = 0;
    // The first number is time on the processor in nanoseconds: 2500000000 becomes 2.5. If the
    // file cannot be read, 0 stays.
    schedstat >> nanoseconds;
    return nanoseconds * 1e-9;
}

std::pair<ChildProcess, std::string>
ChildProcess::startAnnouncing(const std::function<std::vector<std::string>(int fd)> &argv,
                              std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    ChildProcess child;
    try {
        child = ChildProcess(argv(fds[1]), currentEnvironment(), {.keepFd = fds[1]});
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // With this process's write end closed, a child that ends without a line brings end of file,
    // so the loop need not wait out the limit.
    std::string line;
    pollfd waiting{fds[0], POLLIN, 0};
    while (::poll(&waiting, 1, static_cast<int>(limit.count())) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    ::close(fds[0]);
    return {std::move(child), std::move(line)};
}

int ChildProcess::runToEnd(const std::vector<std::string> &argv, const std::string &outputFile,
                           rusage *usage) {
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_t pid = -1;
    try {
        pid = spawn(argv, nullptr, {.input = input, .output = output, .error = output});
    } catch (...) {
        ::close(input);
        ::close(output);
        throw;
    }
    ::close(input);
    ::close(output);
    // wait4 reports the usage of this child alone; a ChildProcess would reap it with waitpid and
    // lose those figures.
    int status = 0;
    ::wait4(pid, &status, 0, usage);
    return status;
}

std::string ChildProcess::findProgram(const std::vector<std::string> &names) {
    const char *path = std::getenv("PATH");
    for (const auto &name : names) {
        if (name.find('/') != std::string::npos) {
            if (::access(name.c_str(), X_OK) == 0)
                return name;
            continue;
        }
        // The first name found in any folder wins over later names. An unset PATH leaves an empty
        // first entry, which is skipped below.
        std::stringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/usr/bin:/sbin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            const std::string full = dir + "/" + name;
            if (!dir.empty() && ::access(full.c_str(), X_OK) == 0)
                return full;
        }
    }
    return {};
}
