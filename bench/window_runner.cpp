/*
 * Carries out text commands against the program's form and times a press. The socket notifier
 * calls readCommands from the event loop; it gathers bytes in m_pending, cuts them at newlines and
 * passes each line to run, whose result goes out as one flushed line. The form is kept in m_form
 * between commands, so "form" has to come before "press", and "close" destroys it.
 */
#include "window_runner.h"

#include "clock.h"
#include "connection_settings.h"
#include "tform1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>

namespace {

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Each turn reads a field's name and drops the rest of its line, so the next word is a name
    // again.
    while (status >> key) {
        if (key == "VmRSS:") {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
        status.ignore(4096, '\n');
    }
    // Reached when the file cannot be read or has no such field.
    return -1;
}

// All threads: Qt's platform plugins do part of their work on threads of their own.
double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Waits in a nested loop rather than spinning: the runner must not eat the processor the
// server and the other methods are timed on.
void processEventsFor(int milliseconds) {
    QEventLoop loop;
    // The timer can only fire once exec runs the loop, so setting it first loses nothing.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

WindowRunner::WindowRunner(unsigned int port, std::string password)
    : m_port(port)
    , m_password(std::move(password))
    , m_input(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&m_input, &QSocketNotifier::activated, this, &WindowRunner::readCommands);
}

WindowRunner::~WindowRunner() = default;

void WindowRunner::readCommands() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // End of input and a failed read both quit. The notifier goes off first, because a descriptor
    // at its end stays readable and would keep firing.
    if (n <= 0) {
        m_input.setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    // A read may end in mid-line: "hel" waits here until "lo\n" completes it.
    m_pending.append(chunk, static_cast<std::size_t>(n));
    // A pass dispatches events; no command may start inside another.
    m_input.setEnabled(false);
    for (auto end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
        const std::string command = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        std::string answer;
        try {
            answer = run(command);
        } catch (const std::exception &error) {
            answer = std::string("error ") + error.what();
        }
        // Standard output to a pipe is buffered in blocks, so without the flush the other side
        // would wait for its answer.
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    m_input.setEnabled(true);
}

std::string WindowRunner::run(const std::string &command) {
    if (command == "hello")
        return "ok";
    if (command.starts_with("form ")) {
        showForm(command.substr(5));
        return "ok";
    }
    if (command == "press") {
        if (!m_form)
            return "error no window";
        const double start = nowSeconds();
        const double cpuStart = processCpuSeconds();
        // Only work done before this call returns is counted. Processor time can exceed elapsed
        // time when several threads run.
        m_form->Button1Click();
        const double seconds = nowSeconds() - start;
        const double cpu = processCpuSeconds() - cpuStart;
        char answer[64];
        std::snprintf(answer, sizeof answer, "ok %.6f %.6f", seconds, cpu);
        return answer;
    }
    if (command == "close") {
        m_form.reset();
        processEventsFor(20);
        return "ok";
    }
    if (command == "rss")
        return "ok " + std::to_string(residentKilobytes());
    return "error unknown command: " + command;
}

void WindowRunner::showForm(const std::string &database) {
    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = m_port;
    settings.password = m_password;
    settings.database = database;
    // Destroys the old form before the new one is built; assignment alone would have both alive
    // for a while.
    m_form.reset();
    m_form = std::make_unique<TForm1>(settings);
    m_form->show();
    // The pass is measured on a window that is on screen and painted, as a user sees it.
    QElapsedTimer clock;
    clock.start();
    // The native window may not exist yet, hence the null test. After five seconds the wait ends
    // even if the window is not exposed.
    while (!(m_form->windowHandle() && m_form->windowHandle()->isExposed()) &&
           clock.elapsed() < 5000)
        processEventsFor(10);
    processEventsFor(100);
}
