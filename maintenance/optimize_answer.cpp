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
// object as 'database.name', quoted so in every language, and then the type it is not,
// inserted verbatim in every language ("'vendra.v' ist nicht BASE TABLE").
constexpr std::string_view kBaseTable = "BASE TABLE";

// Whether `text` holds `name` between single quotes.
bool holdsQuoted(std::string_view text, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1))
        if (at > 0 && text[at - 1] == '\'' && at + name.size() < text.size() &&
            text[at + name.size()] == '\'')
            return true;
    return false;
}

// Whether the `length` bytes at `from` of `text` touch an occurrence of `name`.
bool touches(std::string_view text, std::size_t from, std::size_t length, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos && at < from + length;
         at = text.find(name, at + 1))
        if (from < at + name.size())
            return true;
    return false;
}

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

bool OptimizeAnswer::isViewsAnswer(const ResultRow &row, std::string_view text) {
    // The object is the row's own table column, "vendra.name" (the database holds no dot).
    // Its name may hold the words BASE TABLE too: they count only where they stand outside
    // every occurrence of the name, bare-qualified or in backquotes. The name alone, bare or
    // in single quotes, is not masked: it is the very text of the type for a view named
    // `BASE TABLE`; a table's own message that names it so ("Table 'BASE TABLE' is read
    // only") lacks the quoted 'vendra.name' a view's message begins with.
    const std::string_view object = row.value(m_columns->table);
    if (object.empty() || !holdsQuoted(text, object))
        return false;
    const std::size_t dot = object.find('.');
    const std::string_view database = object.substr(0, dot);
    const std::string_view name = dot == std::string_view::npos ? object : object.substr(dot + 1);
    m_quotedName.clear();
    appendQuotedIdentifier(m_quotedName, name);
    m_quotedObject.clear();
    appendQuotedIdentifier(m_quotedObject, database);
    m_quotedObject += '.';
    m_quotedObject += m_quotedName;
    for (std::size_t at = text.find(kBaseTable); at != std::string_view::npos;
         at = text.find(kBaseTable, at + 1)) {
        const bool inName = touches(text, at, kBaseTable.size(), object) ||
                            touches(text, at, kBaseTable.size(), m_quotedObject) ||
                            touches(text, at, kBaseTable.size(), m_quotedName);
        if (!inName)
            return true;
    }
    return false;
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
