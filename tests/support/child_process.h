#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct rusage;

// What a child process gets besides its arguments and environment.
struct ChildProcessOptions {
    int keepFd = -1;              // one descriptor kept across exec (the write end of a pipe, say)
    int input = -1;               // the child's standard input; -1: this process's
    int output = -1;              // its standard output; -1: this process's
    int error = -1;               // its standard error; -1: this process's
    bool ownProcessGroup = false; // out of the test's process group
};

// A child process started from argv (searched on PATH) with exactly the environment given,
// and stopped when the object goes. Throws std::runtime_error when it cannot fork; a program
// that cannot be run ends at once with status 127. The one place where tests and the
// benchmark fork.
class ChildProcess {
public:
    using Options = ChildProcessOptions;

    ChildProcess() = default;
    ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                 const Options &options = {});
    ~ChildProcess();
    ChildProcess(ChildProcess &&other) noexcept;
    ChildProcess &operator=(ChildProcess &&other) noexcept;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Runs the program at argv[0] (a path) to its end, its standard input from /dev/null and
    // both output streams appended to `outputFile`. Returns the wait status and, when asked,
    // the child's use of the processor. Throws std::runtime_error when it cannot fork.
    static int runToEnd(const std::vector<std::string> &argv, const std::string &outputFile,
                        rusage *usage = nullptr);
    // The first of `names` that can be run: a name with a slash as it stands, others looked
    // up on PATH and in the system's bin and sbin folders. Empty when there is none.
    static std::string findProgram(const std::vector<std::string> &names);

    // Starts a program that writes one line to a descriptor it is given once it is ready (a
    // display number, a bus address), the arguments made by `argv` from that descriptor's
    // number, with this process's environment. Returns the child and the line, which is empty
    // when none came within `limit`. Throws std::runtime_error when it cannot fork.
    static std::pair<ChildProcess, std::string>
    startAnnouncing(const std::function<std::vector<std::string>(int fd)> &argv,
                    std::chrono::milliseconds limit);

    // This process's own environment, NAME=value each.
    static std::vector<std::string> currentEnvironment();

    // The child's wait status once it has ended (kept from then on), nullopt while it runs
    // or when none was started. Never blocks.
    std::optional<int> ended();
    // Waits up to `limit` for the child to end; its wait status, or nullopt if it still runs.
    std::optional<int> waitFor(std::chrono::milliseconds limit);
    // Waits for the child to end, however long it takes; its wait status (-1: none started).
    int wait() noexcept;
    // SIGTERM, then SIGKILL if it has not ended within 5 s, and waits for it. Nothing happens
    // when it has already ended.
    void stop() noexcept;
    // SIGKILL, as a crash would, and waits for it. Nothing happens when it has already ended.
    void kill() noexcept;
    // Sends `number` (SIGSTOP, SIGCONT, ...) unless the child has been seen to end.
    void signal(int number) noexcept;
    // Started and not yet seen to end.
    bool running() const noexcept { return m_pid > 0 && !m_status; }

    // The child's process id; -1 when none was started.
    pid_t pid() const noexcept { return m_pid; }

    // Processor seconds the child has used so far, from the scheduler's own count (finer
    // than the tick counts of /proc/PID/stat); 0 when it is not running.
    double cpuSeconds() const;

private:
    // Forks and execs; the child's pid. `envp` null: this process's environment.
    static pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> *envp,
                       const Options &options);

    pid_t m_pid = -1;
    std::optional<int> m_status;
};
