/*
 * Gets the program's path, a display and, in one variant, a database server ready before handing
 * control to the tests, whose result becomes the return value.
 */
#include "desktop_tests.h"

#include "shared_server_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace {

// ctest's SKIP_RETURN_CODE for these tests.
constexpr int kSkipped = 77;

} // namespace

int runDesktopTests(int argc, char **argv, const DesktopTests &tests) {
    std::string program;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--program=", 10) == 0)
            program = argv[i] + 10;
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (program.empty()) {
        std::fprintf(stderr, "usage: %s --program=<quarvel-tables>\n", argv[0]);
        return 2;
    }
    // The optional lets the try block cover only the start of Xvfb: an exception from the tests is
    // not taken for a skip, and the display lives until they return.
    std::optional<Xvfb> display;
    try {
        display.emplace();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "SKIPPED: cannot run Xvfb here: %s\n", error.what());
        return kSkipped;
    }
    return tests(program, *display);
}

int runDesktopTestsOnDesignPort(int argc, char **argv, std::string &program, const Xvfb *&display) {
    return runDesktopTests(argc, argv, [&](const std::string &found, const Xvfb &started) {
        program = found;
        display = &started;
        MariaDbServer::Options options;
        options.port = 3306;
        const int result = runWithSharedServer([] { return RUN_ALL_TESTS(); }, options);
        // The display belongs to runDesktopTests and goes soon after this returns, so the caller's
        // pointer is cleared first.
        display = nullptr;
        return result;
    });
}
