#include "tstrings.h"

std::string TStrings::Text() const {
    std::string text;
    for (const auto &line : m_lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}
