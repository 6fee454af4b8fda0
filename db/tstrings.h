#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of a query's statement text.
class TStrings {
public:
    void Clear() noexcept { m_lines.clear(); }
    void Add(std::string line) { m_lines.push_back(std::move(line)); }
    // The lines joined with line feeds, as sent to the server.
    std::string Text() const;

private:
    std::vector<std::string> m_lines;
};
