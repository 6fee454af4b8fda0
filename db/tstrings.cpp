#include "tstrings.h"

void TStrings::Add(std::string_view line) {
    // Empty lines ahead of the first text add no line feed.
    if (!m_text.empty())
        m_text += '\n';
    m_text += line;
}
