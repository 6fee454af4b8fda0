/*
 * Prepares a database of numbered tables for the benchmarks. The database is dropped and created
 * anew on one connection, then inParallel divides the table numbers among threads, each with its
 * own connection, and these send their statements through runBatch. Failures are thrown as
 * std::runtime_error; one raised in a worker reaches the caller after the threads have been
 * joined.
 */
#include "workload.h"

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct HandleDeleter {
    void operator()(MYSQL *handle) const noexcept { mysql_close(handle); }
};
using Link = std::unique_ptr<MYSQL, HandleDeleter>;

// A null `database` connects without selecting one. The protocol is set to TCP because the client
// library would otherwise use a Unix socket for the host "localhost". CLIENT_MULTI_STATEMENTS is
// what lets runBatch send several statements in one query.
Link connect(const ServerAddress &server, const char *database) {
    Link link(mysql_init(nullptr));
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(link.get(), MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(link.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(link.get(), server.host.c_str(), server.user.c_str(),
                            server.password.c_str(), database, server.port, nullptr,
                            CLIENT_MULTI_STATEMENTS))
        throw std::runtime_error(std::string("connect: ") + mysql_error(link.get()));
    return link;
}

// Sends many statements in one round trip and reads every answer.
void runBatch(MYSQL *mysql, const std::string &statements) {
    if (mysql_real_query(mysql, statements.data(), statements.size()) != 0)
        throw std::runtime_error(std::string("workload: ") + mysql_error(mysql));
    for (;;) {
        // A statement without rows gives a null result, which mysql_free_result accepts. Each
        // answer has to be taken before the connection can carry another query.
        mysql_free_result(mysql_store_result(mysql));
        // Zero means another answer follows, -1 that there are no more, and a positive value that
        // a later statement failed; the server then skips the rest of the batch.
        const int next = mysql_next_result(mysql);
        if (next > 0)
            throw std::runtime_error(std::string("workload: ") + mysql_error(mysql));
        if (next < 0)
            return;
    }
}

void recreateDatabase(const ServerAddress &server, const std::string &database) {
    // No database is selected here, since it may not exist yet.
    Link link = connect(server, nullptr);
    runBatch(link.get(), "DROP DATABASE IF EXISTS `" + database + "`; CREATE DATABASE `" +
                             database + "` CHARACTER SET utf8mb4");
}

std::string tableName(const char *prefix, int index) {
    char name[32];
    // Pads the number to five digits: "vazia" and 7 give vazia_00007.
    std::snprintf(name, sizeof name, "%s_%05d", prefix, index);
    return name;
}

// Runs `work(link, first, last)` over [0, count) in slices, on a few parallel connections:
// creating thousands of tables one round trip at a time would dominate the benchmark.
void inParallel(const ServerAddress &server, const std::string &database, int count,
                const std::function<void(MYSQL *, int, int)> &work) {
    // hardware_concurrency may return 0, which the clamp raises to one thread.
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    // Rounded up so that no table is left over: 10 tables on 8 threads make slices of 2, five
    // workers start, and the sixth turn stops at first = 10.
    const int slice = (count + threads - 1) / threads;
    std::vector<std::thread> workers;
    std::mutex errorLock;
    std::exception_ptr firstError;
    for (int t = 0; t < threads; ++t) {
        const int first = t * slice;
        const int last = std::min(count, first + slice);
        if (first >= last)
            break;
        // The bounds are copied because they change with each turn; the rest is captured by
        // reference and outlives the workers, which are joined below.
        workers.emplace_back([&, first, last] {
            try {
                Link link = connect(server, database.c_str());
                work(link.get(), first, last);
            } catch (...) {
                // An exception leaving a thread would terminate the process. The first one is kept
                // for the caller, and the other workers go on with their slices.
                const std::lock_guard lock(errorLock);
                if (!firstError)
                    firstError = std::current_exception();
            }
            // Releases the client library's data for this thread, after the link has been closed
            // at the end of the try block.
            mysql_thread_end();
        });
    }
    for (auto &worker : workers)
        worker.join();
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace

void createEmptyTables(const ServerAddress &server, const std::string &database, int count) {
    recreateDatabase(server, database);
    inParallel(server, database, count, [](MYSQL *mysql, int first, int last) {
        constexpr int kPerBatch = 250;
        std::string batch;
        for (int i = first; i < last; ++i) {
            if (!batch.empty())
                batch += ';';
            batch += "CREATE TABLE `" + tableName("vazia", i + 1) +
                     "` (id INT PRIMARY KEY, nome VARCHAR(40)) ENGINE=MyISAM";
            // A slice of 600 tables goes out as 250, 250 and 100; the second test sends the
            // incomplete last batch.
            if ((i - first + 1) % kPerBatch == 0 || i + 1 == last) {
                runBatch(mysql, batch);
                batch.clear();
            }
        }
    });
}

void createFilledTables(const ServerAddress &server, const std::string &database, int count,
                        int rows) {
    recreateDatabase(server, database);
    // The Sequence engine makes the rows on the server, without shipping them.
    inParallel(server, database, count, [rows](MYSQL *mysql, int first, int last) {
        for (int i = first; i < last; ++i) {
            const std::string name = "`" + tableName("pedidos", i + 1) + "`";
            // One batch creates, fills and thins a table: with 9 rows, ids 3, 6 and 9 are deleted
            // and 6 rows stay.
            runBatch(mysql,
                     "CREATE TABLE " + name +
                         " (id INT PRIMARY KEY, cliente INT NOT NULL, valor DECIMAL(10,2), "
                         "nota VARCHAR(64), KEY (cliente)) ENGINE=InnoDB;"
                         "INSERT INTO " +
                         name + " SELECT seq, seq * 7919 % 1000, seq / 3, MD5(seq) FROM seq_1_to_" +
                         std::to_string(rows) + ";DELETE FROM " + name + " WHERE id % 3 = 0");
        }
    });
}
