#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest message the error box shows, in characters, before its ellipsis.
inline constexpr std::size_t errorBoxMessageLimit = 400;

// The error box's text for a UTF-8 message: a message longer than errorBoxMessageLimit
// characters keeps that many, cut between two characters, followed by "…"; then a full stop
// is appended when the last character sorts after the full stop.
std::string errorBoxText(std::string_view utf8Message);
