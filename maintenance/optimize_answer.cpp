#include "optimize_answer.h"

#include "ascii_case.h"
#include "identifier.h"
#include "result_row.h"

namespace {

// The server's own words for the summary of a table it could not work on. The kinds and
// summaries of an admin statement's rows are never translated, unlike their messages.
constexpr std::string_view kError = "error";
constexpr std::string_view kStatus = "status";
constexpr std::string_view kOperationFailed = "Operation failed";
// The server's message for a view ("'vendra.v' is not of type 'BASE TABLE'") names the
// object and then the type it is not, inserted verbatim in every language ("'vendra.v' ist
// nicht BASE TABLE").
constexpr std::string_view kBaseTable = "BASE TABLE";

} // namespace

void OptimizeAnswer::reset() noexcept {
    m_columns.reset();
    m_knownAnswer = true;
    m_view = false;
    m_failed = false;
    m_lastRowIsError = false;
    m_lastError.clear();
    m_earlierError.clear();
    m_operationFailed = false;
}

void OptimizeAnswer::visitRow(const ResultRow &row) {
    if (!m_knownAnswer)
        return;
    if (!m_columns) {
        const auto table = row.column("Table");
        const auto type = row.column("Msg_type");
        const auto text = row.column("Msg_text");
        if (!table || !type || !text) {
            m_knownAnswer = false;
            return;
        }
        m_columns = Columns{*table, *type, *text};
    }
    const std::string_view type = row.value(m_columns->type);
    const std::string_view text = row.value(m_columns->text);
    m_lastRowIsError = equalsIgnoringAsciiCase(type, kError);
    if (m_lastRowIsError) {
        if (isViewsAnswer(row, text)) {
            m_view = true;
            return;
        }
        m_failed = true;
        m_earlierError.swap(m_lastError);
        m_lastError.assign(text);
        return;
    }
    if (equalsIgnoringAsciiCase(type, kStatus) && text == kOperationFailed) {
        m_failed = true;
        m_operationFailed = true;
    }
}

bool OptimizeAnswer::isViewsAnswer(const ResultRow &row, std::string_view text) const noexcept {
    // Past the object's name, which is the row's own table column: a table named
    // "BASE TABLE" that went missing is still a failure.
    const std::string_view object = row.value(m_columns->table);
    const std::size_t at = object.empty() ? std::string_view::npos : text.find(object);
    if (at == std::string_view::npos)
        return text.find(kBaseTable) != std::string_view::npos;
    return text.substr(0, at).find(kBaseTable) != std::string_view::npos ||
           text.substr(at + object.size()).find(kBaseTable) != std::string_view::npos;
}

void OptimizeAnswer::raised(std::string_view message) {
    reset();
    m_failed = true;
    m_lastError.assign(message);
}

bool OptimizeAnswer::failed() const noexcept {
    return m_failed && !m_view;
}

std::string_view OptimizeAnswer::message() const noexcept {
    // The answer's last row is its summary: when that is an error row, the one before it
    // says what went wrong.
    if (m_lastRowIsError && !m_earlierError.empty())
        return m_earlierError;
    if (m_lastError.empty() && m_operationFailed)
        return kOperationFailed;
    return m_lastError;
}

std::string tableFailure(std::string_view tableName, std::string_view message) {
    return quoteIdentifier(tableName) + ": " + std::string(message);
}
