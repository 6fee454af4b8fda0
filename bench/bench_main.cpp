// Measures a whole optimisation pass of the real program against the floor (a bare client
// loop sending the same statements) and against mariadb-check, alternating them round by
// round on one private server so that the machine's noise hits all of them alike.
// The closing lines give, per workload and display, the medians of the round-by-round
// ratios, and pass/floor-by-cpu: the same ratio rebuilt from the client's processor time,
// steadier on a shared machine. For the cheap workload, pass/floor-by-log is the ratio by wall
// time as the server sees it: the span its general log gives from the listing to the last
// OPTIMIZE, in rounds of their own (the log costs the server a little per statement).
// Targets (read, never asserted): pass/floor <= 1.05 cheap,
// <= 1.01 real, below mariadb-check on both; rss after the 20,000-table pass within 20 MB
// of idle and no growth over further presses; listing and pass about 10x for 10x tables.
#include "check_tool.h"
#include "clock.h"
#include "floor_pass.h"
#include "mariadb_server.h"
#include "server_address.h"
#include "statement_log.h"
#include "window_process.h"
#include "workload.h"
#include "xvfb.h"

#include "connection_settings.h"
#include "maintenance_fixture.h"
#include "optimize_pass.h"
#include "pass_progress.h"

#include <mysql.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
    int rounds = 7; // the real workload; the cheap one, quick and noisier, runs 5x as many
    int scaleRounds = 3;
    int logRounds = 15;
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
                 "usage: quarvel-bench [--rounds=N] [--scale-rounds=N] [--log-rounds=N] "
                 "[--presses=N]\n"
                 "                     [--no-xvfb] [--no-real]\n"
                 "  --rounds=N        rounds of the real workload (default 7; the cheap one "
                 "runs 5N)\n"
                 "  --scale-rounds=N  rounds of the 20,000-table pass (default 3)\n"
                 "  --log-rounds=N    rounds of the cheap workload timed by the server's log "
                 "(default 15)\n"
                 "  --presses=N       presses after the first in the memory check (default 10)\n"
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
        else if (auto l = value("--log-rounds="))
            options.logRounds = *l;
        else if (auto p = value("--presses="))
            options.presses = *p;
        else if (arg == "--no-xvfb")
            options.xvfb = false;
        else if (arg == "--no-real")
            options.real = false;
        else if (arg == "--help") {
            usage();
            std::exit(0);
        } else {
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
    AfterEvents processPendingEvents() override { return AfterEvents::GoOn; }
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
Timing corePass(const ServerAddress &server, const std::string &database) {
    const double start = nowSeconds();
    const double cpuStart = threadCpuSeconds();
    MaintenanceComponents db(settingsFor(server, database));
    NoProgress progress;
    optimizeAllTables(db.qryM, db.qryMTables_in_vendra, db.qryEu, progress);
    return {nowSeconds() - start, threadCpuSeconds() - cpuStart};
}

// Connecting and fetching the table list alone, as the program does it.
double listing(const ServerAddress &server, const std::string &database) {
    const double start = nowSeconds();
    MaintenanceComponents db(settingsFor(server, database));
    db.qryM.Open();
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

Timing press(WindowProcess &runner) {
    const std::string answer = runner.request("press");
    Timing timing;
    std::sscanf(answer.c_str(), "%lf %lf", &timing.wall, &timing.cpu);
    return timing;
}

Timing windowPass(WindowProcess &runner, const std::string &database) {
    runner.request("form " + database);
    const Timing timing = press(runner);
    runner.request("close");
    return timing;
}

struct Method {
    std::string name;
    std::function<Timing(const std::string &)> run;
};

// Round by round times of the methods of one workload, by method name.
struct WorkloadResult {
    std::string name;
    int tables = 0;
    std::map<std::string, std::vector<Timing>> timings;
    // Round by round spans of the server's log, by method name, where they were measured.
    std::map<std::string, std::vector<double>> logSpans;

    std::vector<double> ratios(const std::string &a, const std::string &b) const {
        std::vector<double> out;
        const auto &x = timings.at(a);
        const auto &y = timings.at(b);
        for (std::size_t r = 0; r < x.size(); ++r)
            out.push_back(x[r].wall / y[r].wall);
        return out;
    }
    std::vector<double> logRatios(const std::string &a, const std::string &b) const {
        std::vector<double> out;
        const auto &x = logSpans.at(a);
        const auto &y = logSpans.at(b);
        for (std::size_t r = 0; r < x.size(); ++r)
            out.push_back(x[r] / y[r]);
        return out;
    }
    double medianWall(const std::string &method) const {
        std::vector<double> walls;
        for (const auto &t : timings.at(method))
            walls.push_back(t.wall);
        return median(walls);
    }
    double medianDisplayCpuPerTable(const std::string &method) const {
        std::vector<double> cpus;
        for (const auto &t : timings.at(method))
            cpus.push_back(t.displayCpu / tables);
        return median(cpus);
    }
    double medianCpuPerTable(const std::string &method) const {
        std::vector<double> cpus;
        for (const auto &t : timings.at(method))
            cpus.push_back(t.cpu / tables);
        return median(cpus);
    }
};

WorkloadResult measure(const std::string &workload, int tables, const std::vector<Method> &methods,
                       int rounds) {
    std::printf("\n%s: %d tables, one warm-up pass each, then %d rounds\n", workload.c_str(),
                tables, rounds);
    std::fflush(stdout);
    // The first pass after creating the tables does more than the later ones (the tables
    // shrink, the caches fill); one unmeasured pass each puts every method on the same state.
    for (const auto &method : methods)
        method.run(workload);

    WorkloadResult result;
    result.name = workload;
    result.tables = tables;
    for (int round = 1; round <= rounds; ++round) {
        std::vector<Timing> timings(methods.size());
        // Each round starts one method later, so that every method takes every place in
        // the order equally often: a pass pays for the background work (flushing, purge)
        // that the pass before it left, and the place would otherwise bias the ratios.
        for (std::size_t i = 0; i < methods.size(); ++i) {
            const std::size_t m = (i + static_cast<std::size_t>(round - 1)) % methods.size();
            timings[m] = methods[m].run(workload);
        }
        std::printf("%s round %d/%d:", workload.c_str(), round, rounds);
        for (std::size_t m = 0; m < methods.size(); ++m) {
            result.timings[methods[m].name].push_back(timings[m]);
            std::printf(" %s=%.3fs", methods[m].name.c_str(), timings[m].wall);
        }
        std::printf(" |");
        for (std::size_t m = 1; m + 1 < methods.size(); ++m)
            std::printf(" %s/floor=%.3f", methods[m].name.c_str(),
                        timings[m].wall / timings[0].wall);
        std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("%s medians:\n", workload.c_str());
    for (const auto &method : methods) {
        std::printf("  %-14s %.3fs = %.1fus/table, client cpu %.1fus/table", method.name.c_str(),
                    result.medianWall(method.name), result.medianWall(method.name) / tables * 1e6,
                    result.medianCpuPerTable(method.name) * 1e6);
        if (const double x = result.medianDisplayCpuPerTable(method.name); x > 0)
            std::printf(", X server cpu %.1fus/table", x * 1e6);
        std::printf("\n");
    }
    return result;
}

// Rounds of their own, timed by the server's log, for the methods that send the program's
// statements; the order turns round by round, as in measure.
void measureByLog(WorkloadResult &result, const std::vector<Method> &methods, int rounds,
                  MariaDbServer &mariadb) {
    std::printf("\n%s by the server's log: %d rounds\n", result.name.c_str(), rounds);
    std::fflush(stdout);
    StatementLog log(mariadb);
    for (const auto &method : methods) {
        method.run(result.name);
        log.takeSpan();
    }
    for (int round = 1; round <= rounds; ++round) {
        std::vector<double> spans(methods.size());
        for (std::size_t i = 0; i < methods.size(); ++i) {
            const std::size_t m = (i + static_cast<std::size_t>(round - 1)) % methods.size();
            methods[m].run(result.name);
            spans[m] = log.takeSpan();
        }
        std::printf("%s-log round %d/%d:", result.name.c_str(), round, rounds);
        for (std::size_t m = 0; m < methods.size(); ++m) {
            result.logSpans[methods[m].name].push_back(spans[m]);
            std::printf(" %s=%.4fs", methods[m].name.c_str(), spans[m]);
        }
        std::printf(" |");
        for (std::size_t m = 1; m < methods.size(); ++m)
            std::printf(" %s/floor=%.3f", methods[m].name.c_str(), spans[m] / spans[0]);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("%s-log medians:", result.name.c_str());
    for (const auto &method : methods)
        std::printf(" %s=%.1fus/table", method.name.c_str(),
                    median(result.logSpans.at(method.name)) / result.tables * 1e6);
    std::printf("\n");
}

double rssMegabytes(WindowProcess &runner) {
    return std::stod(runner.request("rss")) / 1024.0;
}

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
        std::unique_ptr<Xvfb> xvfb;
        if (options.xvfb) {
            try {
                xvfb = std::make_unique<Xvfb>("1280x1024x24");
            } catch (const std::exception &error) {
                std::printf("display: no Xvfb (%s), offscreen only\n", error.what());
            }
        }
        if (xvfb) {
            displays.push_back({"xvfb", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + xvfb->display()}});
            std::printf("display: Xvfb on %s\n", xvfb->display().c_str());
        }
        std::fflush(stdout);
        // The real display when there is one: it is where painting costs.
        const Display &mainDisplay = displays.back();

        std::vector<std::unique_ptr<WindowProcess>> runners;
        for (const auto &display : displays)
            runners.push_back(startRunner(display, server));

        const CheckTool check(server);
        const Method floorMethod{"floor",
                                 [&](const std::string &db) { return floorPass(server, db); }};
        const Method coreMethod{"core",
                                [&](const std::string &db) { return corePass(server, db); }};
        const Method checkMethod{"mariadb-check",
                                 [&](const std::string &db) { return check.optimize(db); }};
        std::vector<Method> passMethods;
        for (std::size_t d = 0; d < displays.size(); ++d) {
            WindowProcess *runner = runners[d].get();
            const Xvfb *x = displays[d].name == "xvfb" ? xvfb.get() : nullptr;
            passMethods.push_back({"pass-" + displays[d].name, [runner, x](const std::string &db) {
                                       const double before = x ? x->cpuSeconds() : 0;
                                       Timing timing = windowPass(*runner, db);
                                       if (x)
                                           timing.displayCpu = x->cpuSeconds() - before;
                                       return timing;
                                   }});
        }

        std::vector<WorkloadResult> results;
        {
            // Where the program's own cost shows, the pass without its window tells the
            // data-access layer's share from the window's.
            std::vector<Method> methods = {floorMethod, coreMethod};
            methods.insert(methods.end(), passMethods.begin(), passMethods.end());
            methods.push_back(checkMethod);
            results.push_back(measure("cheap", options.cheapTables, methods, 5 * options.rounds));
            methods.pop_back(); // mariadb-check sends statements of its own
            measureByLog(results.back(), methods, options.logRounds, mariadb);
        }
        if (options.real) {
            std::vector<Method> methods = {floorMethod};
            methods.insert(methods.end(), passMethods.begin(), passMethods.end());
            methods.push_back(checkMethod);
            results.push_back(measure("real", options.realTables, methods, options.rounds));
        }

        // Nothing quadratic: ten times the tables should cost about ten times as much.
        std::printf("\nscale: %d vs %d tables, %d rounds\n", options.scaleTables,
                    options.cheapTables, options.scaleRounds);
        std::vector<double> listSmall, listLarge, passLarge, floorLarge;
        WindowProcess &mainRunner = *runners.back();
        for (int round = 1; round <= options.scaleRounds; ++round) {
            listSmall.push_back(listing(server, "cheap"));
            listLarge.push_back(listing(server, "scale"));
            passLarge.push_back(windowPass(mainRunner, "scale").wall);
            floorLarge.push_back(floorPass(server, "scale").wall);
            std::printf("scale round %d/%d: listing-%d=%.4fs listing-%d=%.4fs pass-%s=%.3fs "
                        "floor=%.3fs\n",
                        round, options.scaleRounds, options.cheapTables, listSmall.back(),
                        options.scaleTables, listLarge.back(), mainDisplay.name.c_str(),
                        passLarge.back(), floorLarge.back());
            std::fflush(stdout);
        }
        const double cheapPass = results[0].medianWall("pass-" + mainDisplay.name);
        const double cheapFloor = results[0].medianWall("floor");

        // The program's memory: its own process, the real window, the biggest list.
        std::printf("\nmemory: a fresh window on %s over %d tables, 1 + %d presses\n",
                    mainDisplay.name.c_str(), options.scaleTables, options.presses);
        std::fflush(stdout);
        auto memoryRunner = startRunner(mainDisplay, server);
        memoryRunner->request("form scale");
        const double idle = rssMegabytes(*memoryRunner);
        press(*memoryRunner);
        const double afterOne = rssMegabytes(*memoryRunner);
        std::vector<double> afterEach;
        std::printf("memory rss idle %.1fMB, after the first press %.1fMB, after each further "
                    "press:",
                    idle, afterOne);
        for (int i = 0; i < options.presses; ++i) {
            press(*memoryRunner);
            afterEach.push_back(rssMegabytes(*memoryRunner));
            std::printf(" %.1f", afterEach.back());
            std::fflush(stdout);
        }
        std::printf("\n\n");

        for (const auto &result : results) {
            if (!result.timings.contains("core"))
                continue;
            std::printf("workload=%s core/floor=%.3f", result.name.c_str(),
                        median(result.ratios("core", "floor")));
            if (result.logSpans.contains("core"))
                std::printf(" core/floor-by-log=%.3f", median(result.logRatios("core", "floor")));
            std::printf(" (the pass without a window)\n");
        }
        for (const auto &result : results) {
            for (auto display = displays.rbegin(); display != displays.rend(); ++display) {
                const std::string pass = "pass-" + display->name;
                // The same ratio from the client's processor time, which the machine's other
                // load disturbs far less than the wall time: what the pass would cost if
                // every microsecond the program spends beyond the floor's own were added.
                const double byCpu =
                    1 + (result.medianCpuPerTable(pass) - result.medianCpuPerTable("floor")) *
                            result.tables / result.medianWall("floor");
                std::printf("workload=%s pass/floor=%.3f pass/mariadb-check=%.3f display=%s "
                            "pass/floor-by-cpu=%.3f",
                            result.name.c_str(), median(result.ratios(pass, "floor")),
                            median(result.ratios(pass, "mariadb-check")), display->name.c_str(),
                            byCpu);
                if (result.logSpans.contains(pass))
                    std::printf(" pass/floor-by-log=%.3f", median(result.logRatios(pass, "floor")));
                std::printf("\n");
            }
        }
        std::printf("scale tables=%d/%d listing=%.1fx pass=%.1fx floor=%.1fx\n",
                    options.scaleTables, options.cheapTables, median(listLarge) / median(listSmall),
                    median(passLarge) / cheapPass, median(floorLarge) / cheapFloor);
        std::printf("memory tables=%d display=%s rss-idle=%.1fMB rss-after-pass=%.1fMB "
                    "(%+.1fMB) growth-over-%d-presses=%+.1fMB\n",
                    options.scaleTables, mainDisplay.name.c_str(), idle, afterOne, afterOne - idle,
                    options.presses, afterEach.back() - afterOne);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quarvel-bench: %s\n", error.what());
        mysql_library_end();
        return 1;
    }
    mysql_library_end();
    return 0;
}
