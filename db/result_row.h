#pragma once

#include <optional>
#include <string_view>

struct st_mysql_field;

// One row of a statement's result as the server sent it: each column's bytes, measured by
// the lengths the server gave. It refers to the client library's buffers and is valid only
// during the visit that hands it over (see RowVisitor).
class ResultRow {
public:
    ResultRow(const char *const *values, const unsigned long *lengths,
              const st_mysql_field *columns, unsigned int count) noexcept
        : m_values(values)
        , m_lengths(lengths)
        , m_columns(columns)
        , m_count(count) {}

    unsigned int size() const noexcept { return m_count; }
    // The position of the column of that name, compared as the server compares column
    // names (without ASCII case); none when the result has no such column.
    std::optional<unsigned int> column(std::string_view name) const noexcept;
    // The column's value; empty for NULL and for a position past the last column.
    std::string_view value(unsigned int column) const noexcept;

private:
    const char *const *m_values;
    const unsigned long *m_lengths;
    const st_mysql_field *m_columns;
    unsigned int m_count;
};
