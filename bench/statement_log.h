#pragma once

class MariaDbServer;

// The server's general log in its table, on while the object lives. The server stamps each
// statement as it arrives, so a pass timed from its listing to its last OPTIMIZE leaves out
// the client's start, its login and its end: what is left is the walk over the tables.
// Throws std::runtime_error when the log cannot be read.
class StatementLog {
public:
    explicit StatementLog(MariaDbServer &server);
    ~StatementLog();
    StatementLog(const StatementLog &) = delete;
    StatementLog &operator=(const StatementLog &) = delete;

    // Seconds from the listing to the last OPTIMIZE of the one session that sent them since
    // the last call; the log is emptied for the next one.
    double takeSpan();

private:
    MariaDbServer &m_server;
};
