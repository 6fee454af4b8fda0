// The Windows build's pass under wine against the floor: the same toolchain's bare blocking
// client loop (quarvel-floor.exe) under the same wine, alternating round by round on one
// private server that listens on the design's 127.0.0.1:3306 inside a private network
// namespace (tests/e2e/run_in_namespace.sh). Each pass is timed by the server's general
// log, from the listing to the last OPTIMIZE, so wine's start-up is left out of both.
// Target (read, never asserted): pass/floor within 1.05.
// Usage: run_in_namespace.sh quarvel-bench-windows <build-windows>; QUARVEL_BENCH_ROUNDS sets
// the rounds (7 by default).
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
    double programPass() {
        m_server.exec("TRUNCATE TABLE mysql.general_log");
        ChildProcess program = start({m_wine, (m_options.buildDir / "quarvel-tables.exe").string()},
                                     "windows-program.log");
        // The window answering a message is the window ready for the press.
        if (probe("--wait=60 ping 1") != 0 || probe("click") != 0)
            throw std::runtime_error("the program's window did not come; see windows-program.log");
        const auto deadline = std::chrono::steady_clock::now() + 600s;
        while (optimizeCount() < m_options.tables) {
            if (std::chrono::steady_clock::now() > deadline || program.ended())
                throw std::runtime_error("the program's pass did not end");
            std::this_thread::sleep_for(200ms);
        }
        probe("close");
        if (!program.waitFor(60s))
            throw std::runtime_error("the program did not end after its pass");
        return loggedSpan();
    }

private:
    // A wine program on the display (the first one of a session starts wine's desktop there,
    // so even a console program needs it), its output in `log`.
    ChildProcess start(const std::vector<std::string> &argv, const char *log) const {
        const int out = ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ChildProcess::Options options;
        options.output = out;
        options.error = out;
        ChildProcess child(argv, m_prefix.environment(m_display.display()), options);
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

    double loggedSpan() {
        const auto rows =
            m_server.query("SELECT TIMESTAMPDIFF(MICROSECOND, "
                           "MIN(IF(argument LIKE 'show tables%', event_time, NULL)), "
                           "MAX(IF(argument LIKE 'OPTIMIZE TABLE%', event_time, NULL))), "
                           "SUM(argument LIKE 'OPTIMIZE TABLE%') FROM mysql.general_log "
                           "WHERE command_type = 'Query' AND user_host NOT LIKE '%@ localhost%'");
        if (rows.empty() || rows[0][1] != std::to_string(m_options.tables))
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--program="))
            options.buildDir = arg.substr(10);
        else if (arg.starts_with("--rounds="))
            options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg.starts_with("--tables="))
            options.tables = std::max(1, std::atoi(arg.c_str() + 9));
        else {
            std::fprintf(stderr, "usage: %s --program=<build-windows> [--rounds=N] [--tables=N]\n",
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
