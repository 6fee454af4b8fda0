#include "identifier.h"

#include <algorithm>

std::string quoteIdentifier(std::string_view name) {
    std::string quoted;
    appendQuotedIdentifier(quoted, name);
    return quoted;
}

void appendQuotedIdentifier(std::string &out, std::string_view name) {
    out.reserve(out.size() + name.size() + 2 + std::count(name.begin(), name.end(), '`'));
    out += '`';
    for (const char c : name) {
        out += c;
        if (c == '`')
            out += '`';
    }
    out += '`';
}
