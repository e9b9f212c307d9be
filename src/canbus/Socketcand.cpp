// Ours: no library speaks the socketcand protocol in a form a C++ program can use.
#include "Socketcand.h"

#include <cstdint>

namespace lumarsel::canbus::socketcand {
namespace {

constexpr char Hex_Digits[] = "0123456789ABCDEF";

// Feed uses this between elements and Words uses it inside them, so both agree on what separates
// text. Unlike isspace it does not depend on the locale.
bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// 1 to `max_digits` hex digits, either case.
std::optional<uint32_t> Hex(std::string_view text, size_t max_digits) {
    // The length limit also protects the shift below: callers pass at most 8 digits, which just
    // fill 32 bits, so no digit is pushed out at the top.
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = Hex_Value(c);
        if (digit < 0) return std::nullopt;
        // Each digit moves the earlier ones up by four bits: "1F1" gives 0x1, 0x1F, then 0x1F1.
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

std::string Byte_Text(char c) {
    // Plain char may be signed. Without the cast, a byte such as 0xC3 would be negative and index
    // before the start of Hex_Digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    return std::string("byte 0x") + Hex_Digits[byte >> 4] + Hex_Digits[byte & 0xF];
}

// The words are views into `text` and stay valid only as long as its characters do. A run of
// blanks counts as one separator, so no word is ever empty.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t n = 0;
    while (n < text.size()) {
        while (n < text.size() && Blank(text[n]))
            ++n;
        const size_t start = n;
        while (n < text.size() && !Blank(text[n]))
            ++n;
        // After trailing blanks nothing is left to read, n equals start, and no word is added.
        if (n > start) words.push_back(text.substr(start, n - start));
    }
    return words;
}

// Eight digits make an extended id; fewer make a standard one when it fits.
bool Parse_Id(std::string_view text, Can_Frame& frame) {
    const std::optional<uint32_t> id = Hex(text, 8);
    // Eight digits can spell values up to 0xFFFFFFFF, so the 29-bit limit needs its own check.
    if (!id || *id > 0x1FFFFFFF) return false;
    frame.Id = *id;
    // "123" is standard, "00000123" is extended with the same Id, and "800" is extended because it
    // exceeds 0x7FF.
    frame.Extended = text.size() == 8 || *id > 0x7FF;
    return true;
}

// SECONDS[.FRACTION], the fraction cut to microseconds.
std::optional<std::chrono::microseconds> Parse_Time(std::string_view text) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    // Without a point, `whole` is the entire text and the fraction counts as zero. The case is
    // handled apart because npos + 1 wraps to 0 and would take the whole text as the fraction.
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Twelve digits of seconds times 1000000 stay below 10^18, which fits int64_t, so the result
    // cannot overflow. A point with nothing after it, as in "5.", is refused.
    if (whole.empty() || whole.size() > 12 || fraction.size() > 9 ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    int64_t seconds = 0, micros = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    // Runs six times whatever the fraction's length, filling up with zeros: "5.25" gives 250000
    // micros, so 5250000 in all.
    for (size_t n = 0; n < 6; ++n) {
        const char c = n < fraction.size() ? fraction[n] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        micros = micros * 10 + (c - '0');
    }
    // Digits beyond the sixth do not count towards the value, but a character there that is no
    // digit still makes the time malformed.
    for (size_t n = 6; n < fraction.size(); ++n)
        if (fraction[n] < '0' || fraction[n] > '9') return std::nullopt;
    return std::chrono::microseconds(seconds * 1000000 + micros);
}

// `send ID LEN B0 ...`: LEN in one digit, each byte in one or two hex digits.
bool Parse_Send(const std::vector<std::string_view>& words, Can_Frame& frame) {
    // The word count comes first because the later conditions read words[1] and words[2]. On
    // failure the frame may be partly filled; Parse then drops the whole element.
    if (words.size() < 3 || !Parse_Id(words[1], frame) || words[2].size() != 1 ||
        words[2][0] < '0' || words[2][0] > '8')
        return false;
    frame.Length = uint8_t(words[2][0] - '0');
    // The count must match exactly: `send 123 2 01 F1` has five words, 3 + 2. A missing or surplus
    // byte is refused.
    if (words.size() != 3u + frame.Length) return false;
    for (size_t n = 0; n < frame.Length; ++n) {
        const std::optional<uint32_t> byte = Hex(words[3 + n], 2);
        if (!byte) return false;
        frame.Data[n] = uint8_t(*byte);
    }
    return true;
}

// `frame ID TIME DATAHEX`: the data may also come in several words.
bool Parse_Frame(const std::vector<std::string_view>& words, Element& element) {
    if (words.size() < 3 || !Parse_Id(words[1], element.Frame)) return false;
    const std::optional<std::chrono::microseconds> time = Parse_Time(words[2]);
    if (!time) return false;
    element.Time = *time;
    size_t length = 0;
    // With only three words the loop does not run and the frame has length 0. That is how the
    // empty data word written by Frame comes back, since Words drops it.
    for (size_t w = 3; w < words.size(); ++w) {
        const std::string_view hex = words[w];
        // Checked before any byte of the word is stored, which keeps the writes within the eight
        // bytes of Data. Each word needs an even digit count, so a byte cannot be split across two
        // words.
        if (hex.size() % 2 != 0 || length + hex.size() / 2 > 8) return false;
        for (size_t n = 0; n < hex.size(); n += 2) {
            const std::optional<uint32_t> byte = Hex(hex.substr(n, 2), 2);
            if (!byte) return false;
            element.Frame.Data[length++] = uint8_t(*byte);
        }
    }
    element.Frame.Length = uint8_t(length);
    return true;
}

// Writes a fixed number of digits, highest first, because Parse_Id tells extended ids by their
// eight digits. Bits above the id's range are masked off.
void Append_Id(std::string& out, const Can_Frame& frame) {
    const int digits = frame.Extended ? 8 : 3;
    const uint32_t id = frame.Id & (frame.Extended ? 0x1FFFFFFFu : 0x7FFu);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += Hex_Digits[(id >> shift) & 0xF];
}

void Append_Byte(std::string& out, uint8_t byte) {
    out += Hex_Digits[byte >> 4];
    out += Hex_Digits[byte & 0xF];
}

// The writers loop up to this value rather than frame.Length, so a larger Length cannot read past
// Data, and Send's length stays a single digit.
uint8_t Length(const Can_Frame& frame) {
    return frame.Length > 8 ? 8 : frame.Length;
}

} // namespace

// An element may span calls: "< o" followed by "k >" yields one "< ok >". When a call fails,
// elements completed earlier in the same bytes are already in `elements`.
bool Element_Reader::Feed(std::string_view bytes, std::vector<std::string>& elements) {
    if (Broken()) return false;
    for (const char c : bytes) {
        if (!inside_) {
            if (Blank(c)) continue;
            if (c != '<') {
                error_ = Byte_Text(c) + " outside an element";
                return false;
            }
            inside_ = true;
            partial_.assign(1, c);
            continue;
        }
        if (c == '<') {
            error_ = "'<' inside an element";
            return false;
        }
        partial_ += c;
        if (c == '>') {
            elements.push_back(std::move(partial_));
            // A moved-from string has an unspecified value, so it is emptied explicitly.
            partial_.clear();
            inside_ = false;
        } else if (partial_.size() >= Max_Element) {
            // Tested only after a character other than '>', so an element of exactly Max_Element
            // characters still passes. The limit also bounds how much partial_ can hold when no
            // '>' arrives.
            error_ = "an element longer than " + std::to_string(Max_Element) + " characters";
            return false;
        }
    }
    return true;
}

std::optional<Element> Parse(std::string_view text) {
    // The size test keeps `size() - 2` below from wrapping around.
    if (text.size() < 2 || text.front() != '<' || text.back() != '>') return std::nullopt;
    const std::vector<std::string_view> words = Words(text.substr(1, text.size() - 2));
    if (words.empty()) return std::nullopt;
    const std::string_view command = words[0];
    Element element;
    if (command == "hi" || command == "ok" || command == "rawmode" || command == "echo") {
        if (words.size() != 1) return std::nullopt;
        element.What = command == "hi"        ? Kind::Hi
                       : command == "ok"      ? Kind::Ok
                       : command == "rawmode" ? Kind::Rawmode
                                              : Kind::Echo;
    } else if (command == "error") {
        element.What = Kind::Error;
        // Words are joined with single blanks, so the sender's spacing is not kept. An error
        // without text is accepted and leaves Text empty.
        for (size_t n = 1; n < words.size(); ++n) {
            if (n > 1) element.Text += ' ';
            element.Text += words[n];
        }
    } else if (command == "open") {
        if (words.size() != 2 || !Valid_Bus_Name(words[1])) return std::nullopt;
        element.What = Kind::Open;
        element.Text = words[1];
    } else if (command == "send") {
        element.What = Kind::Send;
        if (!Parse_Send(words, element.Frame)) return std::nullopt;
    } else if (command == "frame") {
        element.What = Kind::Frame;
        if (!Parse_Frame(words, element)) return std::nullopt;
    } else {
        // An unfamiliar command is not malformed: its word is kept and its arguments are dropped.
        element.What = Kind::Other;
        element.Text = command;
    }
    return element;
}

std::string Hi() {
    return "< hi >";
}

std::string Ok() {
    return "< ok >";
}

std::string Error_Element(std::string_view text) {
    std::string element = "< error ";
    // A '>' copied as it is would end the element early for the reader.
    for (const char c : text)
        element += c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return element + " >";
}

// The name goes in unchecked. One with a blank in the middle would become two words, which Parse
// refuses.
std::string Open(std::string_view bus) {
    return "< open " + std::string(bus) + " >";
}

std::string Rawmode() {
    return "< rawmode >";
}

std::string Echo() {
    return "< echo >";
}

std::string Send(const Can_Frame& frame) {
    std::string element;
    element.reserve(48);
    element += "< send ";
    Append_Id(element, frame);
    element += ' ';
    element += char('0' + Length(frame));
    for (size_t n = 0; n < Length(frame); ++n) {
        element += ' ';
        Append_Byte(element, frame.Data[n]);
    }
    element += " >";
    return element;
}

std::string Frame(const Can_Frame& frame, std::chrono::microseconds time) {
    // A negative time would put minus signs into the number, which Parse_Time does not read.
    const int64_t micros = time.count() < 0 ? 0 : time.count();
    // Adding 1000000 keeps the leading zeros: 42 microseconds become "1000042", and the six
    // characters after the 1 are "000042".
    const std::string fraction = std::to_string(1000000 + micros % 1000000);
    std::string element;
    element.reserve(56);
    element += "< frame ";
    Append_Id(element, frame);
    element += ' ';
    element += std::to_string(micros / 1000000);
    element += '.';
    element.append(fraction, 1, 6);
    element += ' ';
    for (size_t n = 0; n < Length(frame); ++n)
        Append_Byte(element, frame.Data[n]);
    element += " >";
    return element;
}

bool Valid_Bus_Name(std::string_view bus) {
    if (bus.empty() || bus.size() > Max_Bus_Name) return false;
    for (const char c : bus) {
        // As unsigned, bytes from 0x80 up fail the upper bound whether char is signed or not.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '<' || c == '>') return false;
    }
    return true;
}

} // namespace lumarsel::canbus::socketcand
