/*
 * Turns the bytes of a language file into UTF-8 and lays its lines over a fixed table of texts
 * that starts out as the built-in English. Load_Language drives the path: it refills the table,
 * picks a file and has Read_Lng_File decode it, after which Apply_Lng_Text cuts the text into
 * lines for Parse_Lng_Line. An entry that no line replaces keeps its text, so a partial
 * translation shows English in its gaps. The whole file is read and decoded before the first entry
 * changes.
 */
#include "MessageCatalogue.h"

#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "common/Names.h"
#include "common/Text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

namespace lumarsel {
namespace {

// A real language file is a few hundred kilobytes; anything far larger is not
// one and is refused rather than read into memory.
constexpr size_t Max_Lng_File_Size = 8 * 1024 * 1024;
constexpr std::string_view Pilcrow = "\xC2\xB6";

std::string_view Trim_Blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Expects a code point up to 0x10FFFF that is no surrogate, as both decoders below deliver. For
// example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void Append_Utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Expects the byte-order mark to be gone already; an odd byte at the end is dropped.
std::string Decode_Utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                // step of 2 then skips the low half, which would otherwise be read again as a lone
                // surrogate.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD; // lone surrogate
        Append_Utf8(out, cp);
    }
    return out;
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr uint16_t Cp1252_High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

std::string Decode_Cp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        Append_Utf8(out, c >= 0x80 && c < 0xA0 ? Cp1252_High[c - 0x80] : c);
    }
    return out;
}

// One line of a language file: sets `index` and `value` when the line
// replaces an entry.
bool Parse_Lng_Line(std::string_view raw, int limit, int& index, std::string& value) {
    const std::string_view line = Trim(raw);
    if (line.substr(0, 3) != "STR") return false;
    const size_t eq = line.find('=');
    // Below 4, the length eq - 4 used next would wrap round to a huge count. In "STR12 =Text" the
    // sign stands at 6, so two characters from position 3 are read and the index is 12.
    if (eq == std::string_view::npos || eq < 4) return false;
    // The character just before "=" is never part of the index.
    const auto parsed = Parse_Int32(Trim_Blanks(line.substr(3, eq - 4)));
    if (!parsed || *parsed < 0 || *parsed >= limit) return false;
    std::string_view text = Trim(line.substr(eq + 1));
    // A line without a text replaces nothing, so the entry keeps what it had.
    if (text.empty()) return false;
    if (const size_t note = text.find("/#/"); note != std::string_view::npos) {
        text = Trim(text.substr(0, note));
        if (text.empty()) return false;
    }
    // The marks protect outer blanks from the trimming above: "¶ Name: ¶ /#/ remark" becomes "
    // Name: ". Two marks with nothing between them pass the empty checks and set an empty text.
    if (text.substr(0, Pilcrow.size()) == Pilcrow) text.remove_prefix(Pilcrow.size());
    if (const size_t p = text.find(Pilcrow); p != std::string_view::npos) text = text.substr(0, p);
    index = *parsed;
    value = std::string(text);
    return true;
}

} // namespace

const std::string& MessageCatalogue::operator[](int index) const {
    // Static, so that the reference returned for a bad index stays valid after the call.
    static const std::string none;
    if (index < 0 || index >= static_cast<int>(entries_.size())) return none;
    return entries_[static_cast<size_t>(index)];
}

const MessageCatalogue& Built_In_Catalogue() {
    static const MessageCatalogue english = [] {
        MessageCatalogue catalogue;
        catalogue.Fill_Default_Language();
        return catalogue;
    }();
    return english;
}

void MessageCatalogue::Fill_Default_Language() {
    entries_.assign(Size, " ");
    Apply_Lng_Text(Built_In_English(), Size);
    // Must come last, since Apply_Lng_Text clears the flag.
    built_in_only_ = true;
}

void MessageCatalogue::Apply_Lng_Text(std::string_view text, int limit) {
    if (entries_.empty()) entries_.assign(Size, " ");
    built_in_only_ = false;
    limit = std::min(limit, Size);
    size_t start = 0;
    while (start < text.size()) {
        // The line ends at LF or at a CR before it; memchr looks through
        // many characters at a time, where find_first_of tries each one
        // against the set.
        const char* line = text.data() + start;
        const void* lf = std::memchr(line, '\n', text.size() - start);
        // A search for LF first and then for CR within that stretch also splits text that uses CR
        // alone.
        size_t end =
            lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        if (const void* cr = std::memchr(line, '\r', end - start))
            end = static_cast<size_t>(static_cast<const char*>(cr) - text.data());
        int index = 0;
        std::string value;
        if (Parse_Lng_Line(text.substr(start, end - start), limit, index, value)) {
            entries_[static_cast<size_t>(index)] = std::move(value);
        }
        // CR LF ends one line, not two.
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

bool MessageCatalogue::Read_Lng_File(const std::filesystem::path& path) {
    std::optional<std::string> bytes;
    try {
        bytes = Read_File_If_Present(path, Max_Lng_File_Size);
    } catch (const std::exception&) {
        // Nothing has touched the table yet, so it stays as it was.
        return false;
    }
    if (!bytes) return false;
    const std::string text = Decode_Lng_Bytes(*bytes);
    // The decoded text has lost its byte-order mark and can be compared directly with the built-in
    // table; when they are equal, parsing it would change nothing.
    if (!built_in_only_ || text != Built_In_English()) Apply_Lng_Text(text, Language_File_Limit);
    return true;
}

std::string Decode_Lng_Bytes(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") return Decode_Utf16(bytes.substr(2), false);
    if (bytes.substr(0, 2) == "\xFE\xFF") return Decode_Utf16(bytes.substr(2), true);
    // Without a mark each byte is taken as one character, so UTF-8 saved without its mark shows
    // wrong letters instead of failing.
    return Decode_Cp1252(bytes);
}

std::filesystem::path Load_Language(MessageCatalogue& catalogue,
                                    const std::filesystem::path& language_dir,
                                    std::string& language_name) {
    // Done first, so that no text of an earlier language shows through the gaps of the new one.
    catalogue.Fill_Default_Language();
    std::error_code ec;
    std::filesystem::path unreadable;
    // A name from the settings file must not lead outside the language folder,
    // nor be made a path before it is known to be valid UTF-8.
    if (Is_Plain_Name(language_name)) {
        const auto chosen = language_dir / std::filesystem::u8path(language_name + ".lng");
        if (std::filesystem::is_regular_file(chosen, ec)) {
            if (catalogue.Read_Lng_File(chosen)) return {};
            unreadable = chosen;
        }
    }
    language_name = "English";
    const auto english = language_dir / "English.lng";
    // The path of the chosen language wins over that of English.lng when neither can be read.
    if (std::filesystem::is_regular_file(english, ec) && !catalogue.Read_Lng_File(english) &&
        unreadable.empty())
        unreadable = english;
    return unreadable;
}

// One pass over the text, so a "%1" inside a value is not replaced in turn. Only one digit counts:
// "%10" is value 1 followed by "0". A number without a value stays in the text as written.
std::string Fill_In(const std::string& text, const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && next >= '1' && next <= '9' &&
            static_cast<size_t>(next - '1') < values.size()) {
            out += values[static_cast<size_t>(next - '1')];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace lumarsel
