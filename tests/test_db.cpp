/*
 * Tests the query and field classes, mostly against the shared MariaDB server. The fixture gives
 * each test its own set of components; a test prepares tables through the server's own session,
 * then drives the components and checks rows, state or the error raised. Several tests go on to
 * run a second statement after a failure, because a connection with unread results would give the
 * next statement a wrong answer. The quoting and field binding tests need no server.
 */
#include "database_error.h"
#include "identifier.h"
#include "maintenance_fixture.h"
#include "result_row.h"
#include "row_visitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct QuoteCase {
    const char *label;
    std::string name;
    std::string quoted;
};

class QuoteIdentifierTest : public ::testing::TestWithParam<QuoteCase> {};

// A backquote inside a name is doubled and the whole is enclosed in two more, so a name of two
// backquotes becomes six.
TEST_P(QuoteIdentifierTest, EnclosesAndDoublesBackquotes) {
    EXPECT_EQ(quoteIdentifier(GetParam().name), GetParam().quoted);
}

// The bytes_kept case passes explicit lengths, since its zero byte would otherwise end the
// literal: four bytes go in and six come out.
INSTANTIATE_TEST_SUITE_P(
    Names, QuoteIdentifierTest,
    ::testing::Values(QuoteCase{"plain", "t", "`t`"}, QuoteCase{"inner", "a`b", "`a``b`"},
                      QuoteCase{"only_backquotes", "``", "``````"},
                      QuoteCase{"no_other_escaping", "a'b\\c;\"", "`a'b\\c;\"`"},
                      QuoteCase{"bytes_kept", std::string("\xd1\x82\0x", 4),
                                std::string("`\xd1\x82\0x`", 6)}),
    [](const auto &row) { return std::string(row.param.label); });

class QueryTest : public ::testing::Test {
protected:
    // Tests reuse table names such as vendra.a, so each one needs a database without the tables of
    // the test before it.
    void SetUp() override {
        server.start();
        server.freshDatabase();
    }
    // Declared ahead of db, whose initialiser reads it; members are initialised in the order of
    // their declaration.
    MariaDbServer &server = MariaDbServer::shared();
    MaintenanceComponents db{testSettings(server)};
};

TEST_F(QueryTest, CursorWalksEveryRowAndStopsAtTheLast) {
    for (const char *name : {"a", "b", "c"})
        server.exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
    db.qryM.Open();

    std::vector<std::pair<int, std::string>> seen;
    // RecNo counts from 1. The Next() after the last row sets Eof but leaves RecNo at 3, as the
    // final check expects.
    for (db.qryM.First(); !db.qryM.Eof(); db.qryM.Next())
        seen.emplace_back(db.qryM.RecNo(), std::string(db.qryMTables_in_vendra.AsString()));

    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "a"}, {2, "b"}, {3, "c"}}));
    EXPECT_EQ(db.qryM.RecordCount(), 3);
    EXPECT_EQ(db.qryM.RecNo(), 3);
}

TEST_F(QueryTest, OpenWhileOpenKeepsRowsAndCursor) {
    for (const char *name : {"a", "b"})
        server.exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
    db.qryM.Open();
    db.qryM.Next();
    // Created between the two Open() calls, so a listing that was fetched again would show three
    // tables and put the cursor back on the first.
    server.exec("CREATE TABLE vendra.c (id INT)");

    db.qryM.Open();

    EXPECT_EQ(db.qryM.RecordCount(), 2);
    EXPECT_EQ(db.qryMTables_in_vendra.AsString(), "b");
    // A single "show tables" confirms that the second Open() sent nothing to the server.
    EXPECT_EQ(server.clientStatements(), std::vector<std::string>{"show tables"});
}

TEST_F(QueryTest, ColumnThatDoesNotMatchTheFieldFailsAndLeavesTheListingClosed) {
    server.exec("CREATE TABLE vendra.a (id INT)");
    // The listing's column is named after its database, vendra, so this name matches no column of
    // the answer.
    db.qryMTables_in_vendra.FieldName = "Tables_in_outra";

    try {
        db.qryM.Open();
        ADD_FAILURE() << "the listing opened";
    } catch (const DatabaseError &error) {
        EXPECT_STREQ(error.what(), "Field 'Tables_in_outra' not found");
    }
    // Open() on an open query does nothing, so a listing left active here would keep the retry
    // below from fetching its rows.
    EXPECT_FALSE(db.qryM.Active());

    db.qryMTables_in_vendra.FieldName = "Tables_in_vendra";
    db.qryM.Open();
    EXPECT_EQ(db.qryMTables_in_vendra.AsString(), "a");
}

struct RefusedCase {
    const char *label;
    std::string statement;
};

class RefusedStatementTest : public QueryTest, public ::testing::WithParamInterface<RefusedCase> {};

// Whoever answers on the port cannot make the client read local files, and one statement
// text is one statement.
TEST_P(RefusedStatementTest, IsAnErrorAndTheConnectionStaysUsable) {
    server.exec("CREATE TABLE vendra.a (line TEXT)");
    db.qryEu.SQL.Add(GetParam().statement);

    EXPECT_THROW(db.qryEu.Execute(), DatabaseError);

    // Either statement would have added rows to this table had it been carried out, so an empty
    // table shows that no part of it took effect.
    EXPECT_TRUE(server.query("SELECT * FROM vendra.a").empty());
    db.qryEu.SQL.Clear();
    db.qryEu.SQL.Add("OPTIMIZE TABLE `a`");
    // Goes over the same connection as the refused statement, so it also shows that no leftover
    // answer is in the way.
    EXPECT_NO_THROW(db.qryEu.Execute());
    EXPECT_TRUE(db.qryEu.Active());
}

INSTANTIATE_TEST_SUITE_P(
    Statements, RefusedStatementTest,
    ::testing::Values(
        RefusedCase{"local_infile", "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE vendra.a"},
        RefusedCase{"multi_statement", "SELECT 1; INSERT INTO vendra.a VALUES ('x')"}),
    [](const auto &row) { return std::string(row.param.label); });

struct LaterResultCase {
    const char *label;
    // A plain function pointer is enough, as the lambdas below capture nothing; it lets one test
    // body cover both Execute() and Open().
    void (*run)(TUniQuery &);
};

class LaterResultFailsTest : public QueryTest,
                             public ::testing::WithParamInterface<LaterResultCase> {};

// A procedure's answer is one result per SELECT and then its end, or its error.
TEST_P(LaterResultFailsTest, IsTheStatementsFailureAndTheConnectionStaysUsable) {
    // SELECT 1 succeeds and its result arrives ahead of the error, so code that stopped reading
    // after the first result would report success.
    server.exec("CREATE PROCEDURE vendra.fails_late() BEGIN SELECT 1; "
                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'failed after its first result'; END");
    db.qryEu.SQL.Add("CALL vendra.fails_late()");

    try {
        GetParam().run(db.qryEu);
        ADD_FAILURE() << "the statement succeeded";
    } catch (const DatabaseError &error) {
        EXPECT_STREQ(error.what(), "failed after its first result");
    }
    EXPECT_FALSE(db.qryEu.Active());

    db.qryEu.SQL.Clear();
    db.qryEu.SQL.Add("SELECT 1");
    EXPECT_NO_THROW(db.qryEu.Execute());
    // One row is the answer to this SELECT, not a remainder of the failed call.
    EXPECT_EQ(db.qryEu.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Results, LaterResultFailsTest,
                         ::testing::Values(LaterResultCase{"execute",
                                                           [](TUniQuery &q) { q.Execute(); }},
                                           LaterResultCase{"open", [](TUniQuery &q) { q.Open(); }}),
                         [](const auto &row) { return std::string(row.param.label); });

// Copies what it is shown: each row's values by the columns' names it was given.
class RowRecorder : public RowVisitor {
public:
    explicit RowRecorder(std::vector<std::string> columns)
        : m_columns(std::move(columns)) {}

    void visitRow(const ResultRow &row) override {
        std::vector<std::string> values;
        for (const auto &name : m_columns) {
            // A column the row does not have is recorded as "(none)", while a NULL value comes out
            // as an empty string, the same as a real empty one.
            const auto column = row.column(name);
            values.push_back(column ? std::string(row.value(*column)) : "(none)");
        }
        rows.push_back(values);
    }

    std::vector<std::vector<std::string>> rows;

private:
    std::vector<std::string> m_columns;
};

TEST_F(QueryTest, ExecuteHandsEachRowToItsVisitorWithTheServersLengths) {
    // The first row holds a zero byte and a NULL, the second an empty string: "x\0y" must arrive
    // with all three bytes, which a value cut at its first zero byte would not.
    db.qryEu.SQL.Add("SELECT 'a' AS First, CONCAT('x', CHAR(0), 'y') AS nul, NULL AS empty "
                     "UNION ALL SELECT 'b', '', 'z'");
    // The names differ in case from the statement's First and nul, so the lookup has to ignore
    // case; "missing" matches no column.
    RowRecorder recorder({"first", "NUL", "empty", "missing"});

    db.qryEu.Execute(recorder);

    EXPECT_EQ(recorder.rows,
              (std::vector<std::vector<std::string>>{{"a", std::string("x\0y", 3), "", "(none)"},
                                                     {"b", "", "z", "(none)"}}));
    EXPECT_EQ(db.qryEu.RecordCount(), 2);
}

// A visitor that fails leaves the answer read to its end: the link stays in step.
TEST_F(QueryTest, VisitorThatThrowsSeesNoFurtherRowAndItsErrorRisesWithTheLinkInStep) {
    struct Throwing : RowVisitor {
        int seen = 0;
        void visitRow(const ResultRow &) override {
            ++seen;
            throw std::runtime_error("visitor failed");
        }
    } throwing;
    // The visitor throws at the first of 1000 rows, which leaves 999 that still have to be read
    // off the connection.
    db.qryEu.SQL.Add("SELECT seq FROM vendra.seq_1_to_1000");

    EXPECT_THROW(db.qryEu.Execute(throwing), std::runtime_error);

    EXPECT_EQ(throwing.seen, 1);
    EXPECT_FALSE(db.qryEu.Active());
    db.qryEu.SQL.Clear();
    db.qryEu.SQL.Add("SELECT 'next'");
    RowRecorder recorder({"next"});
    EXPECT_NO_THROW(db.qryEu.Execute(recorder));
    // The server names the column after the literal, so the recorder finds it as "next"; an unread
    // row of the sequence would not give this value.
    EXPECT_EQ(recorder.rows, (std::vector<std::vector<std::string>>{{"next"}}));
}

// The window destroys its members in reverse order: the listing's field before the listing.
TEST(FieldBindingTest, FieldDestroyedBeforeItsQueryIsLeftAlone) {
    auto query = std::make_unique<TUniQuery>();
    // Raw storage outlives the field built in it, so the bytes can still be inspected after the
    // field's destructor has run by hand.
    alignas(TStringField) unsigned char storage[sizeof(TStringField)];
    auto *field = new (storage) TStringField;
    field->setDataSet(query.get());
    field->~TStringField();
    // Fills the dead field's place with a known pattern; a query that still held a pointer to the
    // field and cleared something through it would change some of these bytes.
    std::memset(storage, 0xA5, sizeof storage);

    query.reset();

    EXPECT_TRUE(std::ranges::all_of(storage, [](unsigned char b) { return b == 0xA5; }))
        << "the query wrote into its destroyed field";
}

// The opposite order to the test above: the query ends with the inner block, and the field must
// not keep pointing at it.
TEST(FieldBindingTest, QueryDestroyedBeforeItsFieldLeavesTheFieldUnbound) {
    TStringField field;
    {
        TUniQuery query;
        field.setDataSet(&query);
    }
    EXPECT_EQ(field.DataSet(), nullptr);
}

} // namespace
