#pragma once

#include <string_view>

// True when the two strings are the same once ASCII letters are taken without their case;
// other bytes must match exactly. It is how the server compares column names and how it
// spells a row's kind ("error", "Error").
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;
