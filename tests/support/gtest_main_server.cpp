// Test main: one private MariaDB server for the whole run.
#include "mariadb_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    MariaDbServer server;
    try {
        server.start();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cannot start the test server: %s\n", error.what());
        return 1;
    }
    MariaDbServer::setShared(&server);
    return RUN_ALL_TESTS();
}
