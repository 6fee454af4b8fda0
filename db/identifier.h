#pragma once

#include <string>
#include <string_view>

// Writes a name as a quoted MySQL identifier: enclosed in backquotes, every backquote inside
// it doubled. The bytes of the name are kept as they are.
std::string quoteIdentifier(std::string_view name);
// The same, written at the end of `out`, which keeps its buffer.
void appendQuotedIdentifier(std::string &out, std::string_view name);
