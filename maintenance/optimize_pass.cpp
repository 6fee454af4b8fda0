#include "optimize_pass.h"

#include "identifier.h"
#include "optimize_answer.h"
#include "pass_progress.h"
#include "string_field.h"
#include "uni_query.h"

#include <exception>
#include <optional>

PassFailed::PassFailed(int failed, int total, const std::string &firstError)
    : std::runtime_error("Não foi possível otimizar " + std::to_string(failed) + " de " +
                         std::to_string(total) + " tabelas: " + firstError)
    , m_failed(failed)
    , m_total(total) {
}

void optimizeStatement(std::string_view tableName, std::string &statement) {
    statement = "OPTIMIZE TABLE ";
    appendQuotedIdentifier(statement, tableName);
}

void optimizeAllTables(TUniQuery &qryM, const TStringField &qryMTables_in_vendra, TUniQuery &qryEu,
                       PassProgress &progress) {
    qryM.Open();
    const int total = qryM.RecordCount();
    int failed = 0;
    std::optional<std::string> firstError;
    OptimizeAnswer answer;
    // Kept from table to table, as the query's text is: no allocation per table.
    std::string statement;
    const auto beginWalk = [&] {
        progress.setMaxValue(total);
        progress.setMinValue(0);
        // A superseded walk's failures are stale: the new walk tries every table again.
        failed = 0;
        firstError.reset();
        qryM.First();
    };
    beginWalk();
    while (!qryM.Eof()) {
        qryEu.Close();
        qryEu.SQL.Clear();
        optimizeStatement(qryMTables_in_vendra.AsString(), statement);
        qryEu.SQL.Add(statement);
        answer.reset();
        try {
            qryEu.Execute(answer);
        } catch (const std::exception &error) {
            answer.raised(error.what());
        }
        // One table's failure never stops the pass; the summary after the last table
        // tells the user.
        if (answer.failed()) {
            ++failed;
            if (!firstError)
                firstError = tableFailure(qryMTables_in_vendra.AsString(), answer.message());
        }
        progress.setProgress(qryM.RecNo());
        qryM.Next();
        if (progress.processPendingEvents() == PassProgress::AfterEvents::StartAgain)
            beginWalk();
    }
    if (failed > 0)
        throw PassFailed(failed, total, *firstError);
}
