#pragma once

#include "server_address.h"

#include <string>

// Drops and creates `database` with `count` empty MyISAM tables: cheap statements, so the
// client's own cost per table shows. Throws std::runtime_error on failure.
void createEmptyTables(const ServerAddress &server, const std::string &database, int count);

// Drops and creates `database` with `count` InnoDB tables of `rows` rows each, a third of
// them deleted, so that optimising rebuilds real data. Throws std::runtime_error on failure.
void createFilledTables(const ServerAddress &server, const std::string &database, int count,
                        int rows);
