#pragma once

#include <string>

// Where the benchmark's private server listens and how its root user logs in over TCP.
struct ServerAddress {
    std::string host = "127.0.0.1";
    unsigned int port = 0;
    std::string user = "root";
    std::string password;
};
