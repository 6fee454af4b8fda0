// Test main: one private MariaDB server for the whole run.
#include "shared_server_run.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    return runWithSharedServer([] { return RUN_ALL_TESTS(); });
}
