#include "uni_query.h"

#include "ascii_case.h"
#include "database_error.h"
#include "result_row.h"
#include "row_visitor.h"
#include "string_field.h"
#include "uni_connection.h"

#include <mysql.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

namespace {

// Characters in a UTF-8 string: every byte that does not continue a sequence starts one.
std::size_t utf8Length(std::string_view bytes) {
    return static_cast<std::size_t>(
        std::ranges::count_if(bytes, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// The next row of an unbuffered result; nullptr at its end or on a failure (see mysql_errno).
MYSQL_ROW fetchRow(TUniConnection &connection, MYSQL *mysql, MYSQL_RES *result) {
    MYSQL_ROW row = nullptr;
    connection.finish(mysql, mysql_fetch_row_start(&row, result),
                      [&](int ready) { return mysql_fetch_row_cont(&row, result, ready); });
    return row;
}

// Frees a result, first reading past the rows of it that are still on the link.
void freeResult(TUniConnection &connection, MYSQL *mysql, MYSQL_RES *result) {
    connection.finish(mysql, mysql_free_result_start(result),
                      [&](int ready) { return mysql_free_result_cont(result, ready); });
}

} // namespace

void TUniQuery::ResultDeleter::operator()(st_mysql_res *result) const noexcept {
    mysql_free_result(result);
}

TUniQuery::TUniQuery() = default;

TUniQuery::~TUniQuery() {
    for (auto *field : m_fields)
        field->m_dataSet = nullptr;
}

void TUniQuery::bindField(TStringField *field) {
    m_fields.push_back(field);
}

void TUniQuery::unbindField(TStringField *field) noexcept {
    std::erase(m_fields, field);
}

void TUniQuery::Open() {
    if (m_active)
        return;
    MYSQL *mysql = send();
    // Unbuffered: the rows are copied straight into our own compact storage.
    std::unique_ptr<st_mysql_res, ResultDeleter> result(mysql_use_result(mysql));
    if (!result) {
        if (mysql_field_count(mysql) != 0)
            Connection->throwLastError();
        throw DatabaseError(0, "Query returned no result set");
    }
    std::optional<DatabaseError> error;
    try {
        fetchRows(mysql, result.get());
    } catch (const DatabaseError &e) {
        error = e;
    }
    // The result goes before the connection may be closed under it.
    freeResult(*Connection, mysql, result.release());
    if (error) {
        Close();
        Connection->failReadingAnswer(*error);
    }
    try {
        drainResults();
    } catch (const DatabaseError &) {
        Close();
        throw;
    }
    m_active = true;
    First();
}

MYSQL *TUniQuery::send() {
    if (!Connection)
        throw DatabaseError(0, "Connection is not defined");
    Connection->Open();
    MYSQL *mysql = Connection->handle();
    const std::string &text = SQL.Text();
    int failed = 0;
    Connection->finish(mysql, mysql_send_query_start(&failed, mysql, text.data(), text.size()),
                       [&](int ready) { return mysql_send_query_cont(&failed, mysql, ready); });
    if (failed != 0)
        Connection->throwLastError();
    // Right after the request its answer cannot be there yet: a read now would find nothing
    // and cost the pass a system call per statement.
    Connection->awaitAnswer(mysql);
    my_bool readFailed = 0;
    Connection->finish(mysql, mysql_read_query_result_start(&readFailed, mysql), [&](int ready) {
        return mysql_read_query_result_cont(&readFailed, mysql, ready);
    });
    if (readFailed != 0)
        Connection->throwLastError();
    return mysql;
}

void TUniQuery::fetchRows(st_mysql *mysql, st_mysql_res *result) {
    MYSQL_FIELD *columns = mysql_fetch_fields(result);
    const unsigned int columnCount = mysql_num_fields(result);
    std::vector<unsigned int> columnOf;
    for (const auto *field : m_fields) {
        unsigned int column = 0;
        while (column < columnCount &&
               !equalsIgnoringAsciiCase({columns[column].name, columns[column].name_length},
                                        field->FieldName))
            ++column;
        if (column == columnCount)
            throw DatabaseError(0, "Field '" + field->FieldName + "' not found");
        columnOf.push_back(column);
    }

    m_values.clear();
    m_offsets.assign(1, 0);
    m_rowCount = 0;
    while (MYSQL_ROW row = fetchRow(*Connection, mysql, result)) {
        const unsigned long *lengths = mysql_fetch_lengths(result);
        for (std::size_t f = 0; f < m_fields.size(); ++f) {
            const TStringField &field = *m_fields[f];
            const unsigned int column = columnOf[f];
            if (!row[column] && field.Required)
                throw DatabaseError(0, "Field '" + field.FieldName + "' must have a value");
            const std::string_view value(row[column] ? row[column] : "", lengths[column]);
            if (utf8Length(value) > static_cast<std::size_t>(field.Size))
                throw DatabaseError(0, "Value of field '" + field.FieldName + "' is longer than " +
                                           std::to_string(field.Size) + " characters");
            m_values += value;
            m_offsets.push_back(m_values.size());
        }
        ++m_rowCount;
    }
    // A row fetch that stops on an error looks like the end of the rows.
    if (mysql_errno(mysql) != 0)
        throw Connection->lastError();
}

void TUniQuery::Execute() {
    execute(nullptr);
}

void TUniQuery::Execute(RowVisitor &visitor) {
    execute(&visitor);
}

void TUniQuery::execute(RowVisitor *visitor) {
    Close();
    MYSQL *mysql = send();
    // The answer is read whole, so the next statement never finds the link out of sync, and
    // counted rather than kept: only a visitor sees an executed statement's rows.
    MYSQL_RES *result = mysql_use_result(mysql);
    if (!result) {
        if (mysql_field_count(mysql) != 0)
            Connection->throwLastError();
        drainResults();
        return;
    }
    std::size_t rows = 0;
    std::exception_ptr visitorFailed;
    if (visitor) {
        const MYSQL_FIELD *columns = mysql_fetch_fields(result);
        const unsigned int columnCount = mysql_num_fields(result);
        while (MYSQL_ROW row = fetchRow(*Connection, mysql, result)) {
            ++rows;
            if (visitorFailed)
                continue;
            try {
                visitor->visitRow(
                    ResultRow(row, mysql_fetch_lengths(result), columns, columnCount));
            } catch (...) {
                visitorFailed = std::current_exception();
            }
        }
    } else {
        while (fetchRow(*Connection, mysql, result))
            ++rows;
    }
    // A row fetch that stops on an error looks like the end of the rows. Either way the
    // rows are behind us and freeing the result reads nothing more.
    std::optional<DatabaseError> error;
    if (mysql_errno(mysql) != 0)
        error = Connection->lastError();
    mysql_free_result(result);
    if (error)
        Connection->failReadingAnswer(*error);
    drainResults();
    if (visitorFailed)
        std::rethrow_exception(visitorFailed);
    m_rowCount = rows;
    m_active = true;
    m_executed = true;
    First();
}

void TUniQuery::drainResults() {
    MYSQL *mysql = Connection->handle();
    if (!mysql)
        return;
    // A later result of the answer may be the server's error (a procedure that fails after
    // its first SELECT): the statement failed.
    while (mysql_more_results(mysql)) {
        int status = 0;
        Connection->finish(mysql, mysql_next_result_start(&status, mysql), [&](int ready) {
            return mysql_next_result_cont(&status, mysql, ready);
        });
        if (status > 0)
            Connection->throwLastError();
        if (status < 0)
            return;
        MYSQL_RES *result = nullptr;
        Connection->finish(mysql, mysql_store_result_start(&result, mysql), [&](int ready) {
            return mysql_store_result_cont(&result, mysql, ready);
        });
        if (!result && mysql_field_count(mysql) != 0)
            Connection->throwLastError();
        mysql_free_result(result);
    }
}

void TUniQuery::Close() noexcept {
    m_executed = false;
    m_values.clear();
    m_offsets.clear();
    m_rowCount = 0;
    m_row = 0;
    m_eof = true;
    m_active = false;
}

void TUniQuery::First() noexcept {
    m_row = 0;
    m_eof = m_rowCount == 0;
}

void TUniQuery::Next() noexcept {
    if (m_row + 1 < m_rowCount)
        ++m_row;
    else
        m_eof = true;
}

int TUniQuery::RecNo() const noexcept {
    return m_active && m_rowCount > 0 ? static_cast<int>(m_row) + 1 : 0;
}

std::string_view TUniQuery::fieldValue(const TStringField *field) const noexcept {
    if (!m_active || m_executed || m_rowCount == 0)
        return {};
    const auto it = std::ranges::find(m_fields, field);
    if (it == m_fields.end())
        return {};
    const std::size_t index = m_row * m_fields.size() + (it - m_fields.begin());
    return std::string_view(m_values).substr(m_offsets[index],
                                             m_offsets[index + 1] - m_offsets[index]);
}
