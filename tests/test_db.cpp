#include "database_error.h"
#include "identifier.h"
#include "maintenance_fixture.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char *label;
    std::string name;
    std::string quoted;
};

class QuoteIdentifierTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteIdentifierTest, EnclosesAndDoublesBackquotes) {
    EXPECT_EQ(quoteIdentifier(GetParam().name), GetParam().quoted);
}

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
    void SetUp() override {
        server.start();
        server.freshDatabase();
    }
    MariaDbServer &server = MariaDbServer::shared();
    MaintenanceComponents db{testSettings(server)};
};

TEST_F(QueryTest, CursorWalksEveryRowAndStopsAtTheLast) {
    for (const char *name : {"a", "b", "c"})
        server.exec(std::string("CREATE TABLE vendra.") + name + " (id INT)");
    db.qryM.Open();

    std::vector<std::pair<int, std::string>> seen;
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
    server.exec("CREATE TABLE vendra.c (id INT)");

    db.qryM.Open();

    EXPECT_EQ(db.qryM.RecordCount(), 2);
    EXPECT_EQ(db.qryMTables_in_vendra.AsString(), "b");
    EXPECT_EQ(server.clientStatements(), std::vector<std::string>{"show tables"});
}

TEST_F(QueryTest, ColumnThatDoesNotMatchTheFieldFailsAndLeavesTheListingClosed) {
    server.exec("CREATE TABLE vendra.a (id INT)");
    db.qryMTables_in_vendra.FieldName = "Tables_in_outra";

    try {
        db.qryM.Open();
        ADD_FAILURE() << "the listing opened";
    } catch (const DatabaseError &error) {
        EXPECT_STREQ(error.what(), "Field 'Tables_in_outra' not found");
    }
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

    EXPECT_TRUE(server.query("SELECT * FROM vendra.a").empty());
    db.qryEu.SQL.Clear();
    db.qryEu.SQL.Add("OPTIMIZE TABLE `a`");
    EXPECT_NO_THROW(db.qryEu.Execute());
    EXPECT_TRUE(db.qryEu.Active());
}

INSTANTIATE_TEST_SUITE_P(
    Statements, RefusedStatementTest,
    ::testing::Values(
        RefusedCase{"local_infile", "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE vendra.a"},
        RefusedCase{"multi_statement", "SELECT 1; INSERT INTO vendra.a VALUES ('x')"}),
    [](const auto &row) { return std::string(row.param.label); });

} // namespace
