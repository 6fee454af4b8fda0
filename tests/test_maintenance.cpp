#include "database_error.h"
#include "expected_statements.h"
#include "maintenance_fixture.h"
#include "optimize_pass.h"
#include "press_policy.h"
#include "scoped_home.h"

#include <gtest/gtest.h>

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

class PassTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        server.freshDatabase();
    }

    void createTables(const std::vector<std::string> &names) {
        for (const auto &name : names)
            server.exec("CREATE TABLE vendra." + backquoted(name) + " (id INT)");
    }

    // The listing as the server orders it.
    Statements serverListing() {
        Statements names;
        for (const auto &row : server.query("SHOW TABLES FROM vendra"))
            names.push_back(row[0]);
        return names;
    }

    MariaDbServer &server = MariaDbServer::shared();
    MaintenanceComponents db{testSettings(server)};
    RecordingProgress progress;

    void press() { optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress); }
};

struct NamesCase {
    const char *label;
    std::vector<std::string> names;
};

class TableNamesTest : public PassTest, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(TableNamesTest, OneQuotedStatementPerTableInServerOrder) {
    createTables(GetParam().names);
    const Statements listing = serverListing();

    press();

    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements(listing)));
    const int count = static_cast<int>(listing.size());
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.front(), "max " + std::to_string(count));
    EXPECT_EQ(progress.calls.back(), "progress " + std::to_string(count));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TableNamesTest,
    ::testing::Values(
        NamesCase{"plain", {"clientes", "pedidos", "produtos"}},
        NamesCase{"spaces", {"itens do pedido", " leading"}},
        NamesCase{"backquotes", {"a`b", "``", "`x`"}},
        NamesCase{"punctuation", {"a;b", "x'y", "q\"r", "back\\slash", "100%_done"}},
        NamesCase{"reserved_words", {"select", "table", "order"}},
        NamesCase{"non_latin", {"тест", "注文", "ação"}},
        NamesCase{"sixty_four_characters",
                  {std::string(64, 'n'),
                   // 154 bytes; more multi-byte letters would not fit the server's file names.
                   [] {
                       std::string name(19, 'x');
                       for (int i = 0; i < 45; ++i)
                           name += "字";
                       return name;
                   }()}}),
    [](const auto &row) { return std::string(row.param.label); });

TEST_F(PassTest, EmptyDatabaseSendsNoStatementAndLeavesTheGaugeAtZero) {
    press();

    EXPECT_EQ(server.clientStatements(), Statements{"show tables"});
    EXPECT_EQ(progress.calls, (Statements{"max 0", "min 0"}));
    EXPECT_TRUE(db.qryM.Eof());
}

TEST_F(PassTest, GaugeGetsMaximumThenMinimumThenOnePositionPerTable) {
    createTables({"a", "b", "c"});

    press();

    EXPECT_EQ(progress.calls,
              (Statements{"max 3", "min 0", "progress 1", "progress 2", "progress 3"}));
}

TEST_F(PassTest, SecondPressReusesTheFirstListing) {
    createTables({"a", "b", "c"});
    press();
    server.exec("TRUNCATE TABLE mysql.general_log");
    server.exec("CREATE TABLE vendra.novo (id INT)");
    server.exec("DROP TABLE vendra.b");
    progress.calls.clear();

    // The dropped table's statement is answered with an error row, not an error; the pass
    // goes on and tells of it at the end.
    try {
        press();
        ADD_FAILURE() << "the pass reported success";
    } catch (const PassFailed &error) {
        EXPECT_STREQ(
            error.what(),
            "Não foi possível otimizar 1 de 3 tabelas: `b`: Table 'vendra.b' doesn't exist");
    }

    EXPECT_EQ(server.clientStatements(), optimizeStatements({"a", "b", "c"}));
    EXPECT_EQ(progress.calls,
              (Statements{"max 3", "min 0", "progress 1", "progress 2", "progress 3"}));
}

TEST_F(PassTest, ServerDownAtThePressRaisesAndALaterPressWorks) {
    createTables({"a", "b"});
    server.stop();

    try {
        press();
        ADD_FAILURE() << "the pass did not fail";
    } catch (const DatabaseError &error) {
        EXPECT_NE(std::string(error.what()).find("127.0.0.1"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_FALSE(db.qryM.Active());
    EXPECT_FALSE(db.UniConnection1.Connected());

    server.start();
    press();
    EXPECT_EQ(server.clientStatements(),
              (Statements{"show tables", "OPTIMIZE TABLE `a`", "OPTIMIZE TABLE `b`"}));
}

TEST_F(PassTest, AccessDeniedShowsTheServersMessageWithoutThePassword) {
    ConnectionSettings settings = testSettings(server);
    settings.password = "wrong-Secret-4711";
    MaintenanceComponents denied(settings);

    try {
        optimizeAllTables(denied.qryM, denied.qryMTables_in_vendra, denied.qryEu, progress);
        ADD_FAILURE() << "the pass did not fail";
    } catch (const DatabaseError &error) {
        const std::string message = error.what();
        EXPECT_EQ(error.errorCode(), 1045u);
        EXPECT_NE(message.find("Access denied for user 'root'"), std::string::npos) << message;
        EXPECT_EQ(message.find("wrong-Secret-4711"), std::string::npos) << message;
    }
    EXPECT_TRUE(progress.calls.empty());
}

TEST_F(PassTest, KilledMidPassEndsThePassWithTheSummary) {
    createTables({"t1", "t2", "t3", "t4", "t5"});
    progress.afterTable = [this](int done) {
        if (done == 2)
            server.kill();
    };

    try {
        press();
        ADD_FAILURE() << "the pass reported success";
    } catch (const PassFailed &error) {
        EXPECT_EQ(error.failed(), 3);
        EXPECT_EQ(error.total(), 5);
        EXPECT_EQ(std::string(error.what()).rfind("Não foi possível otimizar 3 de 5 tabelas: ", 0),
                  0u)
            << error.what();
    }
    EXPECT_EQ(progress.calls.back(), "progress 5");
    server.start();
}

TEST_F(PassTest, SummaryGivesTheFirstFailureNotALaterOne) {
    createTables({"t1", "t2", "t3", "t4"});
    ConnectionSettings settings = testSettings(server);
    settings.connectTimeoutSeconds = 2; // bounds the wait on a stopped server's greeting
    MaintenanceComponents fast(settings);
    // t2 finds no server; t3 finds one that never greets; t4 goes through.
    progress.afterTable = [this](int done) {
        if (done == 1)
            server.kill();
        if (done == 2) {
            server.start();
            server.pause();
        }
        if (done == 3)
            server.resume();
    };

    try {
        optimizeAllTables(fast.qryM, fast.qryMTables_in_vendra, fast.qryEu, progress);
        ADD_FAILURE() << "the pass reported success";
    } catch (const PassFailed &error) {
        EXPECT_EQ(error.failed(), 2);
        // The number in parentheses is the system's error as the client library found it.
        const std::string text = error.what();
        EXPECT_TRUE(
            text.starts_with("Não foi possível otimizar 2 de 4 tabelas: `t2`: Can't connect "
                             "to server on '127.0.0.1' (") &&
            text.ends_with(")"))
            << text;
    }
    server.resume();
    EXPECT_EQ(progress.calls.back(), "progress 4");
}

// A table the server answers for with an error row counts as a failure like a statement
// that raised, and the first failed table is the one named, whichever way it failed.
TEST_F(PassTest, TablesAnsweredForWithErrorRowsAndStatementsThatRaisedAddUp) {
    createTables({"t1", "t2", "t3", "t4"});
    progress.afterTable = [this](int done) {
        if (done == 1)
            server.exec("DROP TABLE vendra.t2");
        if (done == 2)
            server.kill();
    };

    try {
        press();
        ADD_FAILURE() << "the pass reported success";
    } catch (const PassFailed &error) {
        EXPECT_EQ(error.failed(), 3);
        EXPECT_EQ(error.total(), 4);
        EXPECT_STREQ(
            error.what(),
            "Não foi possível otimizar 3 de 4 tabelas: `t2`: Table 'vendra.t2' doesn't exist");
    }
    server.start();
    EXPECT_EQ(progress.calls.back(), "progress 4");
}

// A press taken in the event hook comes back as StartAgain: the same pass walks the list
// again from its first table, with the gauge's maximum and minimum set again and no new
// listing.
struct StartAgainCase {
    const char *label;
    std::vector<int> startAgainAfter; // tables done at each StartAgain, in order
    Statements optimized;
    std::vector<std::string> gauge;
};

void PrintTo(const StartAgainCase &row, std::ostream *os) {
    *os << row.label;
}

class StartAgainTest : public PassTest, public ::testing::WithParamInterface<StartAgainCase> {};

TEST_P(StartAgainTest, WalksTheListAgainFromTheFirstTable) {
    createTables({"a", "b", "c"});
    std::vector<int> script = GetParam().startAgainAfter;
    progress.startAgain = [&script](int done) {
        if (script.empty() || script.front() != done)
            return false;
        script.erase(script.begin());
        return true;
    };

    EXPECT_NO_THROW(press());

    EXPECT_EQ(server.clientStatements(), listingThen(optimizeStatements(GetParam().optimized)));
    EXPECT_EQ(progress.calls, GetParam().gauge);
    EXPECT_TRUE(script.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pass, StartAgainTest,
    ::testing::Values(StartAgainCase{"after_the_first_table",
                                     {1},
                                     {"a", "a", "b", "c"},
                                     {"max 3", "min 0", "progress 1", "max 3", "min 0",
                                      "progress 1", "progress 2", "progress 3"}},
                      StartAgainCase{"after_the_last_table",
                                     {3},
                                     {"a", "b", "c", "a", "b", "c"},
                                     {"max 3", "min 0", "progress 1", "progress 2", "progress 3",
                                      "max 3", "min 0", "progress 1", "progress 2", "progress 3"}},
                      // Two presses in one round of events: one takes effect there, the other at
                      // the next round, after the new walk's first table.
                      StartAgainCase{"twice_in_a_row",
                                     {2, 1},
                                     {"a", "b", "a", "a", "b", "c"},
                                     {"max 3", "min 0", "progress 1", "progress 2", "max 3",
                                      "min 0", "progress 1", "max 3", "min 0", "progress 1",
                                      "progress 2", "progress 3"}}),
    [](const auto &row) { return std::string(row.param.label); });

// The failures of a walk that a press cut short are stale: the new walk tries every table
// again. Only the last walk's count and first error are raised.
TEST_F(PassTest, StartingAgainDropsTheFailuresOfTheWalkSoFar) {
    createTables({"t1", "t2", "t3", "t4"});
    int walks = 1;
    progress.afterTable = [&](int done) {
        if (walks == 1 && done == 1)
            server.kill();
    };
    progress.startAgain = [&](int done) {
        if (walks != 1 || done != 4)
            return false;
        server.start();
        ++walks;
        return true;
    };

    EXPECT_NO_THROW(press());

    EXPECT_EQ(walks, 2);
    const Statements statements = server.clientStatements();
    ASSERT_GE(statements.size(), 4u);
    EXPECT_EQ(Statements(statements.end() - 4, statements.end()),
              optimizeStatements({"t1", "t2", "t3", "t4"}));
}

// However often the walk starts again, the event hook runs at the same depth of the stack.
TEST_F(PassTest, StartingAgainManyTimesNeverNests) {
    constexpr int restarts = 300;
    server.exec("CREATE TABLE vendra.a (id INT) ENGINE=MyISAM");
    server.exec("CREATE TABLE vendra.b (id INT) ENGINE=MyISAM");
    int left = restarts;
    std::vector<const void *> hookFrames;
    progress.afterTable = [&](int) { hookFrames.push_back(__builtin_frame_address(0)); };
    progress.startAgain = [&](int done) { return done == 1 && left-- > 0; };

    press();

    EXPECT_EQ(server.clientStatements().size(), 1u + restarts + 2u);
    ASSERT_EQ(hookFrames.size(), restarts + 2u);
    EXPECT_EQ(std::ranges::count(hookFrames, hookFrames.front()),
              static_cast<std::ptrdiff_t>(hookFrames.size()));
}

TEST_F(PassTest, RestartMidPassCostsNoTableThatWasNotInFlight) {
    createTables({"t1", "t2", "t3", "t4"});
    progress.afterTable = [this](int done) {
        if (done == 2)
            server.restart();
    };

    EXPECT_NO_THROW(press());

    EXPECT_EQ(server.clientStatements(),
              (Statements{"show tables", "OPTIMIZE TABLE `t1`", "OPTIMIZE TABLE `t2`",
                          "OPTIMIZE TABLE `t3`", "OPTIMIZE TABLE `t4`"}));
    EXPECT_EQ(server.clientConnects(), 2);
}

TEST_F(PassTest, RestartWhileIdleReconnectsAtTheNextPress) {
    createTables({"t1", "t2"});
    press();
    server.restart();
    server.exec("TRUNCATE TABLE mysql.general_log");

    EXPECT_NO_THROW(press());

    EXPECT_EQ(server.clientStatements(), optimizeStatements({"t1", "t2"}));
    EXPECT_EQ(server.clientConnects(), 1);
}

TEST_F(PassTest, ConnectionKilledBetweenStatementsIsReopenedFirst) {
    createTables({"t1", "t2", "t3"});
    progress.afterTable = [this](int done) {
        if (done != 1)
            return;
        for (const auto &row : server.query("SELECT id FROM information_schema.processlist "
                                            "WHERE host LIKE '127.0.0.1%'"))
            server.exec("KILL CONNECTION " + row[0]);
    };

    EXPECT_NO_THROW(press());

    EXPECT_EQ(server.clientConnects(), 2);
    EXPECT_EQ(server.clientStatements(),
              (Statements{"show tables", "OPTIMIZE TABLE `t1`", "OPTIMIZE TABLE `t2`",
                          "OPTIMIZE TABLE `t3`"}));
}

TEST_F(PassTest, StatementLostInFlightIsCountedAndTheNextOneReconnects) {
    createTables({"t1", "t2", "t3"});
    // t2's statement waits for the lock until its connection is killed under it.
    server.exec("LOCK TABLES vendra.t2 WRITE");
    std::thread killer([port = server.port(), password = server.password()] {
        MYSQL *mysql = mysql_init(nullptr);
        if (!mysql_real_connect(mysql, "127.0.0.1", "root", password.c_str(), nullptr, port,
                                nullptr, 0)) {
            mysql_close(mysql);
            return;
        }
        const std::string find = "SELECT id FROM information_schema.processlist WHERE info "
                                 "= 'OPTIMIZE TABLE `t2`' AND host LIKE '127.0.0.1%'";
        for (int tries = 0; tries < 200; ++tries) {
            std::string id;
            if (mysql_real_query(mysql, find.data(), find.size()) == 0) {
                MYSQL_RES *result = mysql_store_result(mysql);
                if (MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr)
                    id = row[0];
                mysql_free_result(result);
            }
            if (!id.empty()) {
                mysql_query(mysql, ("KILL CONNECTION " + id).c_str());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        mysql_close(mysql);
    });

    try {
        press();
        ADD_FAILURE() << "the pass reported success";
    } catch (const PassFailed &error) {
        EXPECT_EQ(error.failed(), 1);
        EXPECT_EQ(std::string(error.what()).rfind("Não foi possível otimizar 1 de 3 tabelas: ", 0),
                  0u)
            << error.what();
    }
    killer.join();
    server.exec("UNLOCK TABLES");

    // The pass's first login, the killer's, and the pass's reconnect.
    EXPECT_EQ(server.clientConnects(), 3);
    Statements optimized = server.clientStatements();
    std::erase_if(optimized, [](const std::string &s) { return s.rfind("OPTIMIZE", 0) != 0; });
    EXPECT_EQ(optimized, optimizeStatements({"t1", "t2", "t3"}));
    EXPECT_EQ(progress.calls.back(), "progress 3");
}

// Another client holds one table: an open transaction that read it, or LOCK TABLES.
struct HeldTableCase {
    const char *label;
    std::vector<std::string> hold; // run by the other client before the press
    std::string release;           // run by the other client after it
};

class HeldTableTest : public PassTest, public ::testing::WithParamInterface<HeldTableCase> {
protected:
    // InnoDB's id of a table, which a rebuild by OPTIMIZE changes.
    std::string tableId(const std::string &name) {
        return server.query("SELECT table_id FROM information_schema.innodb_sys_tables WHERE "
                            "name = 'vendra/" +
                            name + "'")[0][0];
    }
};

TEST_P(HeldTableTest, PassGoesOnAfterABoundedWaitTellsOfTheTableAndALaterPressOptimizesIt) {
    const std::vector<std::string> names = {"t1", "t2", "t3"};
    for (const auto &name : names)
        server.exec("CREATE TABLE vendra." + name + " (id INT PRIMARY KEY) ENGINE=InnoDB");
    server.exec("INSERT INTO vendra.t2 VALUES (1), (2)");
    std::map<std::string, std::string> before;
    for (const auto &name : names)
        before[name] = tableId(name);
    // The other client is the test server's own session, which the log of our client's
    // statements leaves out.
    for (const auto &statement : GetParam().hold)
        server.exec(statement);

    // Run aside, so that a pass that waits for as long as the server allows fails the test
    // instead of holding it: the other client then lets go.
    auto pass = std::async(std::launch::async, [this] { press(); });
    if (pass.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the pass waited on the held table for more than a minute";
        server.exec(GetParam().release);
    }
    // The server answers for the held table in its result rows, once the wait ran out.
    try {
        pass.get();
        ADD_FAILURE() << "the pass reported success";
    } catch (const PassFailed &error) {
        EXPECT_STREQ(error.what(), "Não foi possível otimizar 1 de 3 tabelas: `t2`: Lock wait "
                                   "timeout exceeded; try restarting transaction");
    }

    EXPECT_NE(tableId("t1"), before["t1"]);
    EXPECT_EQ(tableId("t2"), before["t2"]) << "optimised while held";
    EXPECT_NE(tableId("t3"), before["t3"]);
    server.exec(GetParam().release);
    EXPECT_EQ(server.clientStatements(),
              (Statements{"show tables", "OPTIMIZE TABLE `t1`", "OPTIMIZE TABLE `t2`",
                          "OPTIMIZE TABLE `t3`"}));
    EXPECT_EQ(progress.calls.back(), "progress 3");

    // Once the other client has let go, the next press optimises the table.
    press();
    EXPECT_NE(tableId("t2"), before["t2"]);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldTableTest,
    ::testing::Values(
        HeldTableCase{"open_transaction", {"BEGIN", "SELECT * FROM vendra.t2"}, "COMMIT"},
        HeldTableCase{"lock_tables_read", {"LOCK TABLES vendra.t2 READ"}, "UNLOCK TABLES"},
        HeldTableCase{"lock_tables_write", {"LOCK TABLES vendra.t2 WRITE"}, "UNLOCK TABLES"}),
    [](const auto &row) { return std::string(row.param.label); });

// The password, and the character set, as a user's option files give them.
struct OptionFileCase {
    const char *label;
    std::string contents;   // %p is replaced by the server's password
    Statements before = {}; // what the client sends ahead of the listing
    const char *lockWaitSeconds = "5";
};

class OptionFileTest : public PassTest, public ::testing::WithParamInterface<OptionFileCase> {
protected:
    void SetUp() override {
        PassTest::SetUp();
        m_home = std::filesystem::temp_directory_path() /
                 ("quarvel-home-" + std::to_string(::getpid()) + "-" + GetParam().label);
        std::filesystem::create_directories(m_home);
        std::string contents = GetParam().contents;
        contents.replace(contents.find("%p"), 2, server.password());
        std::ofstream(m_home / ".my.cnf") << contents;
        std::filesystem::permissions(m_home / ".my.cnf", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
        m_scopedHome.emplace(m_home);
    }
    void TearDown() override {
        m_scopedHome.reset();
        std::filesystem::remove_all(m_home);
    }

private:
    std::filesystem::path m_home;
    std::optional<ScopedHome> m_scopedHome;
};

TEST_P(OptionFileTest, PasswordComesFromTheOptionFileAndNamesRoundTrip) {
    createTables({"тест", "plain"});
    ConnectionSettings settings = testSettings(server);
    settings.password.reset();
    MaintenanceComponents fromFiles(settings);

    EXPECT_NO_THROW(optimizeAllTables(fromFiles.qryM, fromFiles.qryMTables_in_vendra,
                                      fromFiles.qryEu, progress));

    Statements expected = GetParam().before;
    for (const char *statement : {"show tables", "OPTIMIZE TABLE `plain`", "OPTIMIZE TABLE `тест`"})
        expected.push_back(statement);
    EXPECT_EQ(server.clientStatements(), expected);
}

// A user's option file can change which login methods are allowed; a refusal names the one
// the server asked for.
class RestrictedAuthFileTest : public OptionFileTest {};

TEST_P(RestrictedAuthFileTest, OptionFileListOverridesTheProgramsAndTheRefusalNamesThePlugin) {
    ConnectionSettings settings = testSettings(server);
    settings.password.reset();
    MaintenanceComponents fromFiles(settings);

    try {
        optimizeAllTables(fromFiles.qryM, fromFiles.qryMTables_in_vendra, fromFiles.qryEu,
                          progress);
        ADD_FAILURE() << "the login went through";
    } catch (const DatabaseError &error) {
        EXPECT_NE(std::string(error.what()).find("mysql_native_password"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(server.clientStatements().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, RestrictedAuthFileTest,
                         ::testing::Values(OptionFileCase{
                             "ed25519_only",
                             "[quarvel-tables]\npassword=%p\nrestricted-auth=client_ed25519\n"}),
                         [](const auto &row) { return std::string(row.param.label); });

// Every login bounds its lock waits; a user's own `init-command=` in the option files is
// run after ours and wins.
class SessionSetupFileTest : public OptionFileTest {};

TEST_P(SessionSetupFileTest, LoginBoundsLockWaitsUnlessTheOptionFilesSayOtherwise) {
    ConnectionSettings settings = testSettings(server);
    settings.password.reset();
    MaintenanceComponents fromFiles(settings);

    EXPECT_NO_THROW(optimizeAllTables(fromFiles.qryM, fromFiles.qryMTables_in_vendra,
                                      fromFiles.qryEu, progress));

    EXPECT_EQ(server.clientFirstStatements(), Statements{MariaDbServer::sessionSetup});
    Statements expected = GetParam().before;
    expected.push_back("show tables");
    EXPECT_EQ(server.clientStatements(), expected);
    MYSQL *mysql = fromFiles.UniConnection1.handle();
    ASSERT_NE(mysql, nullptr);
    ASSERT_EQ(mysql_query(mysql, "SELECT @@session.lock_wait_timeout"), 0) << mysql_error(mysql);
    MYSQL_RES *result = mysql_store_result(mysql);
    ASSERT_NE(result, nullptr);
    MYSQL_ROW row = mysql_fetch_row(result);
    EXPECT_STREQ(row ? row[0] : nullptr, GetParam().lockWaitSeconds);
    mysql_free_result(result);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SessionSetupFileTest,
    ::testing::Values(OptionFileCase{"none", "[client]\npassword=%p\n", {}, "5"},
                      OptionFileCase{"own_group",
                                     "[quarvel-tables]\npassword=%p\n"
                                     "init-command=SET SESSION lock_wait_timeout = 60\n",
                                     {"SET SESSION lock_wait_timeout = 60"},
                                     "60"},
                      OptionFileCase{"client_group",
                                     "[client]\npassword=%p\n"
                                     "init-command=SET lock_wait_timeout = 1\n",
                                     {"SET lock_wait_timeout = 1"},
                                     "1"}),
    [](const auto &row) { return std::string(row.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Files, OptionFileTest,
    ::testing::Values(OptionFileCase{"client_group", "[client]\npassword=%p\n"},
                      OptionFileCase{"own_group", "[client]\npassword=wrong\n[quarvel-tables]\n"
                                                  "password=%p\n"},
                      OptionFileCase{"latin1_charset",
                                     "[client]\ndefault-character-set=latin1\npassword=%p\n",
                                     {"SET NAMES utf8mb4"}},
                      OptionFileCase{"other_host_and_user",
                                     "[client]\nhost=192.0.2.1\nuser=nobody\nport=1\n"
                                     "database=mysql\npassword=%p\n"}),
    [](const auto &row) { return std::string(row.param.label); });

using namespace std::chrono_literals;

// What a press during a press, a dispatch between tables and a close do, written as what
// happens during one press: 'p' a press, 'd' a dispatch, 'c' a close, each a user's action of
// its own, seconds after the one before. The answers, in the same order: 'C' the press was
// counted (a press run inside the press would be 'X'), 'G' go on, 'S' start again, 'H' the
// close held, 'E' the program ends at once.
struct PressCase {
    const char *label;
    std::string during;
    std::string answers;
    PressPolicy::AfterPress afterPress;
};

void PrintTo(const PressCase &row, std::ostream *os) {
    *os << row.label;
}

char dispatched(PressPolicy &policy) {
    return policy.afterDispatch() == PassProgress::AfterEvents::GoOn ? 'G' : 'S';
}

class PressPolicyTest : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressPolicyTest, TakesPressesAtDispatchesAndHoldsTheFirstClose) {
    PressPolicy policy;
    std::string answers;
    PressPolicy::Clock::time_point now = PressPolicy::Clock::now();
    const PressPolicy::AfterPress after = policy.press([&] {
        for (const char event : GetParam().during) {
            now += 2s;
            if (event == 'p') {
                const bool counted =
                    policy.press([&] { answers += 'X'; }) == PressPolicy::AfterPress::StayOpen;
                answers += counted ? "C" : "?";
            } else if (event == 'd') {
                answers += dispatched(policy);
            } else {
                const PressPolicy::OnClose close = policy.close(now);
                answers += close == PressPolicy::OnClose::Hold            ? "H"
                           : close == PressPolicy::OnClose::EndProgramNow ? "E"
                                                                          : "?";
            }
        }
    });
    EXPECT_EQ(answers, GetParam().answers);
    EXPECT_EQ(after, GetParam().afterPress);

    // Nothing is left over for the next press: its dispatch goes on, and a close closes.
    std::string next;
    EXPECT_EQ(policy.press([&] { next += dispatched(policy); }), PressPolicy::AfterPress::StayOpen);
    EXPECT_EQ(next, "G");
    EXPECT_EQ(policy.close(), PressPolicy::OnClose::Close);
}

INSTANTIATE_TEST_SUITE_P(
    Press, PressPolicyTest,
    ::testing::Values(
        PressCase{"nothing_during_the_pass", "dd", "GG", PressPolicy::AfterPress::StayOpen},
        PressCase{"a_press_starts_again_once", "pdd", "CSG", PressPolicy::AfterPress::StayOpen},
        PressCase{"each_press_takes_one_dispatch", "pppdddd", "CCCSSSG",
                  PressPolicy::AfterPress::StayOpen},
        PressCase{"presses_left_at_the_end_are_dropped", "ppd", "CCS",
                  PressPolicy::AfterPress::StayOpen},
        PressCase{"a_press_in_the_error_box_is_dropped", "p", "C",
                  PressPolicy::AfterPress::StayOpen},
        PressCase{"the_first_close_is_held_then_closes", "cd", "HG",
                  PressPolicy::AfterPress::Close},
        PressCase{"a_press_and_a_close_both_taken", "pcd", "CHS", PressPolicy::AfterPress::Close},
        PressCase{"a_second_close_ends_the_program", "cdc", "HGE", PressPolicy::AfterPress::Close}),
    [](const auto &row) { return std::string(row.param.label); });

// Closes during one press at the given distances from the close before (the first at the
// press's start), and what each is: 'H' held, the same close as the one before it or the
// first, 'E' asked for again, the program ends at once. The window closes after the press
// either way.
struct CloseTimesCase {
    const char *label;
    std::vector<std::chrono::milliseconds> gaps;
    std::string answers;
};

void PrintTo(const CloseTimesCase &row, std::ostream *os) {
    *os << row.label;
}

// A key held for `held`: the X server's repeats come 660 ms after the press, then every
// 40 ms, each one more close.
std::vector<std::chrono::milliseconds> heldKey(std::chrono::milliseconds held) {
    std::vector<std::chrono::milliseconds> gaps;
    for (std::chrono::milliseconds at = 660ms; at <= held; at += 40ms)
        gaps.push_back(gaps.empty() ? 660ms : 40ms);
    return gaps;
}

std::vector<std::chrono::milliseconds> joined(std::vector<std::chrono::milliseconds> first,
                                              const std::vector<std::chrono::milliseconds> &then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

class CloseTimesTest : public ::testing::TestWithParam<CloseTimesCase> {};

TEST_P(CloseTimesTest, ClosesNearerThanTheIntervalAreOneAndOneAskedForAgainEndsTheProgram) {
    PressPolicy policy;
    std::string answers;
    PressPolicy::Clock::time_point at = PressPolicy::Clock::now();
    const PressPolicy::AfterPress after = policy.press([&] {
        for (const auto &gap : joined({0ms}, GetParam().gaps)) {
            at += gap;
            const PressPolicy::OnClose close = policy.close(at);
            answers += close == PressPolicy::OnClose::Hold            ? 'H'
                       : close == PressPolicy::OnClose::EndProgramNow ? 'E'
                                                                      : '?';
        }
    });
    EXPECT_EQ(answers, GetParam().answers);
    EXPECT_EQ(after, PressPolicy::AfterPress::Close);
}

INSTANTIATE_TEST_SUITE_P(
    Close, CloseTimesTest,
    ::testing::Values(
        CloseTimesCase{"a_held_alt_f4_is_one_close", heldKey(2s), std::string(35, 'H')},
        CloseTimesCase{"just_within_the_interval_is_the_same_close", {999ms}, "HH"},
        CloseTimesCase{"the_interval_apart_is_asked_for_again", {1000ms}, "HE"},
        CloseTimesCase{"each_repeat_keeps_the_interval_open", {900ms, 900ms, 900ms}, "HHHH"},
        CloseTimesCase{"asked_for_again_after_a_held_key", joined(heldKey(1s), {1500ms}),
                       std::string(10, 'H') + "E"}),
    [](const auto &row) { return std::string(row.param.label); });

TEST(PressPolicyCloseTest, ACloseWithNoPressClosesAtOnce) {
    PressPolicy policy;
    EXPECT_EQ(policy.close(), PressPolicy::OnClose::Close);
    EXPECT_EQ(policy.close(), PressPolicy::OnClose::Close);
}

} // namespace
