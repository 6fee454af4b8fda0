#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

class PassProgress;
class TStringField;
class TUniQuery;

// Raised after the last table when one or more tables could not be optimised.
class PassFailed : public std::runtime_error {
public:
    PassFailed(int failed, int total, const std::string &firstError);
    int failed() const noexcept { return m_failed; }
    int total() const noexcept { return m_total; }

private:
    int m_failed = 0;
    int m_total = 0;
};

// The statement that optimises one table.
std::string optimizeStatement(std::string_view tableName);

// Opens the listing (its errors rise unchanged, the gauge untouched), then optimises every
// listed table in the listing's order, one statement each, moving the gauge after each
// table and dispatching pending events. A table's failure does not stop the pass; if any
// failed, PassFailed is thrown once the last table is done.
// Re-entered from the event dispatch (a press during the pass): the nested pass starts the
// list again from the first table and reports its own failures; the interrupted pass then
// finds the list at its end and returns without raising any of its own.
void optimizeAllTables(TUniQuery &qryM, const TStringField &qryMTables_in_vendra, TUniQuery &qryEu,
                       PassProgress &progress);
