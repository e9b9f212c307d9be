#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumarsel {

// Numbers are kept as the text the user typed; every reader converts them with
// this one rule so that a value the editors accept means the same to the
// image compiler: leading blanks, an optional sign, then decimal digits or one
// to eight hex digits after "$", "x", "X", "0x" or "0X", and nothing after.
// Eight hex digits are a 32-bit two's-complement value (0xFFFFFFFF is -1).
std::optional<int32_t> Parse_Int32(std::string_view text);

// The same rule with a 64-bit result: decimal values in the signed 64-bit
// range, hexadecimal values of up to sixteen digits.
std::optional<int64_t> Parse_Int64(std::string_view text);

// The same for a NUL-terminated text (a cell of a loaded file): a plain
// decimal number of up to nine digits, which most cells hold, is read without
// measuring the text first.
std::optional<int32_t> Parse_Int32(const char* text);
std::optional<int64_t> Parse_Int64(const char* text);

// Parse_Int32 with -1 for a text that does not parse: the editors' checks use
// it so that every range check rejects such a text.
int32_t Int_Or_Minus_One(std::string_view text);

} // namespace lumarsel
