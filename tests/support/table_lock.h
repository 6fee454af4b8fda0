#pragma once

#include <memory>
#include <string>

class MariaDbServer;
struct st_mysql;

// A WRITE lock on one table, held by a session of its own over the server's socket (so none
// of its statements is among the client statements) until release() or the object goes. A
// statement on that table waits meanwhile: it holds a pass at that table for as long as a
// test needs. Throws std::runtime_error when the lock cannot be taken.
class TableLock {
public:
    // table: the quoted name, e.g. "vendra.`t3`".
    TableLock(MariaDbServer &server, const std::string &table);
    ~TableLock();
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

    // Unlocks and ends the session; nothing happens the second time.
    void release() noexcept;

private:
    struct SessionDeleter {
        void operator()(st_mysql *session) const noexcept;
    };
    std::unique_ptr<st_mysql, SessionDeleter> m_session;
};
