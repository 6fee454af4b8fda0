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

// The statement that optimises one table.
std::string optimizeStatement(std::string_view tableName);

// Opens the listing (its errors rise unchanged, the gauge untouched), then optimises every
// listed table in the listing's order, one statement each, moving the gauge after each
// table and dispatching pending events. A table fails when its statement raises or when the
// server's answer says so (OptimizeAnswer). A table's failure does not stop the pass; if any
// failed, PassFailed is thrown once the last table is done.
//
// Re-entrancy: progress.processPendingEvents(), called between tables and never while a
// statement is in flight, may call this function again on the same components (a press
// during the pass). The nested pass finds the listing open (no new list is fetched), moves
// its cursor, which both share, back to the first row and works through every table,
// reporting its own failures. Once it has returned, the interrupted pass finds the listing at
// its end and returns without raising any of its own: a nested call starts the list again
// from the first table. An exception that leaves processPendingEvents ends the interrupted
// pass with it.
void optimizeAllTables(TUniQuery &qryM, const TStringField &qryMTables_in_vendra, TUniQuery &qryEu,
                       PassProgress &progress);
