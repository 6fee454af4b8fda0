#pragma once

#include "child_process.h"

#include <filesystem>
#include <string>
#include <vector>

// The hostile server running one scenario in a child process, on a free loopback port (or
// the one given), with its record in a temporary directory that it owns. Throws
// std::runtime_error when the server does not come up.
class HostileProcess {
public:
    struct Options {
        std::string scenario;
        std::string infile;       // the file a LOCAL INFILE request names
        std::string publicKey;    // PEM offered by caching_sha2_password
        long rows = 0;            // 0: the server's default
        unsigned int port = 0;    // 0: any free port
        std::string privateKey{}; // the other half of publicKey: an encrypted password is undone
        std::string password{};   // with privateKey: the password that logs in
        std::string plugin{};     // the login method the named_* scenarios name
    };

    explicit HostileProcess(const Options &options);
    ~HostileProcess();
    HostileProcess(const HostileProcess &) = delete;
    HostileProcess &operator=(const HostileProcess &) = delete;

    unsigned int port() const noexcept { return m_port; }

    // Waits (bounded) until every connection the server accepted has ended, then stops it.
    void stop();
    // Kills the server at once, which frees a client blocked on it.
    void kill() noexcept;

    // Every packet the client sent, decoded, in order, with the phase the server was in.
    struct Packet {
        std::string phase;
        std::string bytes;
    };
    std::vector<Packet> packets() const;
    // The server's own notes ("connect 1", "infile-bytes 0", ...).
    std::vector<std::string> events() const;

private:
    std::string recordText() const;

    std::filesystem::path m_dir;
    unsigned int m_port = 0;
    ChildProcess m_process;
};
