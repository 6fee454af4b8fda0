#include "statement_log.h"

#include "mariadb_server.h"

#include <stdexcept>
#include <string>

StatementLog::StatementLog(MariaDbServer &server)
    : m_server(server) {
    m_server.exec("SET GLOBAL log_output = 'TABLE'");
    m_server.exec("TRUNCATE TABLE mysql.general_log");
    m_server.exec("SET GLOBAL general_log = 1");
}

StatementLog::~StatementLog() {
    try {
        m_server.exec("SET GLOBAL general_log = 0");
        m_server.exec("TRUNCATE TABLE mysql.general_log");
    } catch (const std::exception &) {
        // A server that went away keeps no log either.
    }
}

double StatementLog::takeSpan() {
    // The log drops the listing's trailing ';'. Our own reading of the log is logged too,
    // and left out by what it says.
    const auto rows = m_server.query(
        "SELECT TIMESTAMPDIFF(MICROSECOND, MIN(event_time), MAX(event_time)) "
        "FROM mysql.general_log WHERE command_type = 'Query' AND "
        "(argument LIKE 'show tables%' OR argument LIKE 'OPTIMIZE TABLE %') GROUP BY thread_id");
    m_server.exec("TRUNCATE TABLE mysql.general_log");
    if (rows.size() != 1 || rows[0].size() != 1)
        throw std::runtime_error("the general log holds " + std::to_string(rows.size()) +
                                 " sessions that listed and optimised, not one");
    return std::stod(rows[0][0]) * 1e-6;
}
