#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct rusage;

// A child process started from argv (searched on PATH) with exactly the environment given,
// and stopped when the object goes. Throws std::runtime_error when it cannot fork; a program
// that cannot be run ends at once with status 127.
class ChildProcess {
public:
    ChildProcess() = default;
    // keepFd: one descriptor the child keeps across exec (the write end of a pipe, say).
    ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                 int keepFd = -1);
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

    // This process's own environment, NAME=value each.
    static std::vector<std::string> currentEnvironment();

    // The child's wait status once it has ended (kept from then on), nullopt while it runs
    // or when none was started. Never blocks.
    std::optional<int> ended();
    // Waits up to `limit` for the child to end; its wait status, or nullopt if it still runs.
    std::optional<int> waitFor(std::chrono::milliseconds limit);
    // SIGTERM, then SIGKILL if it has not ended within 5 s, and waits for it. Nothing happens
    // when it has already ended.
    void stop() noexcept;

    // Processor seconds the child has used so far, from the scheduler's own count (finer
    // than the tick counts of /proc/PID/stat); 0 when it is not running.
    double cpuSeconds() const;

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};
