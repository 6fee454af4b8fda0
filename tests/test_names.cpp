// Every kind of name the server allows for a table gets exactly one statement that names it,
// and the server really optimises the table. Checked on the server's side: the general log
// for what was sent, InnoDB's table ids for what was done (a rebuilt table gets a new id).
#include "expected_statements.h"
#include "maintenance_fixture.h"
#include "optimize_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Names = std::vector<std::string>;

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::ranges::count_if(utf8, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// The table an optimisation statement names, or nothing if the statement is not exactly
// "OPTIMIZE TABLE " and one well-formed quoted identifier.
std::optional<std::string> optimizedTable(std::string_view statement) {
    constexpr std::string_view prefix = "OPTIMIZE TABLE `";
    if (!statement.starts_with(prefix) || !statement.ends_with('`'))
        return std::nullopt;
    std::string name;
    const std::string_view body = statement.substr(prefix.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '`') {
            name += body[i];
            continue;
        }
        if (i + 1 == body.size())
            return name;
        if (body[i + 1] != '`')
            return std::nullopt; // a backquote that ends the identifier early
        name += '`';
        ++i;
    }
    return std::nullopt;
}

class NamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        server.freshDatabase();
    }

    void createTables(const Names &names) {
        for (const auto &name : names)
            server.exec("CREATE TABLE vendra." + backquoted(name) +
                        " (id INT PRIMARY KEY) ENGINE=InnoDB");
    }

    // InnoDB's id of each table of the database, by its file name; the names are the
    // server's file-name encoding, which a rebuild keeps.
    std::map<std::string, std::string> tableIds() {
        std::map<std::string, std::string> ids;
        for (const auto &row : server.query("SELECT name, table_id FROM "
                                            "information_schema.innodb_sys_tables WHERE "
                                            "name LIKE 'vendra/%'"))
            ids[row[0]] = row[1];
        return ids;
    }

    // Creates the tables, runs one pass and checks, on the server, that each table got
    // exactly one statement naming it and was rebuilt by it.
    void expectEachOptimizedOnce(const Names &names) {
        createTables(names);
        const std::set<std::string> created(names.begin(), names.end());
        ASSERT_EQ(created.size(), names.size()) << "the names must differ";
        std::set<std::string> listed;
        for (const auto &row : server.query("SHOW TABLES FROM vendra"))
            listed.insert(row[0]);
        ASSERT_EQ(listed, created) << "the server does not hold the tables as named";
        const auto idsBefore = tableIds();
        ASSERT_EQ(idsBefore.size(), names.size());

        MaintenanceComponents db(testSettings(server));
        RecordingProgress progress;
        EXPECT_NO_THROW(optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress));

        std::map<std::string, int> statementsPerTable;
        int listings = 0;
        for (const auto &statement : server.clientStatements()) {
            if (statement == "show tables") {
                ++listings;
                continue;
            }
            const auto table = optimizedTable(statement);
            ASSERT_TRUE(table) << "not one quoted table: " << statement;
            ++statementsPerTable[*table];
        }
        EXPECT_EQ(listings, 1);
        for (const auto &name : names)
            EXPECT_EQ(statementsPerTable[name], 1) << "table " << backquoted(name);
        EXPECT_EQ(statementsPerTable.size(), names.size()) << "a statement named another table";

        // OPTIMIZE on InnoDB rebuilds the table; one whose statement failed keeps its id.
        const auto idsAfter = tableIds();
        ASSERT_EQ(idsAfter.size(), idsBefore.size());
        for (const auto &[file, id] : idsBefore)
            EXPECT_NE(idsAfter.at(file), id) << "not rebuilt: " << file;
    }

    MariaDbServer &server = MariaDbServer::shared();
};

struct NameClass {
    const char *label;
    Names names;
};

class NameClassTest : public NamesTest, public ::testing::WithParamInterface<NameClass> {};

TEST_P(NameClassTest, EachTableGetsOneStatementThatOptimizesIt) {
    expectEachOptimizedOnce(GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, NameClassTest,
    ::testing::Values(
        // A backquote is written as four bytes of the server's file name: 50 is the most a
        // file name holds.
        NameClass{"backquote", {"`", "a`b", "``", "`x`", repeated("`", 50)}},
        NameClass{"single_quote", {"'", "o'clock", "''"}},
        NameClass{"double_quote", {"\"", "say \"hi\"", "\"\""}},
        NameClass{"backslash", {"\\", "a\\", "\\`", "\\'", "\\n", "\\\\"}},
        NameClass{"semicolon", {";", "a;b", "x`; DROP DATABASE vendra; --"}},
        NameClass{"spaces", {" leading", "inner space", "  two leading", "a  b"}},
        NameClass{"control_characters", {"a\tb", "a\nb", "\x1b[0m", "\x01", "\x7f"}},
        NameClass{"percent_and_underscore", {"%", "_", "100%_done", "%_%", "__"}},
        NameClass{"comment_and_variable_lookalikes", {"--", "-- x", "/*x*/", "#hash", "@@", "@a"}},
        NameClass{"dots_and_slashes", {".", "..", "a.b", "a/b", "../x"}},
        NameClass{"file_name_lookalikes", {"@0060", "#sqlx", "@m0"}},
        NameClass{"cyrillic", {"тест", "Таблица", repeated("ж", 64)}},
        NameClass{"cjk", {"注文", "テーブル", "테이블", repeated("字", 50)}},
        NameClass{"accents", {"ação", "café", "cafe\xCC\x81", "Ñandú", "straße"}},
        NameClass{"right_to_left_and_invisible",
                  {"جدول", "טבלה", "zero\xE2\x80\x8Dwidth", "\xC2\xA0nbsp",
                   "\xEF\xBB\xBF"
                   "bom"}},
        NameClass{"sixty_four_characters",
                  {repeated("n", 64), repeated("\xEF\xBC\xA1", 64) /* fullwidth A */,
                   repeated("\xE2\x92\xB6", 64) /* circled A */,
                   repeated("\xE2\x85\xAB", 64) /* roman numeral twelve */}},
        NameClass{"reserved_words",
                  {"select", "table", "from", "order", "key", "OPTIMIZE", "NULL"}},
        NameClass{"digits_only", {"0", "123", "1e5", "0x1F", "-1"}},
        NameClass{"case_only", {"pedidos", "Pedidos", "PEDIDOS"}}),
    [](const auto &row) { return std::string(row.param.label); });

// A piece of a generated name, with what it costs: its characters, and the bytes of the
// server's file name for it, which may not exceed 251 (a file system's 255, less ".frm").
struct Piece {
    std::string_view text;
    int characters;
    int fileBytes;
};

constexpr Piece kPieces[] = {
    {"a", 1, 1},
    {"Z", 1, 1},
    {"7", 1, 1},
    {"_", 1, 1},
    {"`", 1, 5},
    {"``", 2, 10},
    {"'", 1, 5},
    {"\"", 1, 5},
    {"\\", 1, 5},
    {";", 1, 5},
    {" ", 1, 5},
    {"%", 1, 5},
    {".", 1, 5},
    {"/", 1, 5},
    {"-", 1, 5},
    {"#", 1, 5},
    {"@", 1, 5},
    {"*", 1, 5},
    {"\t", 1, 5},
    {"\n", 1, 5},
    {"ж", 1, 3},
    {"ё", 1, 3},
    {"ç", 1, 3},
    {"ã", 1, 3},
    {"é", 1, 3},
    {"e\xCC\x81", 2, 6},
    {"ß", 1, 3},
    {"α", 1, 3},
    {"\xEF\xBC\xA1", 1, 3},
    {"\xE2\x92\xB6", 1, 3},
    {"注", 1, 5},
    {"テ", 1, 5},
    {"ج", 1, 5},
    {"\xE2\x82\xAC", 1, 5},
    {"\xC2\xA0", 1, 5},
    {"select", 6, 6},
    {"DROP", 4, 4},
    {"--", 2, 10},
    {"/*", 2, 10},
    {"\\`", 2, 10},
};

bool endsInWhitespace(std::string_view name) {
    return !name.empty() &&
           std::string_view(" \t\n\r\v\f").find(name.back()) != std::string_view::npos;
}

// Names made of random pieces, of every length up to the most the server takes; none ends
// in white space, and all differ.
Names generatedNames(std::uint32_t seed, int count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::set<std::string> seen;
    Names names;
    while (static_cast<int>(names.size()) < count) {
        // Lengths spread over the whole range, and one name in four as long as allowed.
        const int wanted = random() % 4 == 0 ? 64 : 1 + static_cast<int>(random() % 64);
        std::string name;
        int characters = 0;
        int fileBytes = 0;
        for (int tries = 0; tries < 2000 && characters < wanted; ++tries) {
            const Piece &piece = kPieces[pick(random)];
            // Leaves room to reach the wanted length with one-byte characters.
            const int after = characters + piece.characters;
            if (after > wanted || fileBytes + piece.fileBytes + (wanted - after) > 251)
                continue;
            name += piece.text;
            characters += piece.characters;
            fileBytes += piece.fileBytes;
        }
        if (endsInWhitespace(name))
            name.back() = 'x';
        if (name.starts_with("#mysql50#"))
            continue;
        if (seen.insert(name).second)
            names.push_back(name);
    }
    return names;
}

// A table whose files still carry a name from before 5.1 is listed as "#mysql50#" and its
// file name: up to 73 characters, and optimised by that name like any other table.
TEST_F(NamesTest, TableWithALegacyFileNameIsOptimizedLikeAnyOther) {
    // Today's file names write '-' as "@002d", so a file name that holds one is a legacy one.
    const std::string fileName = repeated("a-", 32);
    const std::string legacy = "#mysql50#" + fileName;
    for (const char *name : {"antes", "legado", "depois"}) {
        const std::string table = std::string("vendra.") + name;
        server.exec("CREATE TABLE " + table + " (id INT, pad CHAR(200)) ENGINE=MyISAM");
        // A MyISAM data file keeps the room of deleted rows until the table is optimised.
        server.exec("INSERT INTO " + table + " SELECT seq, 'x' FROM vendra.seq_1_to_2000");
        server.exec("DELETE FROM " + table + " WHERE id % 2 = 0");
    }
    server.exec("FLUSH TABLES");
    const std::filesystem::path directory =
        std::filesystem::path(server.dataDirectory()) / "vendra";
    for (const char *extension : {".frm", ".MYD", ".MYI"})
        std::filesystem::rename(directory / (std::string("legado") + extension),
                                directory / (fileName + extension));
    Names listed;
    for (const auto &row : server.query("SHOW TABLES FROM vendra"))
        listed.push_back(row[0]);
    ASSERT_EQ(listed, (Names{legacy, "antes", "depois"}));
    ASSERT_EQ(characters(legacy), 73u);
    const auto dataFileSize = [&](const std::string &file) {
        return std::filesystem::file_size(directory / (file + ".MYD"));
    };
    const std::map<std::string, std::uintmax_t> sizesBefore = {{fileName, dataFileSize(fileName)},
                                                               {"antes", dataFileSize("antes")},
                                                               {"depois", dataFileSize("depois")}};

    MaintenanceComponents db(testSettings(server));
    RecordingProgress progress;
    EXPECT_NO_THROW(optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress));

    EXPECT_EQ(server.clientStatements(),
              (Names{"show tables", "OPTIMIZE TABLE " + backquoted(legacy),
                     "OPTIMIZE TABLE `antes`", "OPTIMIZE TABLE `depois`"}));
    for (const auto &[file, size] : sizesBefore)
        EXPECT_LT(dataFileSize(file), size) << "not optimised: " << file;
}

TEST_F(NamesTest, GeneratedNamesEachGetOneStatementThatOptimizesIt) {
    std::uint32_t seed = 20261218;
    if (const char *given = std::getenv("QUARVEL_NAMES_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set QUARVEL_NAMES_SEED to try another)");

    const Names names = generatedNames(seed, 120);
    // The names must still reach the limits, whatever the seed.
    std::size_t longest = 0;
    for (const auto &name : names)
        longest = std::max(longest, characters(name));
    EXPECT_EQ(longest, 64u);

    expectEachOptimizedOnce(names);
}

} // namespace
