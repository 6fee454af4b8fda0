#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

class PassProgress;
class TStringField;
class TUniQuery;

// Raised after the last table when one or more tables could not be optimised; `firstError`
// names the first of them and what went wrong with it (tableFailure).
class PassFailed : public std::runtime_error {
public:
    PassFailed(int failed, int total, const std::string &firstError);
    int failed() const noexcept { return m_failed; }
    int total() const noexcept { return m_total; }

private:
    int m_failed = 0;
    int m_total = 0;
};

// The statement that optimises one table, in place of what `statement` held.
void optimizeStatement(std::string_view tableName, std::string &statement);

// Opens the listing (its errors rise unchanged, the gauge untouched), then optimises every
// listed table in the listing's order, one statement each, moving the gauge after each
// table and dispatching pending events. A table fails when its statement raises or when the
// server's answer says so (OptimizeAnswer). A table's failure does not stop the pass; if any
// failed, PassFailed is thrown once the last table is done.
//
// Re-entrancy: progress.processPendingEvents(), called after each table and never while a
// statement is in flight, must not call this function again. A press it dispatched comes
// back as StartAgain instead, and this pass starts the list again from the first table at
// once, on the same stack: the gauge gets its maximum and minimum again, no new list is
// fetched, and the failures of the walk so far are dropped, since the new walk tries every
// table again. Only the last walk's failures are raised. Any number of presses thus costs
// one pass's stack, however many walks they start. An exception that leaves
// processPendingEvents ends the pass with it.
void optimizeAllTables(TUniQuery &qryM, const TStringField &qryMTables_in_vendra, TUniQuery &qryEu,
                       PassProgress &progress);
