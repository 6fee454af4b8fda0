/*
 * Publishes the server as the shared one only after it has started, and withdraws it once the
 * tests return, while the local object still exists.
 */
#include "shared_server_run.h"

#include <cstdio>
#include <exception>

int runWithSharedServer(const std::function<int()> &tests, const MariaDbServer::Options &options) {
    MariaDbServer server(options);
    try {
        server.start();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cannot start the test server: %s\n", error.what());
        return 1;
    }
    MariaDbServer::setShared(&server);
    const int result = tests();
    MariaDbServer::setShared(nullptr);
    return result;
}
