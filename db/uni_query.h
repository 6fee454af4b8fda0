#pragma once

#include "tstrings.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class RowVisitor;
class TStringField;
class TUniConnection;
struct st_mysql;
struct st_mysql_res;

// A statement and, once open, all the rows of its result with a cursor over them.
// Failures throw DatabaseError and leave the query closed.
class TUniQuery {
public:
    TUniConnection *Connection = nullptr;
    TStrings SQL;

    TUniQuery();
    ~TUniQuery();
    TUniQuery(const TUniQuery &) = delete;
    TUniQuery &operator=(const TUniQuery &) = delete;

    // Opens the connection if needed, sends the statement and fetches every row, binding the
    // declared fields to their columns. Nothing happens if the query is already open.
    void Open();
    // Sends the statement and waits for the whole answer; a statement that yields rows leaves
    // the query open on them (counted, not kept) until Close.
    void Execute();
    // The same, handing each row of the first result to `visitor` as it is read. Should the
    // visitor throw, it sees no further row; the answer is still read to its end, and then
    // its exception rises, the query closed.
    void Execute(RowVisitor &visitor);
    // Frees the result; nothing happens if closed.
    void Close() noexcept;
    bool Active() const noexcept { return m_active; }

    int RecordCount() const noexcept { return static_cast<int>(m_rowCount); }
    void First() noexcept;
    void Next() noexcept;
    bool Eof() const noexcept { return m_eof; }
    // The 1-based number of the current row; 0 when there is none.
    int RecNo() const noexcept;

private:
    friend class TStringField;
    void bindField(TStringField *field);
    void unbindField(TStringField *field) noexcept;
    std::string_view fieldValue(const TStringField *field) const noexcept;
    st_mysql *send();
    void fetchRows(st_mysql *mysql, st_mysql_res *result);
    void execute(RowVisitor *visitor);
    // Reads the answer's further results; one that is an error throws it.
    void drainResults();

    struct ResultDeleter {
        void operator()(st_mysql_res *result) const noexcept;
    };

    std::vector<TStringField *> m_fields;
    // Bound fields' values of all rows, one after another: row r, field f is
    // m_values[m_offsets[r * fields + f] .. m_offsets[r * fields + f + 1]).
    std::string m_values;
    std::vector<std::size_t> m_offsets;
    std::size_t m_rowCount = 0;
    std::size_t m_row = 0;
    bool m_eof = true;
    bool m_active = false;
    bool m_executed = false; // open on an executed statement's rows, which are not kept
};
