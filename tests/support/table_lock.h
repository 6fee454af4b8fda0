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

// Another client's open transaction that has read `vendra.name`, an InnoDB table made here
// with one row: an OPTIMIZE of the table waits for it until the login's lock wait runs out.
// The other client is the test server's own session (none of its statements is among the
// client statements); server.exec("COMMIT") ends the transaction.
void holdInOpenTransaction(MariaDbServer &server, const std::string &name);
