#pragma once

#include "clock.h"
#include "server_address.h"

#include <string>

// The floor: connects, lists the tables and optimises each one with the bare client
// library, reading every answer whole, the least any client can do for the same
// statements. Returns its wall and processor time; throws std::runtime_error on a failure.
Timing floorPass(const ServerAddress &server, const std::string &database);
