/*
 * Quotes names in one forward pass over their bytes, with quoteIdentifier handing an empty string
 * to the appending form.
 */
#include "identifier.h"

#include <algorithm>

std::string quoteIdentifier(std::string_view name) {
    std::string quoted;
    appendQuotedIdentifier(quoted, name);
    return quoted;
}

void appendQuotedIdentifier(std::string &text, std::string_view name) {
    text.reserve(text.size() + name.size() + 2 + std::count(name.begin(), name.end(), '`'));
    text += '`';
    // A run up to and with each backquote, then the backquote again.
    for (std::size_t quote = name.find('`'); quote != std::string_view::npos;
         quote = name.find('`')) {
        // For a`b the first run is a` and the result `a``b`.
        text.append(name.substr(0, quote + 1));
        text += '`';
        name.remove_prefix(quote + 1);
    }
    text.append(name);
    text += '`';
}
