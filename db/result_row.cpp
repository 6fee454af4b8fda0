#include "result_row.h"

#include "ascii_case.h"

#include <mysql.h>

std::optional<unsigned int> ResultRow::column(std::string_view name) const noexcept {
    // The length first, here: most columns are told apart by it, without a call.
    for (unsigned int c = 0; c < m_count; ++c)
        if (m_columns[c].name_length == name.size() &&
            equalsIgnoringAsciiCase({m_columns[c].name, m_columns[c].name_length}, name))
            return c;
    return std::nullopt;
}

std::string_view ResultRow::value(unsigned int column) const noexcept {
    if (column >= m_count || !m_values[column])
        return {};
    return {m_values[column], m_lengths[column]};
}
