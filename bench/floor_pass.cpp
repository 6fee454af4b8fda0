/*
 * A single connection carries the whole pass: it fetches the table list, then sends one OPTIMIZE
 * at a time and drains its answer before the next. Both clocks start before the connection is
 * made, so login counts towards the result. Any client error ends the pass with an exception, and
 * the owning pointers free the results and close the connection on the way out.
 */
#include "floor_pass.h"

#include "clock.h"
#include "identifier.h"

#include <mysql.h>

#include <memory>
#include <stdexcept>
#include <string_view>

namespace {

struct HandleDeleter {
    void operator()(MYSQL *handle) const noexcept { mysql_close(handle); }
};
struct ResultDeleter {
    void operator()(MYSQL_RES *result) const noexcept { mysql_free_result(result); }
};

// The message is copied into the exception before unwinding closes the handle that owns it.
[[noreturn]] void fail(MYSQL *mysql, const std::string &what) {
    throw std::runtime_error(what + ": " + mysql_error(mysql));
}

} // namespace

Timing floorPass(const ServerAddress &server, const std::string &database) {
    const double start = nowSeconds();
    const double cpuStart = threadCpuSeconds();
    std::unique_ptr<MYSQL, HandleDeleter> handle(mysql_init(nullptr));
    MYSQL *mysql = handle.get();
    // The same link the program asks for: TCP, utf8mb4, no option files.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(mysql, server.host.c_str(), server.user.c_str(),
                            server.password.c_str(), database.c_str(), server.port, nullptr, 0))
        fail(mysql, "connect");

    constexpr std::string_view listing = "show tables;";
    if (mysql_real_query(mysql, listing.data(), listing.size()) != 0)
        fail(mysql, "show tables");
    // The list is stored in client memory because the loop below sends statements on the same
    // connection; an unbuffered result would still occupy it.
    std::unique_ptr<MYSQL_RES, ResultDeleter> tables(mysql_store_result(mysql));
    if (!tables)
        fail(mysql, "show tables");

    std::string statement;
    while (MYSQL_ROW row = mysql_fetch_row(tables.get())) {
        const unsigned long *lengths = mysql_fetch_lengths(tables.get());
        // The name is taken with its reported length, so it doesn't depend on a terminating zero.
        statement = "OPTIMIZE TABLE " + quoteIdentifier({row[0], lengths[0]});
        if (mysql_real_query(mysql, statement.data(), statement.size()) != 0)
            fail(mysql, statement);
        // Rows are streamed here, and the connection accepts no new statement until they have been
        // read to the end.
        std::unique_ptr<MYSQL_RES, ResultDeleter> answer(mysql_use_result(mysql));
        if (answer) {
            while (mysql_fetch_row(answer.get())) {
            }
        }
        // A null row means either the end or an error, and a null result is just as ambiguous;
        // only the error number tells them apart.
        if (mysql_errno(mysql) != 0)
            fail(mysql, statement);
    }
    return {nowSeconds() - start, threadCpuSeconds() - cpuStart};
}
