#pragma once

#include <string>
#include <string_view>

// The lines of a query's statement text. It keeps its buffer when cleared, so a statement
// set anew for each table costs no allocation once the longest one fits.
class TStrings {
public:
    void Clear() noexcept { m_text.clear(); }
    void Add(std::string_view line);
    // The lines joined with line feeds, as sent to the server; valid until the next change.
    const std::string &Text() const noexcept { return m_text; }

private:
    std::string m_text;
};
