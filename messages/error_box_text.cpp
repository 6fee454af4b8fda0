#include "error_box_text.h"

namespace {

// The bytes that continue a UTF-8 sequence; every other byte begins a character.
bool continuesCharacter(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::string errorBoxText(std::string_view utf8Message) {
    std::size_t characters = 0;
    std::size_t cut = utf8Message.size();
    for (std::size_t at = 0; at < utf8Message.size(); ++at) {
        if (continuesCharacter(utf8Message[at]))
            continue;
        if (characters == errorBoxMessageLimit) {
            cut = at;
            break;
        }
        ++characters;
    }
    std::string text(utf8Message.substr(0, cut));
    if (cut < utf8Message.size())
        text += "\xE2\x80\xA6"; // …
    // Every byte of a character beyond ASCII sorts after '.', as the character itself does.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}
