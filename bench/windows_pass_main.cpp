// The Windows build's pass under wine against the floor: the same toolchain's bare blocking
// client loop (quarvel-floor.exe) under the same wine, alternating round by round on one
// private server that listens on the design's 127.0.0.1:3306 inside a private network
// namespace (tests/e2e/run_in_namespace.sh). Each pass is timed by the server's general
// log, from the listing to the last OPTIMIZE, so wine's start-up is left out of both.
// Target (read, never asserted): pass/floor within 1.05.
// Usage: run_in_namespace.sh quarvel-bench-windows <build-windows>; QUARVEL_BENCH_ROUNDS sets
// the rounds (7 by default). With --requests (or QUARVEL_BENCH_REQUESTS=1) it counts the wineserver
// requests per table instead: the program's busiest thread over a pass of N tables and one of N/5,
// their difference divided by the difference in tables, so that the start and the close cancel out;
// the floor is counted the same way.
#include "child_process.h"
#include "mariadb_server.h"
#include "server_address.h"
#include "wine_prefix.h"
#include "workload.h"
#include "xvfb.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Options {
    fs::path buildDir;
    int rounds = 7;
    int tables = 1000;
    bool requests = false;
};

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class WindowsPassBench {
public:
    WindowsPassBench(const Options &options, MariaDbServer &server, const Xvfb &display,
                     const WinePrefix &prefix)
        : m_options(options)
        , m_server(server)
        , m_display(display)
        , m_prefix(prefix)
        , m_wine(ChildProcess::findProgram({"wine"})) {}

    // Seconds from the listing to the last OPTIMIZE of the floor's pass.
    double floorPass() {
        m_server.exec("TRUNCATE TABLE mysql.general_log");
        ChildProcess floor = start({m_wine, (m_options.buildDir / "quarvel-floor.exe").string(),
                                    "127.0.0.1", "3306", m_server.password(), "vendra"},
                                   "windows-floor.log");
        const int status = floor.wait();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("quarvel-floor.exe failed; see windows-floor.log");
        return loggedSpan();
    }

    // The same for a press of the program's button, from a fresh start of the program.
    double programPass() { return programPass(m_options.tables, {}, "windows-program.log"); }

    // The wineserver's requests of the busiest thread (the one that runs the pass) over a
    // floor's pass or a program's pass of `tables` tables, from a wineserver of its own that
    // traces every request.
    long floorRequests() {
        const char *log = "windows-floor-requests.log";
        ChildProcess tracing = tracingServer(log);
        m_server.exec("TRUNCATE TABLE mysql.general_log");
        ChildProcess floor = start({m_wine, (m_options.buildDir / "quarvel-floor.exe").string(),
                                    "127.0.0.1", "3306", m_server.password(), "vendra"},
                                   "windows-floor.log");
        floor.wait();
        m_prefix.endSession();
        tracing.wait();
        return busiestThreadRequests(log);
    }
    long programRequests(int tables) {
        const char *log = "windows-program-requests.log";
        ChildProcess tracing = tracingServer(log);
        programPass(tables, {}, "windows-program.log");
        m_prefix.endSession();
        tracing.wait();
        return busiestThreadRequests(log);
    }

private:
    double programPass(int tables, const std::vector<std::string> &environment, const char *log) {
        m_server.exec("TRUNCATE TABLE mysql.general_log");
        ChildProcess program =
            start({m_wine, (m_options.buildDir / "quarvel-tables.exe").string()}, log, environment);
        // The window answering a message is the window ready for the press.
        if (probe("--wait=60 ping 1") != 0 || probe("click") != 0)
            throw std::runtime_error("the program's window did not come; see windows-program.log");
        const auto deadline = std::chrono::steady_clock::now() + 600s;
        while (optimizeCount() < tables) {
            if (std::chrono::steady_clock::now() > deadline || program.ended())
                throw std::runtime_error("the program's pass did not end");
            std::this_thread::sleep_for(200ms);
        }
        probe("close");
        if (!program.waitFor(60s))
            throw std::runtime_error("the program did not end after its pass");
        return loggedSpan(tables);
    }

    // A wineserver of its own for the prefix that traces every request into `log`; every
    // program started meanwhile talks to it.
    ChildProcess tracingServer(const char *log) const {
        m_prefix.endSession();
        const std::string wineserver = ChildProcess::findProgram({"wineserver"});
        ChildProcess server = start({wineserver, "--foreground", "--debug=1", "--persistent"}, log);
        // A moment to open its socket, before a program looks for it and starts one of its own.
        std::this_thread::sleep_for(1s);
        return server;
    }

    // The request lines of a wineserver's trace ("0024: name( ... )"; its replies read
    // "0024: name() = ..."), counted for the thread that made the most.
    static long busiestThreadRequests(const char *log) {
        std::ifstream in(log);
        std::map<std::string, long> perThread;
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t colon = line.find(": ");
            if (colon == std::string::npos || colon == 0 || colon > 8)
                continue;
            const std::size_t open = line.find('(', colon);
            if (open == std::string::npos || line.compare(open, 2, "( ") != 0)
                continue;
            ++perThread[line.substr(0, colon)];
        }
        long most = 0;
        for (const auto &[thread, count] : perThread)
            most = std::max(most, count);
        return most;
    }

    // A wine program on the display (the first one of a session starts wine's desktop there,
    // so even a console program needs it), its output in `log`.
    ChildProcess start(const std::vector<std::string> &argv, const char *log,
                       const std::vector<std::string> &environment = {}) const {
        const int out = ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ChildProcess::Options options;
        options.output = out;
        options.error = out;
        ChildProcess child(argv, m_prefix.environment(m_display.display(), environment), options);
        if (out >= 0)
            ::close(out);
        return child;
    }

    int probe(const std::string &arguments) const {
        const Xvfb::Output out = m_display.run(m_prefix.shellWine() + " '" +
                                               (m_options.buildDir / "quarvel-probe.exe").string() +
                                               "' " + arguments + " >/dev/null");
        return out.status;
    }

    int optimizeCount() {
        return std::stoi(m_server.query("SELECT COUNT(*) FROM mysql.general_log WHERE argument "
                                        "LIKE 'OPTIMIZE TABLE%'")[0][0]);
    }

    double loggedSpan() { return loggedSpan(m_options.tables); }
    double loggedSpan(int tables) {
        const auto rows =
            m_server.query("SELECT TIMESTAMPDIFF(MICROSECOND, "
                           "MIN(IF(argument LIKE 'show tables%', event_time, NULL)), "
                           "MAX(IF(argument LIKE 'OPTIMIZE TABLE%', event_time, NULL))), "
                           "SUM(argument LIKE 'OPTIMIZE TABLE%') FROM mysql.general_log "
                           "WHERE command_type = 'Query' AND user_host NOT LIKE '%@ localhost%'");
        if (rows.empty() || rows[0][1] != std::to_string(tables))
            throw std::runtime_error("the general log does not hold one OPTIMIZE per table");
        return std::stod(rows[0][0]) / 1e6;
    }

    const Options &m_options;
    MariaDbServer &m_server;
    const Xvfb &m_display;
    const WinePrefix &m_prefix;
    std::string m_wine;
};

int run(const Options &options) {
    const Xvfb display;
    const WinePrefix prefix;
    std::printf("wine prefix made in %.1fs\n",
                static_cast<double>(prefix.bootTime().count()) / 1e3);
    MariaDbServer::Options serverOptions;
    serverOptions.port = 3306;
    serverOptions.extraArguments = {"--skip-log-bin"};
    MariaDbServer server(serverOptions);
    server.start();
    ServerAddress address;
    address.port = server.port();
    address.password = server.password();
    createEmptyTables(address, "vendra", options.tables);
    const fs::path folder = prefix.roamingAppData() / "Quarvel Tables";
    fs::create_directories(folder);
    std::ofstream(folder / "my.ini") << "[client]\npassword=" << server.password() << "\n";

    WindowsPassBench bench(options, server, display, prefix);
    if (options.requests) {
        const int few = std::max(1, options.tables / 5);
        long floorCounts[2] = {};
        long programCounts[2] = {};
        const int counts[2] = {few, options.tables};
        for (int i = 0; i < 2; ++i) {
            createEmptyTables(address, "vendra", counts[i]);
            floorCounts[i] = bench.floorRequests();
            programCounts[i] = bench.programRequests(counts[i]);
            std::printf("windows requests, %d tables: floor=%ld program=%ld\n", counts[i],
                        floorCounts[i], programCounts[i]);
            std::fflush(stdout);
        }
        const double tablesApart = counts[1] - counts[0];
        std::printf("windows requests per table: floor=%.2f program=%.2f\n",
                    static_cast<double>(floorCounts[1] - floorCounts[0]) / tablesApart,
                    static_cast<double>(programCounts[1] - programCounts[0]) / tablesApart);
        return 0;
    }
    std::printf("windows: %d empty MyISAM tables, one warm-up pass each, then %d rounds\n",
                options.tables, options.rounds);
    bench.floorPass();
    bench.programPass();
    std::vector<double> ratios;
    for (int round = 1; round <= options.rounds; ++round) {
        // Each round starts with the other one, so that neither always follows the other.
        double floor = 0;
        double pass = 0;
        if (round % 2) {
            floor = bench.floorPass();
            pass = bench.programPass();
        } else {
            pass = bench.programPass();
            floor = bench.floorPass();
        }
        ratios.push_back(pass / floor);
        std::printf("windows round %d/%d: floor=%.3fs pass=%.3fs | pass/floor=%.3f\n", round,
                    options.rounds, floor, pass, pass / floor);
        std::fflush(stdout);
    }
    std::printf("windows median pass/floor=%.3f (target <= 1.05)\n", median(ratios));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (const char *rounds = std::getenv("QUARVEL_BENCH_ROUNDS"))
        options.rounds = std::max(1, std::atoi(rounds));
    if (const char *requests = std::getenv("QUARVEL_BENCH_REQUESTS"))
        options.requests = std::strcmp(requests, "1") == 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--program="))
            options.buildDir = arg.substr(10);
        else if (arg.starts_with("--rounds="))
            options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg.starts_with("--tables="))
            options.tables = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg == "--requests")
            options.requests = true;
        else {
            std::fprintf(
                stderr,
                "usage: %s --program=<build-windows> [--rounds=N] [--tables=N] [--requests]\n",
                argv[0]);
            return 2;
        }
    }
    for (const char *exe : {"quarvel-tables.exe", "quarvel-probe.exe", "quarvel-floor.exe"})
        if (!fs::is_regular_file(options.buildDir / exe)) {
            std::fprintf(stderr, "%s is missing: run scripts/package-windows\n",
                         (options.buildDir / exe).c_str());
            return 1;
        }
    try {
        return run(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "windows bench: %s\n", error.what());
        return 1;
    }
}
