// Measures a whole optimisation pass of the real program against the floor (a bare client
// loop sending the same statements) and against mariadb-check, alternating them round by
// round on one private server so that the machine's noise hits all of them alike.
#include "check_tool.h"
#include "clock.h"
#include "floor_pass.h"
#include "mariadb_server.h"
#include "server_address.h"
#include "window_process.h"
#include "workload.h"
#include "xvfb_display.h"

#include "connection_settings.h"
#include "mysql_uni_provider.h"
#include "optimize_pass.h"
#include "pass_progress.h"
#include "string_field.h"
#include "uni_connection.h"
#include "uni_query.h"

#include <mysql.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
    int rounds = 7;
    int scaleRounds = 3;
    int presses = 10;
    bool xvfb = true;
    bool real = true;
    int cheapTables = 2000;
    int realTables = 200;
    int realRows = 10000;
    int scaleTables = 20000;
};

void usage() {
    std::fprintf(stderr,
                 "usage: quarvel-bench [--rounds=N] [--scale-rounds=N] [--presses=N] "
                 "[--no-xvfb] [--no-real]\n"
                 "  QUARVEL_BENCH_ROUNDS sets the default of --rounds\n");
}

Options parseOptions(int argc, char **argv) {
    Options options;
    if (const char *rounds = std::getenv("QUARVEL_BENCH_ROUNDS"))
        options.rounds = std::max(1, std::atoi(rounds));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char *prefix) -> std::optional<int> {
            if (!arg.starts_with(prefix))
                return std::nullopt;
            return std::max(1, std::atoi(arg.c_str() + std::strlen(prefix)));
        };
        if (auto n = value("--rounds="))
            options.rounds = *n;
        else if (auto s = value("--scale-rounds="))
            options.scaleRounds = *s;
        else if (auto p = value("--presses="))
            options.presses = *p;
        else if (arg == "--no-xvfb")
            options.xvfb = false;
        else if (arg == "--no-real")
            options.real = false;
        else {
            usage();
            std::exit(2);
        }
    }
    return options;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class NoProgress : public PassProgress {
public:
    void setMaxValue(int) override {}
    void setMinValue(int) override {}
    void setProgress(int) override {}
    void processPendingEvents() override {}
};

ConnectionSettings settingsFor(const ServerAddress &server, const std::string &database) {
    ConnectionSettings settings = ConnectionSettings::design();
    settings.server = server.host;
    settings.port = server.port;
    settings.database = database;
    settings.username = server.user;
    settings.password = server.password;
    return settings;
}

// The program's pass without its window: the data-access layer and the pass alone, to tell
// their cost from the window's.
double corePass(const ServerAddress &server, const std::string &database) {
    const double start = nowSeconds();
    const ConnectionSettings settings = settingsFor(server, database);
    TUniConnection UniConnection1;
    TMySQLUniProvider MySQLUniProvider1;
    TUniQuery qryEu;
    TUniQuery qryM;
    TStringField qryMTables_in_vendra;
    designConnection(UniConnection1, settings);
    designListing(qryM, qryMTables_in_vendra, UniConnection1, settings);
    designStatements(qryEu, UniConnection1);
    NoProgress progress;
    optimizeAllTables(qryM, qryMTables_in_vendra, qryEu, progress);
    return nowSeconds() - start;
}

// Connecting and fetching the table list alone, as the program does it.
double listing(const ServerAddress &server, const std::string &database) {
    const double start = nowSeconds();
    const ConnectionSettings settings = settingsFor(server, database);
    TUniConnection UniConnection1;
    TMySQLUniProvider MySQLUniProvider1;
    TUniQuery qryM;
    TStringField qryMTables_in_vendra;
    designConnection(UniConnection1, settings);
    designListing(qryM, qryMTables_in_vendra, UniConnection1, settings);
    qryM.Open();
    return nowSeconds() - start;
}

std::string runnerProgram() {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "quarvel-bench-window").string();
}

struct Display {
    std::string name; // offscreen, xvfb
    std::vector<std::string> environment;
};

// Starts a runner holding no window yet; each pass gets a fresh window, as a fresh start
// of the program would.
std::unique_ptr<WindowProcess> startRunner(const Display &display, const ServerAddress &server) {
    return std::make_unique<WindowProcess>(runnerProgram(), display.environment,
                                           std::to_string(server.port) + " " + server.password);
}

double windowPass(WindowProcess &runner, const std::string &database) {
    runner.request("form " + database);
    const double seconds = std::stod(runner.request("press"));
    runner.request("close");
    return seconds;
}

struct Method {
    std::string name;
    std::function<double(const std::string &)> run;
};

struct WorkloadResult {
    std::string name;
    std::vector<std::string> passNames;
    std::vector<std::vector<double>> perFloor; // [pass][round]
    std::vector<std::vector<double>> perCheck;
    std::vector<double> medians;               // per method
};

WorkloadResult measure(const std::string &workload, const std::string &database,
                       const std::vector<Method> &methods, int rounds) {
    std::printf("\n%s: one warm-up pass each, then %d rounds\n", workload.c_str(), rounds);
    std::fflush(stdout);
    // The first pass after creating the tables does more than the later ones (the tables
    // shrink, the caches fill); one unmeasured pass each puts every method on the same state.
    for (const auto &method : methods)
        method.run(database);

    const std::size_t floorIndex = 0;
    const std::size_t checkIndex = methods.size() - 1;
    std::vector<std::vector<double>> times(methods.size());
    WorkloadResult result;
    result.name = workload;
    for (std::size_t m = 1; m < checkIndex; ++m)
        result.passNames.push_back(methods[m].name);
    result.perFloor.resize(result.passNames.size());
    result.perCheck.resize(result.passNames.size());

    for (int round = 1; round <= rounds; ++round) {
        std::vector<double> seconds(methods.size());
        // Each round starts one method later, so that every method takes every place in
        // the order equally often: a pass pays for the background work (flushing, purge)
        // that the pass before it left, and the place would otherwise bias the ratios.
        for (std::size_t i = 0; i < methods.size(); ++i) {
            const std::size_t m = (i + static_cast<std::size_t>(round - 1)) % methods.size();
            seconds[m] = methods[m].run(database);
        }
        std::printf("%s round %d/%d:", workload.c_str(), round, rounds);
        for (std::size_t m = 0; m < methods.size(); ++m) {
            times[m].push_back(seconds[m]);
            std::printf(" %s=%.3fs", methods[m].name.c_str(), seconds[m]);
        }
        std::printf(" |");
        for (std::size_t p = 0; p < result.passNames.size(); ++p) {
            const double a = seconds[p + 1];
            result.perFloor[p].push_back(a / seconds[floorIndex]);
            result.perCheck[p].push_back(a / seconds[checkIndex]);
            std::printf(" %s/floor=%.3f", result.passNames[p].c_str(), a / seconds[floorIndex]);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (const auto &t : times)
        result.medians.push_back(median(t));
    return result;
}

double rssMegabytes(WindowProcess &runner) { return std::stod(runner.request("rss")) / 1024.0; }

} // namespace

int main(int argc, char **argv) {
    const Options options = parseOptions(argc, argv);
    mysql_library_init(0, nullptr, nullptr);
    try {
        // The server as the tests start it, but without the general log: a production
        // server does not log every statement, and the log would be part of the floor.
        MariaDbServer::Options serverOptions;
        serverOptions.extraArguments = {"--general-log=0", "--skip-log-bin"};
        MariaDbServer mariadb(serverOptions);
        double start = nowSeconds();
        mariadb.start();
        ServerAddress server;
        server.port = mariadb.port();
        server.password = mariadb.password();
        std::printf("server: MariaDB on 127.0.0.1:%u, started in %.1fs\n", server.port,
                    nowSeconds() - start);

        start = nowSeconds();
        createEmptyTables(server, "cheap", options.cheapTables);
        std::printf("workload cheap: %d empty MyISAM tables in %.1fs\n", options.cheapTables,
                    nowSeconds() - start);
        if (options.real) {
            start = nowSeconds();
            createFilledTables(server, "real", options.realTables, options.realRows);
            std::printf("workload real: %d InnoDB tables of %d rows, a third deleted, in %.1fs\n",
                        options.realTables, options.realRows, nowSeconds() - start);
        }
        start = nowSeconds();
        createEmptyTables(server, "scale", options.scaleTables);
        std::printf("workload scale: %d empty MyISAM tables in %.1fs\n", options.scaleTables,
                    nowSeconds() - start);

        std::vector<Display> displays = {{"offscreen", {"QT_QPA_PLATFORM=offscreen"}}};
        std::unique_ptr<XvfbDisplay> xvfb;
        if (options.xvfb && XvfbDisplay::available()) {
            xvfb = std::make_unique<XvfbDisplay>();
            displays.push_back({"xvfb", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + xvfb->name()}});
            std::printf("display: Xvfb on %s\n", xvfb->name().c_str());
        } else {
            std::printf("display: no Xvfb, offscreen only\n");
        }
        std::fflush(stdout);

        std::vector<std::unique_ptr<WindowProcess>> runners;
        for (const auto &display : displays)
            runners.push_back(startRunner(display, server));

        const CheckTool check(server);
        std::vector<Method> methods;
        methods.push_back({"floor", [&](const std::string &db) { return floorPass(server, db); }});
        methods.push_back({"core", [&](const std::string &db) { return corePass(server, db); }});
        for (std::size_t d = 0; d < displays.size(); ++d) {
            WindowProcess *runner = runners[d].get();
            methods.push_back({"pass-" + displays[d].name,
                               [runner](const std::string &db) { return windowPass(*runner, db); }});
        }
        methods.push_back(
            {"mariadb-check", [&](const std::string &db) { return check.optimize(db); }});

        std::vector<WorkloadResult> results;
        results.push_back(measure("cheap", "cheap", methods, options.rounds));
        if (options.real)
            results.push_back(measure("real", "real", methods, options.rounds));

        // Nothing quadratic: ten times the tables should cost about ten times as much.
        std::printf("\nscale: %d vs %d tables, %d rounds\n", options.scaleTables,
                    options.cheapTables, options.scaleRounds);
        std::vector<double> listSmall, listLarge, passLarge, floorLarge, listSmallFloor;
        for (int round = 1; round <= options.scaleRounds; ++round) {
            listSmall.push_back(listing(server, "cheap"));
            listLarge.push_back(listing(server, "scale"));
            passLarge.push_back(windowPass(*runners.back(), "scale"));
            floorLarge.push_back(floorPass(server, "scale"));
            std::printf("scale round %d/%d: listing-%d=%.4fs listing-%d=%.4fs pass-%s=%.3fs "
                        "floor=%.3fs\n",
                        round, options.scaleRounds, options.cheapTables, listSmall.back(),
                        options.scaleTables, listLarge.back(), displays.back().name.c_str(),
                        passLarge.back(), floorLarge.back());
            std::fflush(stdout);
        }
        const double cheapPass = results[0].medians[methods.size() - 2];
        const double cheapFloor = results[0].medians[0];

        // The program's memory: its own process, the real window, the biggest list.
        const Display &memoryDisplay = displays.back();
        std::printf("\nmemory: a fresh window on %s over %d tables, 1 + %d presses\n",
                    memoryDisplay.name.c_str(), options.scaleTables, options.presses);
        std::fflush(stdout);
        auto memoryRunner = startRunner(memoryDisplay, server);
        memoryRunner->request("form scale");
        const double idle = rssMegabytes(*memoryRunner);
        memoryRunner->request("press");
        const double afterOne = rssMegabytes(*memoryRunner);
        std::vector<double> afterEach;
        for (int i = 0; i < options.presses; ++i) {
            memoryRunner->request("press");
            afterEach.push_back(rssMegabytes(*memoryRunner));
        }
        std::printf("memory rss after each further press (MB):");
        for (const double rss : afterEach)
            std::printf(" %.1f", rss);
        std::printf("\n");

        std::printf("\n");
        for (const auto &result : results) {
            for (std::size_t p = 0; p < result.passNames.size(); ++p) {
                const std::string &pass = result.passNames[p];
                std::printf("workload=%s pass/floor=%.3f pass/mariadb-check=%.3f (%s)\n",
                            result.name.c_str(), median(result.perFloor[p]),
                            median(result.perCheck[p]), pass.c_str());
            }
        }
        std::printf("scale tables=%d/%d listing=%.1fx pass=%.1fx floor=%.1fx\n",
                    options.scaleTables, options.cheapTables,
                    median(listLarge) / median(listSmall), median(passLarge) / cheapPass,
                    median(floorLarge) / cheapFloor);
        std::printf("memory tables=%d display=%s rss-idle=%.1fMB rss-after-pass=%.1fMB "
                    "(+%.1fMB) growth-over-%d-presses=%+.1fMB\n",
                    options.scaleTables, memoryDisplay.name.c_str(), idle, afterOne,
                    afterOne - idle, options.presses, afterEach.back() - afterOne);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quarvel-bench: %s\n", error.what());
        mysql_library_end();
        return 1;
    }
    mysql_library_end();
    return 0;
}
