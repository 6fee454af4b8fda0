#pragma once

#include "mariadb_server.h"

#include <functional>

// Starts one private MariaDB server as MariaDbServer::shared(), runs `tests` while it is
// up and returns their result; 1, with the reason on stderr, when the server does not start.
int runWithSharedServer(const std::function<int()> &tests,
                        const MariaDbServer::Options &options = {});
