/*
 * Runs a program as a child and talks to it over two pipes, one line of text at a time. The
 * constructor sends its first line without waiting for an answer, then requires a good answer to
 * "hello", so a constructed object has a child that responds. After that each request writes one
 * line and blocks until one line comes back. A broken pipe in either direction becomes an
 * exception that tells how the child ended.
 */
#include "window_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

WindowProcess::WindowProcess(const std::string &program,
                             const std::vector<std::string> &environment,
                             const std::string &firstLine) {
    int down[2];
    int up[2];
    // Close-on-exec, so that no other child keeps the runner's input open.
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> variables = ChildProcess::currentEnvironment();
    for (const auto &entry : environment) {
        // The name keeps its '=', so "LANG=C" replaces "LANG=..." but leaves "LANGUAGE=..." alone.
        // Entries must have the form NAME=value.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(variables, [&](const std::string &v) { return v.starts_with(name); });
        variables.push_back(entry);
    }

    try {
        m_process = ChildProcess({program}, variables, {.input = down[0], .output = up[1]});
    } catch (...) {
        // The members don't hold the descriptors yet, and a throwing constructor runs no
        // destructor, so all four are closed by hand.
        for (const int fd : {down[0], down[1], up[0], up[1]})
            ::close(fd);
        throw;
    }
    ::close(down[0]);
    ::close(up[1]);
    // With this process's copy of the child's writing end closed, a read reports end of file once
    // the child is gone instead of blocking forever.
    m_toChild = down[1];
    m_fromChild = up[0];
    send(firstLine);
    request("hello");
}

WindowProcess::~WindowProcess() {
    if (m_toChild >= 0)
        ::close(m_toChild); // end of input: the runner quits
    if (m_fromChild >= 0)
        ::close(m_fromChild);
    // The child gets five seconds to leave by itself before it is killed.
    if (!m_process.waitFor(std::chrono::seconds(5)))
        m_process.kill();
}

std::string WindowProcess::exitStatus() {
    if (m_process.pid() <= 0)
        return "unknown status";
    // This blocks until the child ends, so it is called only once a pipe has failed.
    const int status = m_process.wait();
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

void WindowProcess::send(const std::string &line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text; done marks where the next one resumes.
        const ssize_t n = ::write(m_toChild, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the window process went away: " + exitStatus());
        done += static_cast<std::size_t>(n);
    }
}

std::string WindowProcess::receive() {
    for (;;) {
        // A read can bring half a line or several, so the buffer outlives the call: after "ok\nok
        // 7\n" this returns "ok" and the next call returns "ok 7" without reading.
        const auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        char chunk[4096];
        const ssize_t n = ::read(m_fromChild, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of file; an unfinished line left in the buffer is not returned.
        if (n <= 0)
            throw std::runtime_error("the window process went away: " + exitStatus());
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string WindowProcess::request(const std::string &command) {
    send(command);
    const std::string answer = receive();
    // "ok" gives an empty string and "ok 12" gives "12"; any other answer, even "okay", is thrown
    // as an error with the command.
    if (answer == "ok")
        return {};
    if (answer.starts_with("ok "))
        return answer.substr(3);
    throw std::runtime_error("window process, \"" + command + "\": " + answer);
}
