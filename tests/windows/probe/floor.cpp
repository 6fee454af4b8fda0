// quarvel-floor: the benchmark's floor under wine. Connects, lists the tables and optimises
// each one with the bare blocking client library, reading every answer whole: the least any
// Windows client built the same way can do for the program's statements.
// Usage: quarvel-floor HOST PORT PASSWORD DATABASE; exits 1 with the error on stderr.
#include "identifier.h"

#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct HandleDeleter {
    void operator()(MYSQL *handle) const noexcept { mysql_close(handle); }
};
struct ResultDeleter {
    void operator()(MYSQL_RES *result) const noexcept { mysql_free_result(result); }
};

int fail(MYSQL *mysql, const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), mysql_error(mysql));
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fputs("usage: quarvel-floor HOST PORT PASSWORD DATABASE\n", stderr);
        return 2;
    }
    std::unique_ptr<MYSQL, HandleDeleter> handle(mysql_init(nullptr));
    MYSQL *mysql = handle.get();
    // The same link the program asks for: TCP, utf8mb4, no option files.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(mysql, argv[1], "root", argv[3], argv[4],
                            static_cast<unsigned int>(std::atoi(argv[2])), nullptr, 0))
        return fail(mysql, "connect");

    constexpr std::string_view listing = "show tables;";
    if (mysql_real_query(mysql, listing.data(), listing.size()) != 0)
        return fail(mysql, "show tables");
    std::unique_ptr<MYSQL_RES, ResultDeleter> tables(mysql_store_result(mysql));
    if (!tables)
        return fail(mysql, "show tables");

    std::string statement;
    while (MYSQL_ROW row = mysql_fetch_row(tables.get())) {
        const unsigned long *lengths = mysql_fetch_lengths(tables.get());
        statement = "OPTIMIZE TABLE " + quoteIdentifier({row[0], lengths[0]});
        if (mysql_real_query(mysql, statement.data(), statement.size()) != 0)
            return fail(mysql, statement);
        std::unique_ptr<MYSQL_RES, ResultDeleter> answer(mysql_use_result(mysql));
        if (answer) {
            while (mysql_fetch_row(answer.get())) {
            }
        }
        if (mysql_errno(mysql) != 0)
            return fail(mysql, statement);
    }
    return 0;
}
