#include "identifier.h"

#include <algorithm>

std::string quoteIdentifier(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2 + std::count(name.begin(), name.end(), '`'));
    quoted += '`';
    for (const char c : name) {
        quoted += c;
        if (c == '`')
            quoted += '`';
    }
    quoted += '`';
    return quoted;
}
