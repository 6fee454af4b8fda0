// Test main for widget tests: the program's application object, headless unless a display
// platform is asked for, and (unless built with QUARVEL_TESTS_WITHOUT_SERVER) one private
// MariaDB server for the whole run.
#include "application.h"
#include "shared_server_run.h"

#include <gtest/gtest.h>

#include <QByteArray>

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
    return runWithSharedServer([] { return RUN_ALL_TESTS(); });
#endif
}
