/*
 * Builds the statement texts that tests expect in the server's general log, with table names
 * quoted as MySQL identifiers.
 */
#include "expected_statements.h"

std::string backquoted(std::string_view name) {
    std::string out = "`";
    for (const char c : name) {
        out += c;
        // The name a`b comes out as `a``b`, so the inner backquote does not end the identifier.
        if (c == '`')
            out += '`';
    }
    return out + '`';
}

Statements optimizeStatements(const std::vector<std::string> &names) {
    Statements statements;
    for (const auto &name : names)
        statements.push_back("OPTIMIZE TABLE " + backquoted(name));
    return statements;
}

Statements listingThen(const Statements &statements) {
    Statements out{"show tables"};
    out.insert(out.end(), statements.begin(), statements.end());
    return out;
}
