#pragma once

#include "row_visitor.h"

#include <optional>
#include <string>
#include <string_view>

// What the server said of one table it was asked to optimise. The server answers for a
// table it could not optimise with rows, not with an error: one or more rows of kind
// "error" (any case), then a summary row, `status` "Operation failed" (or an error row of
// its own, such as "Corrupt"). Such an answer is a failure, as is a statement that raised.
// Not failures: note, info and warning rows, any other status ("OK", "Table is already up
// to date"), and a view's answer, which is no table to optimise. Reset it before each
// table; it keeps its buffers, so judging costs no allocation once it has seen an error.
class OptimizeAnswer : public RowVisitor {
public:
    void reset() noexcept;
    void visitRow(const ResultRow &row) override;
    // The statement raised instead of answering: a failure with the error's own message.
    void raised(std::string_view message);

    bool failed() const noexcept;
    // What went wrong, once failed(): a raised statement's message; for rows the last error
    // row before the summary row ("Index for table ... is corrupt; try to repair it", not
    // the "Can't read key block" before it), or the summary row's text when no error row
    // came before it.
    std::string_view message() const noexcept;

private:
    // Columns of the answer, looked up by name at its first row.
    struct Columns {
        unsigned int table = 0;
        unsigned int type = 0;
        unsigned int text = 0;
    };
    bool isViewsAnswer(const ResultRow &row, std::string_view text);

    std::optional<Columns> m_columns;
    bool m_knownAnswer = true; // false when the rows lack an OPTIMIZE answer's columns
    bool m_view = false;
    bool m_failed = false;
    bool m_lastRowIsError = false;
    std::string m_lastError;    // the last error row's text, or the raised message
    std::string m_earlierError; // the error row before it
    std::string m_quotedName;   // the table's name in backquotes, while judging a row
    std::string m_quotedObject; // the same, qualified with its database
    bool m_operationFailed = false;
};

// How the error box names a table before its failure's message: "`t`: message", the name
// quoted as in the statement.
std::string tableFailure(std::string_view tableName, std::string_view message);
