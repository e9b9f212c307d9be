#include "IntegerText.h"

#include <limits>

namespace lumarsel {
namespace {

int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Most numbers in the files are a few plain decimal digits, and up to nine of
// them always fit: they need none of the checks of the full rule.
std::optional<int64_t> Plain_Decimal(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Parses with a result of `bits` (32 or 64) bits; hex takes up to bits/4
// digits as a two's-complement value, decimal must fit the signed range.
std::optional<int64_t> Parse_Integer(std::string_view text, int bits) {
    if (const auto plain = Plain_Decimal(text)) return plain;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view rest = text.substr(i);
    size_t prefix = 0;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        prefix = 1;
    } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        prefix = 2;
    }
    if (prefix > 0) {
        std::string_view digits = rest.substr(prefix);
        const size_t max_digits = static_cast<size_t>(bits / 4);
        if (digits.empty() || digits.size() > max_digits) return std::nullopt;
        uint64_t value = 0;
        for (char c : digits) {
            int d = Hex_Digit(c);
            if (d < 0) return std::nullopt;
            value = (value << 4) | static_cast<uint64_t>(d);
        }
        int64_t signed_value =
            bits == 32 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value)))
                       : static_cast<int64_t>(value);
        if (negative) {
            signed_value = static_cast<int64_t>(0 - static_cast<uint64_t>(signed_value));
            if (bits == 32) signed_value = static_cast<int32_t>(signed_value);
        }
        return signed_value;
    }
    if (rest.empty()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    const int64_t min =
        bits == 32 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int64_t>::min();
    const int64_t max =
        bits == 32 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        if (value < (min + d) / 10) return std::nullopt;
        value = value * 10 - d;
    }
    if (!negative) {
        if (value < -max) return std::nullopt;
        value = -value;
    }
    return value;
}

// Plain decimals of up to nine digits end at the NUL; any other text takes
// the whole rule.
std::optional<int64_t> Parse_Integer(const char* text, int bits) {
    int64_t value = 0;
    for (size_t n = 0; n <= 9; ++n) {
        const char c = text[n];
        if (c == '\0' && n > 0) return value;
        if (c < '0' || c > '9' || n == 9) break;
        value = value * 10 + (c - '0');
    }
    return Parse_Integer(std::string_view(text), bits);
}

} // namespace

std::optional<int32_t> Parse_Int32(const char* text) {
    const auto v = Parse_Integer(text, 32);
    if (!v) return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<int64_t> Parse_Int64(const char* text) {
    return Parse_Integer(text, 64);
}

std::optional<int32_t> Parse_Int32(std::string_view text) {
    auto v = Parse_Integer(text, 32);
    if (!v) return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<int64_t> Parse_Int64(std::string_view text) {
    return Parse_Integer(text, 64);
}

int32_t Int_Or_Minus_One(std::string_view text) {
    return Parse_Int32(text).value_or(-1);
}

} // namespace lumarsel
