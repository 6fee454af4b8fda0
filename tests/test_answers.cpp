// What the server answers for a table it was asked to optimise, and what the user is told.
// The server answers for a table it could not optimise with rows, not with an error; such a
// table is a failed table, named in the error box after the pass. Each case is one database
// on a real server: plain tables around the one that matters, and the box's text in full.
#include "error_box_text.h"
#include "expected_statements.h"
#include "maintenance_fixture.h"
#include "optimize_pass.h"
#include "table_damage.h"
#include "table_lock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ServerAction = std::function<void(MariaDbServer &)>;

enum class Language { English, German };

struct AnswerCase {
    const char *label;
    ServerAction before; // makes the case's tables, ahead of the press
    std::string shown;   // the error box's text after the pass; empty: none
    Language language = Language::English;
    int atTable = 0; // runs `during` in the event hook after this many tables
    ServerAction during = {};
    ServerAction after = {}; // lets go of whatever `before` holds
};

void PrintTo(const AnswerCase &row, std::ostream *os) {
    *os << row.label;
}

void exec(MariaDbServer &server, const std::vector<std::string> &statements) {
    for (const auto &statement : statements)
        server.exec(statement);
}

ServerAction create(std::vector<std::string> statements) {
    return
        [statements = std::move(statements)](MariaDbServer &server) { exec(server, statements); };
}

// `vendra.name` with its index pages overwritten (see makeCorruptIndexTable).
ServerAction corruptIndexTable(const std::string &name) {
    return [=](MariaDbServer &server) { makeCorruptIndexTable(server, name); };
}

ServerAction andThen(ServerAction first, ServerAction second) {
    return [=](MariaDbServer &server) {
        first(server);
        second(server);
    };
}

ServerAction holdInTransaction(const std::string &name) {
    return [=](MariaDbServer &server) { holdInOpenTransaction(server, name); };
}

const ServerAction kCommit = [](MariaDbServer &server) { server.exec("COMMIT"); };
// The InnoDB tables become read only (the others stay writable), and back.
const ServerAction kInnoDbReadOnly = [](MariaDbServer &server) {
    server.restartWith({"--innodb-read-only=1"});
};
const ServerAction kWritableAgain = [](MariaDbServer &server) { server.restartWith({}); };

const std::string kFailedOneOfThree = "Não foi possível otimizar 1 de 3 tabelas: ";

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override {
        server = &serverFor(GetParam().language);
        server->start();
        server->freshDatabase();
        // The case's table between two that go through.
        exec(*server, {"CREATE TABLE vendra.a (id INT)", "CREATE TABLE vendra.z (id INT)"});
    }

    void TearDown() override {
        if (GetParam().after)
            GetParam().after(*server);
    }

    static MariaDbServer &serverFor(Language language) {
        if (language == Language::English)
            return MariaDbServer::shared();
        // Started at the first case that needs it, for the rest of the run.
        static MariaDbServer german(
            MariaDbServer::Options{.extraArguments = {"--lc-messages=de_DE"}});
        return german;
    }

    MariaDbServer *server = nullptr;
};

TEST_P(AnswerTest, TableTheServerCouldNotOptimizeIsAFailedTableNamedInTheBox) {
    const AnswerCase &row = GetParam();
    row.before(*server);
    Statements listing;
    for (const auto &name : server->query("SHOW TABLES FROM vendra"))
        listing.push_back(name[0]);
    ASSERT_EQ(listing.size(), 3u);

    MaintenanceComponents db(testSettings(*server));
    RecordingProgress progress;
    progress.afterTable = [&](int done) {
        if (row.during && done == row.atTable)
            row.during(*server);
    };
    std::string shown;
    try {
        optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress);
    } catch (const PassFailed &error) {
        shown = errorBoxText(error.what());
    }

    EXPECT_EQ(shown, row.shown);
    // One statement per table, none retried, nothing else sent.
    EXPECT_EQ(server->clientStatements(), listingThen(optimizeStatements(listing)));
    EXPECT_EQ(progress.calls.back(), "progress 3");
}

const AnswerCase kAnswers[] = {
    // Tables the server could not optimise.
    AnswerCase{"held_by_an_open_transaction",
               holdInTransaction("held"),
               kFailedOneOfThree + "`held`: Lock wait timeout exceeded; try restarting "
                                   "transaction.",
               Language::English,
               0,
               {},
               kCommit},
    AnswerCase{"held_by_an_open_transaction_in_german",
               holdInTransaction("held"),
               kFailedOneOfThree + "`held`: Beim Warten auf eine Sperre wurde die zulässige "
                                   "Wartezeit überschritten. Bitte versuchen Sie, die "
                                   "Transaktion neu zu starten.",
               Language::German,
               0,
               {},
               kCommit},
    // The index message, not the "Can't read key block" row before it.
    AnswerCase{"myisam_index_pages_overwritten", corruptIndexTable("kc"),
               kFailedOneOfThree +
                   "`kc`: Index for table './vendra/kc.MYI' is corrupt; try to repair it."},
    // What the next press finds: a failed OPTIMIZE marks the table as crashed.
    AnswerCase{"myisam_marked_as_crashed",
               andThen(corruptIndexTable("kc"), create({"OPTIMIZE TABLE vendra.kc"})),
               kFailedOneOfThree + "`kc`: Table './vendra/kc' is marked as crashed and last "
                                   "(automatic?) repair failed."},
    // Here the summary is an error row of its own, "Corrupt": the row before it is told.
    AnswerCase{
        "myisam_index_header_overwritten",
        andThen(create({"CREATE TABLE vendra.kh (id INT PRIMARY KEY, v VARCHAR(20), KEY (v)) "
                        "ENGINE=MyISAM",
                        "INSERT INTO vendra.kh VALUES (1, 'a'), (2, 'b'), (3, 'c')"}),
                [](MariaDbServer &server) { overwriteMyIsamIndex(server, "kh", 200, 16); }),
        kFailedOneOfThree + "`kh`: Index for table './vendra/kh' is corrupt; try to repair it."},
    AnswerCase{"dropped_between_the_listing_and_its_turn",
               create({"CREATE TABLE vendra.m (id INT)"}),
               kFailedOneOfThree + "`m`: Table 'vendra.m' doesn't exist.", Language::English, 1,
               create({"DROP TABLE vendra.m"})},
    // The words of a view's message in the name of a missing table do not make it a view.
    AnswerCase{"dropped_table_named_like_a_views_message",
               create({"CREATE TABLE vendra.`m BASE TABLE` (id INT)"}),
               kFailedOneOfThree + "`m BASE TABLE`: Table 'vendra.m BASE TABLE' doesn't exist.",
               Language::English, 1, create({"DROP TABLE vendra.`m BASE TABLE`"})},
    AnswerCase{"system_versioned",
               create({"CREATE TABLE vendra.ver (id INT) WITH SYSTEM VERSIONING"}),
               kFailedOneOfThree + "`ver`: Not allowed for system-versioned `vendra`.`ver`. "
                                   "Change @@system_versioning_alter_history to proceed with "
                                   "ALTER."},
    // The words of a view's message in the name of a table that failed for another reason.
    AnswerCase{"system_versioned_named_like_a_views_message",
               create({"CREATE TABLE vendra.`BASE TABLE ver` (id INT) WITH SYSTEM VERSIONING"}),
               kFailedOneOfThree + "`BASE TABLE ver`: Not allowed for system-versioned "
                                   "`vendra`.`BASE TABLE ver`. Change "
                                   "@@system_versioning_alter_history to proceed with ALTER."},
    AnswerCase{
        "read_only_named_like_a_views_message",
        andThen(create({"ALTER TABLE vendra.a ENGINE=MyISAM", "ALTER TABLE vendra.z ENGINE=MyISAM",
                        "CREATE TABLE vendra.`BASE TABLE` (id INT) ENGINE=InnoDB"}),
                kInnoDbReadOnly),
        kFailedOneOfThree + "`BASE TABLE`: Table 'BASE TABLE' is read only.",
        Language::English,
        0,
        {},
        kWritableAgain},
    // Answers that are no failure.
    AnswerCase{"view", create({"CREATE VIEW vendra.v AS SELECT 1 AS one"}), ""},
    AnswerCase{"view_named_like_the_type_it_is_not",
               create({"CREATE VIEW vendra.`BASE TABLE` AS SELECT 1 AS one"}), ""},
    AnswerCase{"view_in_german", create({"CREATE VIEW vendra.v AS SELECT 1 AS one"}), "",
               Language::German},
    // What the README tells the user to do for a corrupt table.
    AnswerCase{"myisam_repaired",
               andThen(corruptIndexTable("kc"),
                       create({"OPTIMIZE TABLE vendra.kc", "REPAIR TABLE vendra.kc"})),
               ""},
    AnswerCase{"memory_table", create({"CREATE TABLE vendra.mem (id INT) ENGINE=MEMORY"}), ""},
    AnswerCase{"sequence", create({"CREATE SEQUENCE vendra.seq"}), ""},
    AnswerCase{"innodb_recreate_note",
               create({"CREATE TABLE vendra.inno (id INT PRIMARY KEY) ENGINE=InnoDB",
                       "INSERT INTO vendra.inno VALUES (1), (2)"}),
               ""},
    AnswerCase{"myisam_already_up_to_date",
               create({"CREATE TABLE vendra.my (id INT PRIMARY KEY) ENGINE=MyISAM",
                       "INSERT INTO vendra.my VALUES (1), (2)", "OPTIMIZE TABLE vendra.my"}),
               ""},
};

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const auto &row) { return std::string(row.param.label); });

} // namespace
