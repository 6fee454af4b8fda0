/*
 * Starts gnome-keyring-daemon on a given session bus and drives it from outside with shell
 * commands. The constructor first builds the variables that tie daemon and commands to the same
 * bus and home, then starts the daemon and polls until the login keyring reads as unlocked.
 * Storing, locking and the lock query all go through one shell runner, which puts those variables
 * in front of each command.
 */
#include "keyring_daemon.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char *kLogin = "/org/freedesktop/secrets/collection/login";

// `text` in single quotes for the shell.
std::string quoted(const std::string &text) {
    // A single quote cannot stand inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

KeyringDaemon::KeyringDaemon(const SessionBus &bus, const fs::path &home,
                             const std::string &unlockPassword) {
    const fs::path data = home / ".local" / "share";
    const fs::path runtime = home / "run";
    fs::create_directories(data);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::vector<std::string> variables = {
        bus.environment(), "HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(),
        "XDG_RUNTIME_DIR=" + runtime.string()};
    m_environment = "export";
    for (const auto &variable : variables) {
        // Split at the first equals sign only, since a bus address such as unix:path=/tmp/x/bus
        // has one of its own. The name stays outside the quotes, or the shell would not take it as
        // a variable to export.
        const std::size_t equals = variable.find('=');
        m_environment += " " + variable.substr(0, equals + 1) + quoted(variable.substr(equals + 1));
    }
    m_environment += "; ";

    std::vector<std::string> environment;
    // Inherited values of the four names are dropped, so each occurs once in the daemon's
    // environment and the private one counts.
    for (const auto &variable : ChildProcess::currentEnvironment()) {
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "HOME" && name != "XDG_DATA_HOME" &&
            name != "XDG_RUNTIME_DIR")
            environment.push_back(variable);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());

    // The unlock password on standard input, as PAM hands it over at a login.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for gnome-keyring-daemon");
    // Written before any reader exists, so the password must fit in the pipe's buffer. Closing the
    // write end gives the daemon its end of input.
    [[maybe_unused]] const ssize_t written =
        ::write(input[1], unlockPassword.data(), unlockPassword.size());
    ::close(input[1]);
    const std::string log = (home / "gnome-keyring.log").string();
    // If the log cannot be opened, output is -1, which ChildProcess takes as this process's own
    // streams.
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ChildProcess::Options options;
    options.input = input[0];
    options.output = output;
    options.error = output;
    m_daemon = ChildProcess({"gnome-keyring-daemon", "--foreground", "--unlock",
                             "--components=secrets"},
                            environment, options);
    ::close(input[0]);
    if (output >= 0)
        ::close(output);

    // Ready once its login keyring is there and open.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // The query needs m_environment, which is complete by now. One query may itself take up to 10
    // s, so the wait can run past the deadline.
    while (loginLocked()) {
        if (std::chrono::steady_clock::now() > deadline || !m_daemon.running())
            throw std::runtime_error("gnome-keyring-daemon did not serve an unlocked login "
                                     "keyring (scripts/deps test installs it); see " + log);
        std::this_thread::sleep_for(50ms);
    }
}

std::string KeyringDaemon::run(const std::string &command, int *status) const {
    FILE *pipe = ::popen((m_environment + command).c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buffer[512];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    const int ended = ::pclose(pipe);
    // This is the raw wait status; 0 means that the shell, and so the last command of a pipeline,
    // succeeded.
    if (status)
        *status = ended;
    return out;
}

void KeyringDaemon::store(const std::string &label, const Attributes &attributes,
                          const std::string &secret) {
    // printf '%s' passes the secret on without a trailing newline and leaves percent signs and
    // backslashes in it alone.
    std::string command = "printf '%s' " + quoted(secret) + " | secret-tool store --label=" +
                          quoted(label);
    for (const auto &[name, value] : attributes)
        command += " " + quoted(name) + " " + quoted(value);
    int status = -1;
    const std::string said = run(command + " 2>&1", &status);
    if (status != 0)
        throw std::runtime_error("secret-tool store failed: " + said);
}

void KeyringDaemon::lockLogin() {
    // The call's own result is discarded; the property read back afterwards decides.
    run(std::string("timeout 10 dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                    "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock array:objpath:") +
        kLogin + " >/dev/null 2>&1");
    if (!loginLocked())
        throw std::runtime_error("the login keyring did not lock");
}

bool KeyringDaemon::loginLocked() {
    // Anything but an answer "false" (no daemon yet, no such keyring) counts as locked.
    const std::string answer = run(
        std::string("timeout 10 dbus-send --session --print-reply --dest=org.freedesktop.secrets ") +
        kLogin + " org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection "
                 "string:Locked 2>/dev/null");
    return answer.find("boolean false") == std::string::npos;
}
