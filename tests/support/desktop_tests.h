#pragma once

#include "xvfb.h"

#include <functional>
#include <string>

using DesktopTests = std::function<int(const std::string &program, const Xvfb &display)>;

// The main of a test of the real program on a display, after InitGoogleTest: finds the
// program in --program=<path>, starts an Xvfb and returns what `tests` returns with both.
// A listing of the tests runs at once without either; 2 (with the usage on stderr) when no
// program is named, 77 (skipped) when Xvfb does not start.
int runDesktopTests(int argc, char **argv, const DesktopTests &tests);

// The same, for tests whose server stands where the program looks for it (127.0.0.1:3306,
// inside the test's own network namespace): sets `program` and `display` for the tests and
// runs every test while the shared server is up.
int runDesktopTestsOnDesignPort(int argc, char **argv, std::string &program, const Xvfb *&display);
