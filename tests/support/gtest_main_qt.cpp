// Test main for widget tests: the program's application object, headless unless a display
// platform is asked for, and (unless built with QUARVEL_TESTS_WITHOUT_SERVER) one private
// MariaDB server for the whole run.
#include "application.h"
#include "mariadb_server.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdio>
#include <exception>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application("quarvel-tables-test");
    application.setTitle(QStringLiteral("Quarvel Tables"));
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
#ifdef QUARVEL_TESTS_WITHOUT_SERVER
    return RUN_ALL_TESTS();
#else
    MariaDbServer server;
    try {
        server.start();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cannot start the test server: %s\n", error.what());
        return 1;
    }
    MariaDbServer::setShared(&server);
    return RUN_ALL_TESTS();
#endif
}
