#pragma once

#include <string>
#include <string_view>
#include <vector>

using Statements = std::vector<std::string>;

// A name as a quoted MySQL identifier: in backquotes, each backquote inside doubled. Written
// here on its own rather than taken from the program, so that tests check the program's.
std::string backquoted(std::string_view name);

// "OPTIMIZE TABLE `name`" for each name, in order, as the server's general log shows them.
Statements optimizeStatements(const std::vector<std::string> &names);

// The listing as the general log shows it ("show tables": the log drops the `;`), then
// `statements`.
Statements listingThen(const Statements &statements);
