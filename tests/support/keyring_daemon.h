#pragma once

#include "child_process.h"
#include "session_bus.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A real gnome-keyring-daemon serving the Secret Service on a private session bus, its
// keyrings under `home` (HOME and XDG_DATA_HOME there), its login keyring made and unlocked
// with `unlockPassword` as a desktop login does (--unlock, the password on standard input).
// Stopped when the object goes. Throws std::runtime_error when it does not answer on the bus
// within 15 s (gnome-keyring missing, say).
class KeyringDaemon {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    KeyringDaemon(const SessionBus &bus, const std::filesystem::path &home,
                  const std::string &unlockPassword);

    // What `secret-tool store --label=LABEL NAME VALUE ...` makes, `secret` on its standard
    // input; into the default collection, the login keyring.
    void store(const std::string &label, const Attributes &attributes, const std::string &secret);
    // Locks the login keyring, as the desktop's lock does; unlocking it again takes its
    // password, which only a prompt could ask for.
    void lockLogin();
    bool loginLocked();
    // The daemon stopped (SIGSTOP) and continued: a store that takes calls and never answers.
    void pause() { m_daemon.signal(SIGSTOP); }
    void resume() { m_daemon.signal(SIGCONT); }

private:
    // Runs a shell command with the daemon's environment; its standard output, its
    // status in `status` when given.
    std::string run(const std::string &command, int *status = nullptr) const;

    std::string m_environment; // "export NAME='value' ...; " before each command
    ChildProcess m_daemon;
};
