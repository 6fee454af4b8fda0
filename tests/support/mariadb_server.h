#pragma once

#include "child_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct st_mysql;

// A private MariaDB server for the tests: its own temporary data directory, a free loopback
// port (or the one asked for), a random root password for TCP logins and the general log
// in a table, so tests can see exactly what a client sent. Start throws std::runtime_error
// saying what is missing when the server cannot be started.
class MariaDbServer {
public:
    struct Options {
        unsigned int port = 0; // 0: any free loopback port
        std::string bindAddress = "127.0.0.1";
        std::vector<std::string> extraArguments;
    };

    explicit MariaDbServer(Options options);
    MariaDbServer();
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer &) = delete;
    MariaDbServer &operator=(const MariaDbServer &) = delete;

    // The one server of the test run, started by the test main.
    static MariaDbServer &shared();
    static void setShared(MariaDbServer *server);

    // Starts the server (creating its data directory the first time) and waits until it
    // answers. Nothing happens if it runs.
    void start();
    // Graceful shutdown; waits for the process to end.
    void stop();
    // SIGKILL, as a crash would; waits for the process to end.
    void kill();
    void pause();  // SIGSTOP
    void resume(); // SIGCONT
    void restart();
    // Stops the server and starts it again with `extraArguments` in place of the ones it had,
    // for this start and every later one.
    void restartWith(std::vector<std::string> extraArguments);

    unsigned int port() const noexcept { return m_port; }
    const std::string &password() const noexcept { return m_password; }
    const std::string &dataDirectory() const noexcept { return m_dataDir; }
    // The server's Unix socket: root logs in there without a password.
    const std::string &socketPath() const noexcept { return m_socket; }

    // Statements run as root over the server's socket; they do not show among the
    // client statements below. Throws std::runtime_error on failure.
    void exec(const std::string &sql);
    std::vector<std::vector<std::string>> query(const std::string &sql);

    // Drops and recreates `vendra` and empties the general log.
    void freshDatabase();
    // What our client sends first at every login, as part of the login.
    static constexpr const char *sessionSetup = "SET SESSION lock_wait_timeout = 5";
    // The statements that TCP clients sent, in order, from the general log; a login's first
    // statement is left out when it is `sessionSetup`.
    std::vector<std::string> clientStatements();
    // clientStatements(), but for each `ignored` one, once there are at least `count` of them
    // or once `limit` has passed.
    std::vector<std::string> clientStatementsOnceThere(std::size_t count,
                                                       std::chrono::milliseconds limit,
                                                       const std::string &ignored = {});
    // True once a client's `statement` (without quotes in it) runs on the server, as one that
    // a lock holds does; false when none did within `limit`.
    bool awaitRunning(const std::string &statement, std::chrono::milliseconds limit);
    // Kills the server (as kill() does) once a client's `statement` runs on it, such as one
    // that waits on a lock the test holds; after 10 seconds if none does.
    void killOnceRunning(const std::string &statement);
    // The first statement of each TCP login, in order ("" for a login that sent none).
    std::vector<std::string> clientFirstStatements();
    // How many TCP logins the general log has seen.
    int clientConnects();

private:
    void initializeDataDirectory();
    void waitUntilReady();
    void waitForExit();
    st_mysql *admin();
    void dropAdmin() noexcept;

    Options m_options;
    std::string m_baseDir;
    std::string m_dataDir;
    std::string m_socket;
    std::string m_tmpDir;
    std::string m_password;
    unsigned int m_port = 0;
    ChildProcess m_process;
    bool m_initialized = false;
    st_mysql *m_admin = nullptr;
};

// A loopback port that was free a moment ago, its socket closed again: nothing listens on it
// until someone binds it. Throws std::runtime_error when none can be had.
unsigned int freeLoopbackPort();
