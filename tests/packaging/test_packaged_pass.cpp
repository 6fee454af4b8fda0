// The program as the package installs it, unpacked by run_packaged.sh: a press through the X
// server makes it optimise every table of the test server's vendra, in the server's order.
// Runs inside a private network namespace (run_in_namespace.sh), where the test's server
// listens on the program's fixed 127.0.0.1:3306 and the password is only in ~/.my.cnf.
#include "child_process.h"
#include "desktop_tests.h"
#include "expected_statements.h"
#include "mariadb_server.h"
#include "program_home.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string g_program;
const Xvfb *g_xvfb = nullptr;

TEST(PackagedProgram, APressOptimisesEveryTable) {
    MariaDbServer &server = MariaDbServer::shared();
    server.freshDatabase();
    for (const char *name : {"clientes", "pedidos", "itens do pedido", "relatório mensal"})
        server.exec("CREATE TABLE vendra." + backquoted(name) + " (id INT PRIMARY KEY)");
    std::vector<std::string> listed;
    for (const auto &row : server.query("SHOW TABLES FROM vendra"))
        listed.push_back(row[0]);
    const Statements expected = listingThen(optimizeStatements(listed));

    ProgramHome home("quarvel-packaged-home");
    std::ofstream(home.path() / ".my.cnf")
        << "[quarvel-tables]\npassword=" << server.password() << "\n";
    ChildProcess program({g_program}, home.environment(g_xvfb->display()));
    const std::vector<std::string> found =
        g_xvfb->run("timeout 30 xdotool search --sync --onlyvisible --name '^Quarvel Tables$'")
            .lines();
    ASSERT_FALSE(found.empty()) << "the window did not appear";
    ASSERT_EQ(g_xvfb->run("xdotool mousemove --window " + found.front() + " 45 20 click 1").status,
              0);

    std::vector<std::string> statements;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        statements = server.clientStatements();
        if (statements.size() >= expected.size())
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(statements, expected);
    EXPECT_FALSE(program.ended()) << "the program ended by itself";
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return runDesktopTestsOnDesignPort(argc, argv, g_program, g_xvfb);
}
