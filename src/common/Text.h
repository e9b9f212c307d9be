#pragma once

#include <string_view>

namespace lumarsel {

// Blanks and control characters: the characters every trimming rule of the
// program removes (codes up to 32, and DEL).
inline bool Is_Blank_Or_Control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// `text` without blanks and control characters at either end.
inline std::string_view Trim(std::string_view text) {
    while (!text.empty() && Is_Blank_Or_Control(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Is_Blank_Or_Control(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace lumarsel
