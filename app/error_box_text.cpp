#include "error_box_text.h"

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6"; // U+2026

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the character that starts at `at`: its whole UTF-8 sequence, or 1 for a byte
// that starts none (a display shows it as one replacement character).
std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 1;
    if (at + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if (!isContinuation(static_cast<unsigned char>(text[at + i])))
            return 1;
    return length;
}

// Whether the character breaks the line in a label or a message box: LF, VT, FF, CR (CR LF
// counts as one break), NEL, and the line and paragraph separators.
bool breaksLine(std::string_view character) {
    return character == "\n" || character == "\v" || character == "\f" || character == "\r" ||
           character == "\xC2\x85" || character == "\xE2\x80\xA8" || character == "\xE2\x80\xA9";
}

// How many bytes of `text` the box shows whole: all of them, or the characters before the
// first one past the bounds.
std::size_t shownLength(std::string_view text) {
    std::size_t characters = 0;
    std::size_t lines = 1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = characterLength(text, at);
        const std::string_view character = text.substr(at, length);
        const bool crlf = character == "\r" && text.substr(at + 1, 1) == "\n";
        if (breaksLine(character) && !crlf)
            ++lines;
        if (++characters > errorBoxMaxCharacters || lines > errorBoxMaxLines)
            return at;
        at += length;
    }
    return text.size();
}

} // namespace

std::string errorBoxText(std::string_view utf8Message) {
    const std::size_t shown = shownLength(utf8Message);
    std::string text(utf8Message.substr(0, shown));
    if (shown < utf8Message.size())
        text += kEllipsis;
    // Any byte of a character beyond ASCII sorts after '.', as the character itself does.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}
