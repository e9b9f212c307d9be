#include "Names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

namespace lumarsel {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, surrogates or code points above U+10FFFF), 0 if there is
// none.
size_t Utf8_Sequence(std::string_view text) {
    // Lead bytes of the sequences longer than one byte: range, length, the
    // lead's payload bits and the least code point of that length.
    struct Form {
        unsigned char First, Last;
        size_t Length;
        uint32_t Payload, Least;
    };
    constexpr Form Forms[] = {
        {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    const auto form = std::find_if(std::begin(Forms), std::end(Forms), [lead](const Form& f) {
        return lead >= f.First && lead <= f.Last;
    });
    if (form == std::end(Forms) || text.size() < form->Length) return 0;
    uint32_t code = lead & form->Payload;
    for (size_t i = 1; i < form->Length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < form->Least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return form->Length;
}

// The code point of a well-formed sequence of `length` bytes.
uint32_t Code_Point(std::string_view sequence, size_t length) {
    constexpr unsigned char Lead_Payload[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t code = static_cast<unsigned char>(sequence[0]) & Lead_Payload[length];
    for (size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3Fu);
    return code;
}

// Characters that move the cursor, start an escape sequence, break a line or
// reorder the text around them.
bool Needs_Escape(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string Escape_Of(uint32_t code, bool is_byte) {
    switch (code) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    char text[16];
    std::snprintf(text, sizeof text, is_byte ? "\\x%02x" : "\\u%04x", unsigned(code));
    return text;
}

bool Is_Utf8(std::string_view text) {
    while (!text.empty()) {
        const size_t length = Utf8_Sequence(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string Upper_Ascii(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper;
}

// Windows takes these as devices whatever follows the first dot, and drops
// blanks before it.
bool Is_Device_Name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    const std::string upper = Upper_Ascii(base);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    const std::string_view stem = std::string_view(upper).substr(0, 3);
    if (upper.size() < 4 || (stem != "COM" && stem != "LPT")) return false;
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3"; // ¹ ² ³
}

} // namespace

bool Is_Plain_Name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || !Is_Utf8(name)) return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
        if (std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos) return false;
    }
    return true;
}

std::string Visible_Text(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const size_t length = Utf8_Sequence(text);
        if (length == 0) {
            out += Escape_Of(static_cast<unsigned char>(text[0]), true);
            text.remove_prefix(1);
            continue;
        }
        const uint32_t code = Code_Point(text, length);
        if (code == '\\')
            out += "\\\\";
        else if (Needs_Escape(code))
            out += Escape_Of(code, code < 0x80);
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

bool Is_Portable_Name(std::string_view name) {
    return Is_Plain_Name(name) && name.front() != '.' && name.back() != '.' && name.back() != ' ' &&
           !Is_Device_Name(name);
}

} // namespace lumarsel
