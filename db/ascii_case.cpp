#include "ascii_case.h"

#include <cstddef>

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    // Every answer's columns are looked up by name: most candidates differ in length.
    if (a.size() != b.size())
        return false;
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && lower(x) != lower(y))
            return false;
    }
    return true;
}
