#pragma once

#include <string>
#include <string_view>

// The UTF-16 text that the system's wide APIs take, from UTF-8; bytes that are no UTF-8
// become U+FFFD.
std::wstring widen(std::string_view utf8);
