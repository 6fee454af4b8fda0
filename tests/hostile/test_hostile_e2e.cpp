// The real program, on a real display, against the hostile server on the design's
// 127.0.0.1:3306, with its password only in ~/.my.cnf (and local-infile switched on there
// for every client, as some users have it). Runs inside a private network namespace
// (tests/e2e/run_in_namespace.sh). Each attack must end with the error box over a living
// window, and neither secret may reach the server.
#include "hostile_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSkipped = 77;

std::string g_program;
std::string g_display;
fs::path g_keys;

std::string shell(const std::string &command) {
    std::string out;
    FILE *pipe = ::popen(("DISPLAY=" + g_display + " " + command).c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (!line.empty())
            out.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            int keepFd = -1) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    std::vector<char *> args;
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const auto &var : env)
        envp.push_back(const_cast<char *>(var.c_str()));
    envp.push_back(nullptr);
    if (keepFd >= 0)
        ::fcntl(keepFd, F_SETFD, 0);
    ::execvpe(args[0], args.data(), envp.data());
    std::_Exit(127);
}

std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (char **var = environ; *var; ++var)
        env.emplace_back(*var);
    return env;
}

// The child's wait status once it has ended, or nullopt while it runs.
std::optional<int> ended(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
        return status;
    return std::nullopt;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (ended(pid))
            return;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string randomMarker(const char *prefix) {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string marker = prefix;
    for (int i = 0; i < 24; ++i)
        marker += "0123456789abcdef"[digit(device)];
    return marker;
}

struct Attack {
    const char *scenario;
};

void PrintTo(const Attack &attack, std::ostream *out) { *out << attack.scenario; }

class ProgramUnderAttackTest : public ::testing::TestWithParam<Attack> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quarvel-hostile-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_home = pattern;
        fs::create_directories(m_home / "run");
        fs::permissions(m_home / "run", fs::perms::owner_all);
        std::ofstream(m_home / ".my.cnf")
            << "[client]\nlocal-infile=1\n[quarvel-tables]\npassword=" << m_password << "\n";
        fs::permissions(m_home / ".my.cnf", fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(m_home / "secret.txt") << m_file << "\n";
    }
    void TearDown() override {
        stop(m_program);
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }

    void startProgram() {
        std::vector<std::string> env;
        for (const auto &var : environment()) {
            const std::string name = var.substr(0, var.find('='));
            if (name == "HOME" || name == "DISPLAY" || name == "QT_QPA_PLATFORM" ||
                name == "XDG_RUNTIME_DIR" || name.rfind("MYSQL", 0) == 0 ||
                name.rfind("MARIADB", 0) == 0)
                continue;
            env.push_back(var);
        }
        env.push_back("HOME=" + m_home.string());
        env.push_back("DISPLAY=" + g_display);
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("XDG_RUNTIME_DIR=" + (m_home / "run").string());
        m_program = spawn({g_program}, env);
        ASSERT_GT(m_program, 0);
    }

    const std::string m_password = randomMarker("pw-");
    const std::string m_file = randomMarker("file-");
    fs::path m_home;
    pid_t m_program = -1;
};

TEST_P(ProgramUnderAttackTest, ThePressEndsInTheErrorBoxAndHandsOverNothing) {
    HostileProcess::Options options;
    options.scenario = GetParam().scenario;
    options.infile = (m_home / "secret.txt").string();
    options.publicKey = (g_keys / "public.pem").string();
    options.port = 3306;
    HostileProcess hostile(options);
    ASSERT_EQ(hostile.port(), 3306u);

    startProgram();
    const auto found =
        lines(shell("timeout 30 xdotool search --sync --onlyvisible --name '^Quarvel Tables$'"));
    ASSERT_EQ(found.size(), 1u) << "the window did not appear";
    const std::string window = found.front();
    shell("xdotool mousemove --window " + window + " 45 20 click 1");

    // The error box carries the application's title too; it is the other window.
    std::string box;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (box.empty() && std::chrono::steady_clock::now() < deadline && !ended(m_program)) {
        for (const auto &id : lines(shell("xdotool search --onlyvisible --name '^Quarvel Tables$'")))
            if (id != window)
                box = id;
        std::this_thread::sleep_for(100ms);
    }
    const std::optional<int> status = ended(m_program);
    ASSERT_FALSE(status) << "the program ended: status " << *status;
    EXPECT_FALSE(box.empty()) << "no error box within 30 s";

    stop(m_program);
    m_program = -1;
    hostile.stop();
    for (const auto &packet : hostile.packets()) {
        EXPECT_EQ(packet.bytes.find(m_password), std::string::npos)
            << "the password went out in a '" << packet.phase << "' packet";
        EXPECT_EQ(packet.bytes.find(m_file), std::string::npos)
            << "the file went out in a '" << packet.phase << "' packet";
        if (packet.phase == "auth" || packet.phase == "infile") {
            EXPECT_TRUE(packet.bytes.empty()) << packet.phase << ": " << packet.bytes.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, ProgramUnderAttackTest,
    ::testing::Values(Attack{"clear_password_switch"}, Attack{"dialog_switch"},
                      Attack{"caching_sha2_greeting"}, Attack{"caching_sha2_switch"},
                      Attack{"garbage_greeting"}, Attack{"infile_listing"},
                      Attack{"malformed_row"}, Attack{"close_mid_listing"},
                      Attack{"name_1000"}),
    [](const auto &row) { return std::string(row.param.scenario); });

// An Xvfb on a display number of its own choosing; its pid, or -1.
pid_t startXvfb() {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp", "-noreset"},
                            environment(), fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    while (::poll(&waiting, 1, 15000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        stop(pid);
        return -1;
    }
    g_display = ":" + number;
    return pid;
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--program=", 10) == 0)
            g_program = argv[i] + 10;
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (g_program.empty()) {
        std::fprintf(stderr, "usage: %s --program=<quarvel-tables>\n", argv[0]);
        return 2;
    }
    const pid_t xvfb = startXvfb();
    if (xvfb < 0) {
        std::fprintf(stderr, "SKIPPED: cannot run Xvfb here\n");
        return kSkipped;
    }
    char pattern[] = "/tmp/quarvel-hostile-e2e-keys-XXXXXX";
    if (!::mkdtemp(pattern)) {
        stop(xvfb);
        return 1;
    }
    g_keys = pattern;
    const std::string keys = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" +
                             (g_keys / "private.pem").string() + "' 2>/dev/null && openssl pkey -in '" +
                             (g_keys / "private.pem").string() + "' -pubout -out '" +
                             (g_keys / "public.pem").string() + "' 2>/dev/null";
    int result = 1;
    if (std::system(keys.c_str()) == 0)
        result = RUN_ALL_TESTS();
    else
        std::fprintf(stderr, "openssl could not make a key\n");
    std::error_code ignored;
    fs::remove_all(g_keys, ignored);
    stop(xvfb);
    return result;
}
