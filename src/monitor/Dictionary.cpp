/*
 * Turns the raw bytes of CANopen values into text and numbers, turns typed text back into bytes,
 * and builds a searchable object dictionary from EDS text. Both directions of the value conversion
 * start from one table of data types; reading also weighs the length that came, while writing goes
 * by the type alone. EDS text is first gathered into sections by index and sub-index, then made
 * into entries, which the Dictionary constructor sorts for Find. A configuration and the plain
 * communication objects take the same path, through EDS text built in memory. Bad typed input is
 * reported through an optional reason text, whereas an EDS with too many entries throws.
 */
#include "Dictionary.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "description_files/Eds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

namespace lumarsel::monitor {
namespace {

// A size of 0 marks a type of varying length. Octet_Bytes holds typed input to the size when it is
// not 0, and Reading_Of compares it with the length received for numbers.
constexpr Data_Type_Info Data_Types[] = {
    {0x0001, "BOOLEAN", 1, Value_Kind::Unsigned},
    {0x0002, "INTEGER8", 1, Value_Kind::Signed},
    {0x0003, "INTEGER16", 2, Value_Kind::Signed},
    {0x0004, "INTEGER32", 4, Value_Kind::Signed},
    {0x0005, "UNSIGNED8", 1, Value_Kind::Unsigned},
    {0x0006, "UNSIGNED16", 2, Value_Kind::Unsigned},
    {0x0007, "UNSIGNED32", 4, Value_Kind::Unsigned},
    {0x0008, "REAL32", 4, Value_Kind::Real},
    {0x0009, "VISIBLE_STRING", 0, Value_Kind::Visible_String},
    {0x000A, "OCTET_STRING", 0, Value_Kind::Octets},
    {0x000B, "UNICODE_STRING", 0, Value_Kind::Octets},
    {0x000C, "TIME_OF_DAY", 6, Value_Kind::Octets},
    {0x000D, "TIME_DIFFERENCE", 6, Value_Kind::Octets},
    {0x000F, "DOMAIN", 0, Value_Kind::Octets},
    {0x0010, "INTEGER24", 3, Value_Kind::Signed},
    {0x0011, "REAL64", 8, Value_Kind::Real},
    {0x0012, "INTEGER40", 5, Value_Kind::Signed},
    {0x0013, "INTEGER48", 6, Value_Kind::Signed},
    {0x0014, "INTEGER56", 7, Value_Kind::Signed},
    {0x0015, "INTEGER64", 8, Value_Kind::Signed},
    {0x0016, "UNSIGNED24", 3, Value_Kind::Unsigned},
    {0x0018, "UNSIGNED40", 5, Value_Kind::Unsigned},
    {0x0019, "UNSIGNED48", 6, Value_Kind::Unsigned},
    {0x001A, "UNSIGNED56", 7, Value_Kind::Unsigned},
    {0x001B, "UNSIGNED64", 8, Value_Kind::Unsigned},
};

// The position in this list is the numeric value of Access, used in both directions by Entry_Of
// and Access_Name, so the order must follow that enumeration.
constexpr const char* Access_Names[] = {"const", "ro", "wo", "rw", "rwr", "rww"};

// Compares without regard to ASCII case. The casts matter because tolower is undefined for a
// negative char, which a byte above 0x7F can be.
bool Same_Words(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The carriage return counts as blank so that lines cut at the line feed lose the rest of a CR LF
// ending. The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits of one base, all of `text`, without overflow.
std::optional<uint64_t> Digits(std::string_view text, unsigned base) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = Hex_Digit(c);
        // Hex_Digit knows all sixteen digits, so the base has to be tested as well: "8" is refused
        // in octal and "A" in decimal.
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
        // Tested before the multiplication, since unsigned overflow would wrap unnoticed. In base
        // 10, after 1844674407370955161 a digit 5 still gives UINT64_MAX and is taken, while a 6
        // is refused.
        if (value > (UINT64_MAX - static_cast<unsigned>(digit)) / base) return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
    }
    return value;
}

// A number of an EDS: decimal, hexadecimal after 0x, octal after a leading 0.
std::optional<uint64_t> Eds_Number(std::string_view text) {
    text = Trim(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return Digits(text.substr(2), 16);
    // A lone "0" is too short for this case and is read as decimal. "010" gives 8, "08" is
    // refused, and a bare "0x" ends here too and fails at the x.
    if (text.size() > 1 && text[0] == '0') return Digits(text.substr(1), 8);
    return Digits(text, 10);
}

// A typed integer by this program's rule for numbers: leading blanks, a
// sign, then decimal digits or hexadecimal ones after "$", "x" or "0x".
struct Typed_Integer {
    bool Negative = false;
    bool Hexadecimal = false;
    uint64_t Magnitude = 0;
};
std::optional<Typed_Integer> Integer_Text(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    Typed_Integer number;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        number.Negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The prefix comes after the sign, so "-$10" is negative, hexadecimal, magnitude 16. A prefix
    // with nothing behind it fails in Digits, and so does a trailing blank, because only leading
    // ones are removed.
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            number.Hexadecimal = true;
            text.remove_prefix(prefix.size());
            break;
        }
    }
    // Leading zeros count towards the sixteen digits.
    if (number.Hexadecimal && text.size() > 16) return std::nullopt;
    const auto magnitude = Digits(text, number.Hexadecimal ? 16 : 10);
    if (!magnitude) return std::nullopt;
    number.Magnitude = *magnitude;
    return number;
}

// Bytes missing from the vector count as zero and those past the eighth are ignored, as a shift by
// 64 or more would be undefined. {0x34, 0x12} gives 0x1234.
uint64_t Little_Endian(const std::vector<uint8_t>& bytes, size_t count) {
    uint64_t value = 0;
    for (size_t k = 0; k < count && k < bytes.size() && k < 8; ++k)
        value |= static_cast<uint64_t>(bytes[k]) << (8 * k);
    return value;
}

// Pads to two digits for each byte, so 0x1F in two bytes reads "0x001F". The width is only a
// minimum, and a larger value keeps all its digits.
std::string Hex_Number(uint64_t value, size_t bytes) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(2 * std::max<size_t>(bytes, 1)),
                  static_cast<unsigned long long>(value));
    return text;
}

std::string Hex_Bytes(const std::vector<uint8_t>& bytes, size_t most = SIZE_MAX) {
    std::string text;
    char pair[4];
    for (size_t k = 0; k < bytes.size() && k < most; ++k) {
        std::snprintf(pair, sizeof pair, k == 0 ? "%02X" : " %02X", unsigned(bytes[k]));
        text += pair;
    }
    // The dots appear only when bytes were really left out; a vector of exactly `most` bytes is
    // shown whole.
    if (bytes.size() > most) text += " ...";
    return text;
}

// The kind and size a value is read by: its type's, or a number of the
// length that came when the type is not known.
struct Reading {
    Value_Kind Kind;
    size_t Size;
};
// The length received decides together with the type. An INTEGER16 that came in four bytes is read
// as a signed number of four, a REAL32 in two bytes as an unsigned one, and a number with no bytes
// or more than eight as octets. Strings and octet types keep their kind at whatever length.
Reading Reading_Of(uint16_t data_type, size_t length) {
    const Data_Type_Info* type = Data_Type_Of(data_type);
    const bool number_length = length >= 1 && length <= 8;
    if (type == nullptr) return {number_length ? Value_Kind::Unsigned : Value_Kind::Octets, length};
    const bool is_number = type->Kind == Value_Kind::Unsigned || type->Kind == Value_Kind::Signed ||
                           type->Kind == Value_Kind::Real;
    if (!is_number || length == type->Size) return {type->Kind, length};
    // A number of another length than its type's: the bytes that came, as
    // an integer.
    if (!number_length) return {Value_Kind::Octets, length};
    return {type->Kind == Value_Kind::Real ? Value_Kind::Unsigned : type->Kind, length};
}

// Flipping the sign bit and subtracting it again extends the sign without a branch: 0xFE in one
// byte becomes 0x7E, less 0x80 gives -2. `bytes` must be at least 1, which Reading_Of ensures for
// numbers; eight bytes need no extension.
int64_t Sign_Extended(uint64_t value, size_t bytes) {
    if (bytes >= 8) return static_cast<int64_t>(value);
    const uint64_t sign = uint64_t(1) << (8 * bytes - 1);
    return static_cast<int64_t>((value ^ sign) - sign);
}

double Real_Of(uint64_t bits, size_t size) {
    if (size == 4) {
        float value;
        const auto raw = static_cast<uint32_t>(bits);
        // Copying the bits is the defined way to reinterpret them; a pointer cast would break the
        // aliasing rules.
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// to_chars writes the shortest text that reads back as the same value. A four-byte value is
// narrowed to float first, so 0.1 prints as "0.1" and not with the extra digits of its double
// form.
std::string Shortest(double value, size_t size) {
    char text[32];
    const auto end = size == 4 ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                               : std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string Visible_Text(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        // The backslash is escaped as well, as \x5C, so that a real one cannot be mistaken for the
        // start of an escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(byte));
            text += escape;
        }
    }
    return text;
}

// Callers that need no reason pass null.
bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
}

// Checks the typed number against the range of the type, then writes it low byte first. The
// magnitude and sign stay apart until the range is known to hold, so the full 64-bit ranges need
// no wider type.
std::optional<std::vector<uint8_t>> Integer_Bytes(const Data_Type_Info& type, std::string_view text,
                                                  std::string* why) {
    const std::optional<Typed_Integer> number = Integer_Text(text);
    if (!number) {
        Fail(why, "not a number");
        return std::nullopt;
    }
    const unsigned bits = 8u * type.Size;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for eight-byte types.
    const uint64_t all = bits >= 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1;
    const uint64_t magnitude = number->Magnitude;
    // "-0" counts as plain zero, so unsigned types accept it.
    const bool negative = number->Negative && magnitude != 0;
    uint64_t raw = magnitude;
    bool fits = false;
    std::string range;
    if (type.Code == Data_Type::Boolean) {
        range = "0 or 1";
        fits = !negative && magnitude <= 1;
    } else if (type.Kind == Value_Kind::Signed && !number->Hexadecimal) {
        // For INTEGER8 `all` is 255 and `high` 127, which gives -128 to 127. The lower limit is
        // one further from zero, so a negative magnitude may reach high + 1.
        const uint64_t high = all >> 1;
        range = "-" + std::to_string(high + 1) + " to " + std::to_string(high);
        fits = negative ? magnitude <= high + 1 : magnitude <= high;
        // Two's complement cut to the width of the type: -2 as INTEGER8 becomes 0xFE.
        if (negative) raw = (~magnitude + 1) & all;
    } else { // an unsigned number, or the bits of a signed one in hexadecimal
        // Hexadecimal input for a signed type gives its bit pattern, so "$FF" is accepted for
        // INTEGER8 and means -1. A minus sign with a nonzero hexadecimal number is refused.
        range = number->Hexadecimal ? "0x0 to " + Hex_Number(all, type.Size)
                                    : "0 to " + std::to_string(all);
        fits = !negative && magnitude <= all;
    }
    if (!fits) {
        Fail(why, "out of range " + range);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(type.Size);
    for (size_t k = 0; k < type.Size; ++k)
        bytes[k] = static_cast<uint8_t>(raw >> (8 * k));
    return bytes;
}

std::optional<std::vector<uint8_t>> Real_Bytes(const Data_Type_Info& type, std::string_view text,
                                               std::string* why) {
    text = Trim(text);
    uint64_t bits = 0;
    bool finite = false;
    const char* end = text.data() + text.size();
    std::from_chars_result result{};
    if (type.Size == 4) {
        float value = 0;
        result = std::from_chars(text.data(), end, value);
        uint32_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        bits = raw;
        // from_chars also accepts "inf" and "nan". For both, value - value is NaN, which does not
        // equal 0, so they are refused below.
        finite = value - value == 0;
    } else {
        double value = 0;
        result = std::from_chars(text.data(), end, value);
        std::memcpy(&bits, &value, sizeof bits);
        finite = value - value == 0;
    }
    // The pointer test refuses text left over after the number, such as the unit in "1.5V".
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !finite) {
        Fail(why, "not a finite decimal number");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(type.Size);
    for (size_t k = 0; k < type.Size; ++k)
        bytes[k] = static_cast<uint8_t>(bits >> (8 * k));
    return bytes;
}

// The text is taken as it is, blanks included, and empty text gives an empty value without an
// error.
std::optional<std::vector<uint8_t>> String_Bytes(std::string_view text, std::string* why) {
    if (text.size() > Max_Typed_Bytes) {
        Fail(why, "longer than " + std::to_string(Max_Typed_Bytes) + " characters");
        return std::nullopt;
    }
    for (char c : text) {
        // Where char is signed, bytes above 0x7F are negative and fall under the first test; where
        // it is unsigned, the second one catches them.
        if (c < 0x20 || c > 0x7E) {
            Fail(why, "not printable ASCII");
            return std::nullopt;
        }
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Blanks may stand between pairs but not inside one: "12 AB" and "12AB" give the same two bytes,
// while "1 2" is refused.
std::optional<std::vector<uint8_t>> Octet_Bytes(const Data_Type_Info& type, std::string_view text,
                                                std::string* why) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        const int high = Hex_Digit(text[i]);
        const int low = i + 1 < text.size() ? Hex_Digit(text[i + 1]) : -1;
        if (high < 0 || low < 0) {
            Fail(why, "not hexadecimal byte pairs");
            return std::nullopt;
        }
        // Tested before the byte is added, so exactly Max_Typed_Bytes bytes are still accepted.
        if (bytes.size() == Max_Typed_Bytes) {
            Fail(why, "more than " + std::to_string(Max_Typed_Bytes) + " bytes");
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        i += 2;
    }
    // Types of fixed length need all their bytes: TIME_OF_DAY takes exactly six.
    if (type.Size != 0 && bytes.size() != type.Size) {
        Fail(why, "not " + std::to_string(type.Size) + " bytes");
        return std::nullopt;
    }
    return bytes;
}

// --- the EDS text -------------------------------------------------------------------

// The keys of an object section this reader takes.
struct Section_Keys {
    // An empty optional means the key was absent, which differs from a key with an empty value.
    // The first-key rule and the default object type depend on that difference.
    std::optional<std::string> Name, Object_Type, Data_Type, Access, Default, Sub_Number;
};
using Key_Field = std::optional<std::string> Section_Keys::*;
constexpr std::pair<const char*, Key_Field> Eds_Keys[] = {
    {"ParameterName", &Section_Keys::Name},   {"ObjectType", &Section_Keys::Object_Type},
    {"DataType", &Section_Keys::Data_Type},   {"AccessType", &Section_Keys::Access},
    {"DefaultValue", &Section_Keys::Default}, {"SubNumber", &Section_Keys::Sub_Number},
};

// [1018] is the object 0x1018 (sub-index -1), [1018sub1] its entry 1.
std::optional<std::pair<uint16_t, int>> Object_Section(std::string_view name) {
    size_t digits = 0;
    while (digits < name.size() && Hex_Digit(name[digits]) >= 0)
        ++digits;
    // At most four digits fit an index, so the dereference below cannot fail. Other section names
    // can also begin with hexadecimal letters: [DeviceInfo] passes here with "De" and is refused
    // by the checks on the rest.
    if (digits == 0 || digits > 4) return std::nullopt;
    const auto index = static_cast<uint16_t>(*Digits(name.substr(0, digits), 16));
    if (digits == name.size()) return std::pair<uint16_t, int>{index, -1};
    const std::string_view rest = name.substr(digits);
    // One or two digits after "sub" keep the sub-index within 0 to 0xFF. They are hexadecimal, so
    // [1018subA] is entry 10.
    if (rest.size() < 4 || rest.size() > 5 || !Same_Words(rest.substr(0, 3), "sub"))
        return std::nullopt;
    const auto sub = Digits(rest.substr(3), 16);
    if (!sub) return std::nullopt;
    return std::pair<uint16_t, int>{index, static_cast<int>(*sub)};
}

// "$NODEID+0x80" and the like as the number they give for `node`; any other
// text as it is.
std::string Node_Default(std::string_view text, uint8_t node) {
    const std::string_view Mark = "$NODEID";
    bool has_node = false;
    uint64_t sum = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const size_t plus = rest.find('+');
        const std::string_view term = Trim(rest.substr(0, plus));
        rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
        if (Same_Words(term, Mark)) {
            has_node = true;
            sum += node;
        } else if (const auto number = Eds_Number(term); number && *number <= UINT32_MAX) {
            sum += *number;
        } else {
            return std::string(text);
        }
    }
    // A sum without the mark keeps its own spelling, so a decimal default is not turned into
    // hexadecimal.
    if (!has_node) return std::string(text);
    return Hex_Number(sum, sum > 0xFFFF ? 4 : sum > 0xFF ? 2 : 1);
}

Od_Entry Entry_Of(uint16_t index, uint8_t sub, uint8_t object_type, const std::string& object_name,
                  const Section_Keys& keys, uint8_t node, const Eds_Limits& limits) {
    Od_Entry entry;
    entry.Index = index;
    entry.Sub_Index = sub;
    entry.Object_Type = object_type;
    entry.Object_Name = object_name;
    entry.Name = keys.Name.value_or("").substr(0, limits.Max_Name);
    const auto type = Eds_Number(keys.Data_Type.value_or(""));
    // A missing, unreadable or too large type becomes 0, which the table does not hold. Values of
    // such an entry are then read by their length, and Parse_Value refuses to write them.
    entry.Data_Type = type && *type <= 0xFFFF ? static_cast<uint16_t>(*type) : 0;
    // An entry that does not say how it may be reached is only read.
    entry.Access_Type = Access::Read_Only;
    for (size_t a = 0; a < std::size(Access_Names); ++a) {
        if (Same_Words(Trim(keys.Access.value_or("")), Access_Names[a]))
            entry.Access_Type = static_cast<Access>(a);
    }
    // The temporary string from value_or lives until the end of the statement, so the view Trim
    // cuts from it stays valid throughout Node_Default.
    entry.Default = Node_Default(Trim(keys.Default.value_or("")), node).substr(0, limits.Max_Name);
    return entry;
}

} // namespace

// The pointer leads into the constant table and stays valid for the whole run; an unknown code
// gives null.
const Data_Type_Info* Data_Type_Of(uint16_t code) {
    for (const Data_Type_Info& type : Data_Types) {
        if (type.Code == code) return &type;
    }
    return nullptr;
}

const Data_Type_Info* Data_Type_Named(std::string_view name) {
    for (const Data_Type_Info& type : Data_Types) {
        if (Same_Words(name, type.Name)) return &type;
    }
    return nullptr;
}

// Numbers fill Decimal and Hexadecimal, strings and octets fill Text instead. The INTEGER16 bytes
// FE FF give "-2" and "0xFFFE".
Value_Texts Format_Value(uint16_t data_type, const std::vector<uint8_t>& bytes) {
    const Reading reading = Reading_Of(data_type, bytes.size());
    Value_Texts texts;
    const uint64_t raw = Little_Endian(bytes, reading.Size);
    switch (reading.Kind) {
    case Value_Kind::Unsigned:
        texts.Decimal = std::to_string(raw);
        texts.Hexadecimal = Hex_Number(raw, reading.Size);
        break;
    case Value_Kind::Signed:
        texts.Decimal = std::to_string(Sign_Extended(raw, reading.Size));
        texts.Hexadecimal = Hex_Number(raw, reading.Size);
        break;
    case Value_Kind::Real:
        texts.Decimal = Shortest(Real_Of(raw, reading.Size), reading.Size);
        texts.Hexadecimal = Hex_Number(raw, reading.Size);
        break;
    case Value_Kind::Visible_String:
        texts.Text = Visible_Text(bytes);
        break;
    case Value_Kind::Octets:
        texts.Text = Hex_Bytes(bytes);
        break;
    }
    return texts;
}

std::string Value_Summary(uint16_t data_type, const std::vector<uint8_t>& bytes) {
    constexpr size_t Most_Bytes = 32;
    const Reading reading = Reading_Of(data_type, bytes.size());
    // Octets are cut here before any text is built, because Format_Value would write out all the
    // bytes. Other kinds go through it: the UNSIGNED16 bytes 34 12 give "4660 (0x1234)".
    if (reading.Kind == Value_Kind::Octets) return Hex_Bytes(bytes, Most_Bytes);
    const Value_Texts texts = Format_Value(data_type, bytes);
    if (reading.Kind == Value_Kind::Visible_String) return "\"" + texts.Text + "\"";
    if (reading.Kind == Value_Kind::Real) return texts.Decimal;
    return texts.Decimal + " (" + texts.Hexadecimal + ")";
}

// A double holds integers exactly only up to 2^53, so larger 64-bit values come back rounded.
// Strings and octets have no number.
std::optional<double> Value_Number(uint16_t data_type, const std::vector<uint8_t>& bytes) {
    const Reading reading = Reading_Of(data_type, bytes.size());
    const uint64_t raw = Little_Endian(bytes, reading.Size);
    switch (reading.Kind) {
    case Value_Kind::Unsigned:
        return static_cast<double>(raw);
    case Value_Kind::Signed:
        return static_cast<double>(Sign_Extended(raw, reading.Size));
    case Value_Kind::Real:
        return Real_Of(raw, reading.Size);
    case Value_Kind::Visible_String:
    case Value_Kind::Octets:
        break;
    }
    return std::nullopt;
}

// Goes by the declared type alone, so an unknown type is an error here although Format_Value can
// still show its bytes. On failure the result is nullopt and `why`, if given, holds the reason.
std::optional<std::vector<uint8_t>> Parse_Value(uint16_t data_type, std::string_view text,
                                                std::string* why) {
    const Data_Type_Info* type = Data_Type_Of(data_type);
    if (type == nullptr) {
        Fail(why, "no data type to write it as");
        return std::nullopt;
    }
    switch (type->Kind) {
    case Value_Kind::Unsigned:
    case Value_Kind::Signed:
        return Integer_Bytes(*type, text, why);
    case Value_Kind::Real:
        return Real_Bytes(*type, text, why);
    case Value_Kind::Visible_String:
        return String_Bytes(text, why);
    case Value_Kind::Octets:
        break;
    }
    return Octet_Bytes(*type, text, why);
}

const char* Access_Name(Access access) {
    return Access_Names[static_cast<size_t>(access)];
}

bool Readable(Access access) {
    return access != Access::Write_Only;
}

bool Writable(Access access) {
    return access != Access::Const && access != Access::Read_Only;
}

Dictionary::Dictionary(std::vector<Od_Entry> entries) : entries_(std::move(entries)) {
    const auto key = [](const Od_Entry& e) { return e.Index << 8 | e.Sub_Index; };
    // The sort is stable and unique keeps the first of equal keys, so of two entries with the same
    // index and sub-index the one given first stays. Find needs this order for its binary search.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const Od_Entry& a, const Od_Entry& b) { return key(a) < key(b); });
    entries_.erase(
        std::unique(entries_.begin(), entries_.end(),
                    [&](const Od_Entry& a, const Od_Entry& b) { return key(a) == key(b); }),
        entries_.end());
}

// lower_bound stops at the first entry not below the key, which may be a different one, hence the
// comparison afterwards. The pointer belongs to this dictionary and must not outlive its entries.
const Od_Entry* Dictionary::Find(uint16_t index, uint8_t sub_index) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair(index, sub_index),
                                     [](const Od_Entry& e, const std::pair<uint16_t, uint8_t>& k) {
                                         return std::pair(e.Index, e.Sub_Index) < k;
                                     });
    if (it == entries_.end() || it->Index != index || it->Sub_Index != sub_index) return nullptr;
    return &*it;
}

std::vector<const Od_Entry*> Dictionary::Find_Name(std::string_view name) const {
    std::vector<const Od_Entry*> found;
    for (const Od_Entry& entry : entries_) {
        // The other form is object name, dot, entry name. Comparing the lengths first keeps the
        // index and both substr calls within `name`, and it finds the right dot even when a name
        // contains dots itself.
        const bool dotted =
            name.size() == entry.Object_Name.size() + 1 + entry.Name.size() &&
            name[entry.Object_Name.size()] == '.' &&
            Same_Words(name.substr(0, entry.Object_Name.size()), entry.Object_Name) &&
            Same_Words(name.substr(entry.Object_Name.size() + 1), entry.Name);
        if (Same_Words(name, entry.Name) || dotted) found.push_back(&entry);
    }
    return found;
}

// Works in two passes, because the sections of an EDS may come in any order: the first collects
// keys by section, the second walks the sorted map and makes the entries. Lines and sections it
// does not recognise are skipped; too many entries throw an Error.
Dictionary Read_EDS_Dictionary(std::string_view text, uint8_t node, const Eds_Limits& limits) {
    // Object sections by index and sub-index (-1: the object itself).
    std::map<std::pair<uint16_t, int>, Section_Keys> sections;
    Section_Keys* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (raw.size() > limits.Max_Line) continue;
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Cleared first, so that the keys of an unknown or repeated section are dropped and do
            // not land in the object before it.
            current = nullptr;
            const size_t close = line.find(']');
            if (close == std::string_view::npos) continue;
            const auto object = Object_Section(Trim(line.substr(1, close - 1)));
            if (!object) continue;
            const auto [it, added] = sections.try_emplace(*object);
            if (!added) continue; // the first section of a name wins
            // An object with sub-entries has a section that yields no entry itself, so up to two
            // sections per entry are let through. This bounds the map while reading; `add` checks
            // the exact number.
            if (sections.size() > 2 * limits.Max_Entries)
                throw Error("The EDS holds more than " + std::to_string(limits.Max_Entries) +
                            " entries.");
            // Later insertions do not move the elements of a std::map, so the pointer stays valid.
            current = &it->second;
            continue;
        }
        const size_t equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, equals));
        for (const auto& [name, field] : Eds_Keys) {
            // The first occurrence of a key wins. The line is split at its first equals sign, so a
            // value may contain more of them.
            if (Same_Words(key, name) && !(current->*field))
                current->*field = std::string(Trim(line.substr(equals + 1)));
        }
    }
    std::vector<Od_Entry> entries;
    const auto add = [&](Od_Entry entry) {
        if (entries.size() == limits.Max_Entries)
            throw Error("The EDS holds more than " + std::to_string(limits.Max_Entries) +
                        " entries.");
        entries.push_back(std::move(entry));
    };
    // Sub-index -1 sorts just ahead of 0, so the section of an object comes directly before those
    // of its entries.
    for (auto it = sections.begin(); it != sections.end();) {
        const auto [index, sub] = it->first;
        if (sub != -1) { // an entry without its object's section
            ++it;
            continue;
        }
        const Section_Keys& object = it->second;
        // A missing ObjectType counts as 7, a single value. One that cannot be read gives 0, and
        // the object yields no entries; its sub-sections are then passed over by the test above.
        const auto type = Eds_Number(object.Object_Type.value_or("7")).value_or(0);
        const std::string name = object.Name.value_or("").substr(0, limits.Max_Name);
        ++it;
        if (type == 0x7 || type == 0x2) {
            add(Entry_Of(index, 0, 0x7, name, object, node, limits));
        } else if (type == 0x8 || type == 0x9) {
            // Advances the outer iterator through the sub-sections of this object, so the outer
            // loop goes on at the next index.
            for (; it != sections.end() && it->first.first == index; ++it) {
                if (it->first.second <= 0xFF)
                    add(Entry_Of(index, static_cast<uint8_t>(it->first.second),
                                 static_cast<uint8_t>(type), name, it->second, node, limits));
            }
        }
    }
    return Dictionary(std::move(entries));
}

Dictionary Read_EDS_File(const std::filesystem::path& path, uint8_t node,
                         const Eds_Limits& limits) {
    // The file size is limited separately from the line and entry limits applied to its text.
    return Read_EDS_Dictionary(Read_File(path, limits.Max_Bytes), node, limits);
}

// Building the EDS text and reading it back puts a configuration under the same rules as a file,
// including defaults resolved for `node`.
Dictionary Configuration_Dictionary(const ConfigurationFiles& files, uint8_t node) {
    return Read_EDS_Dictionary(Build_EDS_Text(Gather_EDS_Data(files), EDS_Time{}), node);
}

// Takes the same path with default-constructed data in place of a configuration's files.
Dictionary Communication_Dictionary(uint8_t node) {
    return Read_EDS_Dictionary(Build_EDS_Text(EDS_Data{}, EDS_Time{}), node);
}

} // namespace lumarsel::monitor
