#pragma once

#include <string>
#include <string_view>

// Writes a name as a quoted MySQL identifier: enclosed in backquotes, every backquote inside
// it doubled. The bytes of the name are kept as they are.
std::string quoteIdentifier(std::string_view name);
// The same, appended to `text`.
void appendQuotedIdentifier(std::string &text, std::string_view name);
