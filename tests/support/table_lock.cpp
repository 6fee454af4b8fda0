/*
 * Keeps a table busy from a second session, either with an explicit lock or with an open
 * transaction.
 */
#include "table_lock.h"

#include "mariadb_server.h"

#include <mysql.h>

#include <stdexcept>

void TableLock::SessionDeleter::operator()(st_mysql *session) const noexcept {
    mysql_close(session);
}

TableLock::TableLock(MariaDbServer &server, const std::string &table)
    : m_session(mysql_init(nullptr)) {
    // When this constructor throws, ~TableLock does not run, but m_session is already built and
    // closes its session itself.
    if (!m_session)
        throw std::runtime_error("out of memory");
    const unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(m_session.get(), MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(m_session.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const std::string lock = "LOCK TABLES " + table + " WRITE";
    if (!mysql_real_connect(m_session.get(), "localhost", "root", "", nullptr, 0,
                            server.socketPath().c_str(), 0) ||
        mysql_real_query(m_session.get(), lock.data(), lock.size()) != 0)
        throw std::runtime_error("cannot lock " + table + ": " + mysql_error(m_session.get()));
}

TableLock::~TableLock() {
    release();
}

void TableLock::release() noexcept {
    // Unlocked before the session ends, so that the waiting statement goes on by the time
    // this returns, not whenever the server gets to the disconnect.
    if (m_session)
        mysql_query(m_session.get(), "UNLOCK TABLES");
    // Leaves the pointer null, which makes a second release(), such as the destructor's, do
    // nothing.
    m_session.reset();
}

// BEGIN comes after the CREATE, which would commit an open transaction; the SELECT then holds the
// table's metadata lock until the transaction ends.
void holdInOpenTransaction(MariaDbServer &server, const std::string &name) {
    // The list needs one element type, hence std::string around the bare literal.
    for (const std::string &statement :
         {"CREATE TABLE vendra." + name + " (id INT PRIMARY KEY) ENGINE=InnoDB",
          "INSERT INTO vendra." + name + " VALUES (1)", std::string("BEGIN"),
          "SELECT * FROM vendra." + name})
        server.exec(statement);
}
