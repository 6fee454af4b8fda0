/*
 * Converts text in two system calls, one to measure and one to fill.
 */
#include "wide_text.h"

#include <windows.h>

#include <climits>

std::wstring widen(std::string_view utf8) {
    // MultiByteToWideChar fails on a zero length and takes its byte count as an int.
    if (utf8.empty() || utf8.size() > INT_MAX)
        return {};
    const int bytes = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, wide.data(), units);
    return wide;
}
