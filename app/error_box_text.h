#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest message the error box shows whole, in characters (code points), and in lines.
constexpr std::size_t errorBoxMaxCharacters = 400;
constexpr std::size_t errorBoxMaxLines = 10;

// What the box says of an error that brings no text of its own.
constexpr std::string_view unknownErrorText = "Erro desconhecido";

// The error box's text for `utf8Message`, the same in every shell: a message of more than
// errorBoxMaxCharacters characters or errorBoxMaxLines lines is cut after the last character
// that fits, never inside a UTF-8 sequence, and "…" takes the place of the rest; then a full
// stop is appended when the last character sorts after '.' (the ellipsis does). Bytes that are
// not UTF-8 count as a character each and are kept as they are.
std::string errorBoxText(std::string_view utf8Message);
