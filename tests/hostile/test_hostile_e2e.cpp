// The real program, on a real display, against the hostile server on the design's
// 127.0.0.1:3306, with its password only in ~/.my.cnf (and local-infile switched on there
// for every client, as some users have it). Runs inside a private network namespace
// (tests/e2e/run_in_namespace.sh). Each attack must end with the error box over a living
// window, on the screen whatever the server said, and neither secret may reach the server.
#include "child_process.h"
#include "desktop_tests.h"
#include "desktop_window.h"
#include "hostile_process.h"
#include "program_home.h"
#include "random_marker.h"
#include "rsa_key_pair.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string g_program;
const Xvfb *g_xvfb = nullptr;
const RsaKeyPair *g_keys = nullptr;

struct Attack {
    const char *scenario;
};

void PrintTo(const Attack &attack, std::ostream *out) {
    *out << attack.scenario;
}

class ProgramUnderAttackTest : public ::testing::TestWithParam<Attack> {
protected:
    void SetUp() override {
        const fs::path &home = m_home.path();
        std::ofstream(home / ".my.cnf")
            << "[client]\nlocal-infile=1\n[quarvel-tables]\npassword=" << m_password << "\n";
        fs::permissions(home / ".my.cnf", fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(home / "secret.txt") << m_file << "\n";
    }

    void startProgram() {
        m_program = ChildProcess({g_program}, m_home.environment(g_xvfb->display()));
    }

    const std::string m_password = randomMarker("pw-");
    const std::string m_file = randomMarker("file-");
    ProgramHome m_home{"quarvel-hostile-e2e"};
    ChildProcess m_program;
};

TEST_P(ProgramUnderAttackTest, ThePressEndsInTheErrorBoxAndHandsOverNothing) {
    HostileProcess::Options options;
    options.scenario = GetParam().scenario;
    options.infile = (m_home.path() / "secret.txt").string();
    options.publicKey = g_keys->publicKey().string();
    options.port = 3306;
    HostileProcess hostile(options);
    ASSERT_EQ(hostile.port(), 3306u);

    startProgram();
    const auto found =
        g_xvfb->run("timeout 30 xdotool search --sync --onlyvisible --name '^Quarvel Tables$'")
            .lines();
    ASSERT_EQ(found.size(), 1u) << "the window did not appear";
    const std::string window = found.front();
    const auto pressed = std::chrono::steady_clock::now();
    g_xvfb->run("xdotool mousemove --window " + window + " 45 20 click 1");

    // The error box carries the application's title too; it is the other window.
    std::string box;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (box.empty() && std::chrono::steady_clock::now() < deadline && !m_program.ended()) {
        for (const auto &id :
             g_xvfb->run("xdotool search --onlyvisible --name '^Quarvel Tables$'").lines())
            if (id != window)
                box = id;
        std::this_thread::sleep_for(100ms);
    }
    const std::optional<int> status = m_program.ended();
    ASSERT_FALSE(status) << "the program ended: status " << *status;
    ASSERT_FALSE(box.empty()) << "no error box within 30 s";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - pressed);
    // The whole box, its OK button with it, lies on the screen.
    const std::optional<Box> shown = windowGeometry(*g_xvfb, box);
    ASSERT_TRUE(shown);
    std::printf("from the press to the box (%s): %lld ms, the box %d x %d pixels\n",
                GetParam().scenario, static_cast<long long>(took.count()), shown->width,
                shown->height);
    int screenWidth = 0;
    int screenHeight = 0;
    std::istringstream(g_xvfb->run("xdotool getdisplaygeometry").text) >> screenWidth >>
        screenHeight;
    ASSERT_GT(screenWidth, 0);
    EXPECT_GE(shown->x, 0);
    EXPECT_GE(shown->y, 0);
    EXPECT_LE(shown->x + shown->width, screenWidth) << shown->width << " pixels wide";
    EXPECT_LE(shown->y + shown->height, screenHeight) << shown->height << " pixels high";

    m_program.stop();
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

INSTANTIATE_TEST_SUITE_P(Attacks, ProgramUnderAttackTest,
                         ::testing::Values(Attack{"clear_password_switch"}, Attack{"dialog_switch"},
                                           Attack{"caching_sha2_greeting"},
                                           Attack{"caching_sha2_switch"},
                                           Attack{"garbage_greeting"}, Attack{"infile_listing"},
                                           Attack{"malformed_row"}, Attack{"close_mid_listing"},
                                           Attack{"name_1000"}, Attack{"long_message"}),
                         [](const auto &row) { return std::string(row.param.scenario); });

// Runs the tests with a fresh RSA key pair for the scenarios that offer one; 1 when it
// cannot be made.
int runWithKeys() {
    std::optional<RsaKeyPair> keys;
    try {
        keys.emplace();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    g_keys = &*keys;
    const int result = RUN_ALL_TESTS();
    g_keys = nullptr;
    return result;
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return runDesktopTests(argc, argv, [](const std::string &program, const Xvfb &display) {
        g_program = program;
        g_xvfb = &display;
        return runWithKeys();
    });
}
