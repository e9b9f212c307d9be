/*
 * Pins the rule by which text becomes an integer, for 32 and 64 bits, with tables of texts and
 * expected results. One 32-bit table feeds three tests, the plain parse, the measured form and the
 * fall-back to -1, so a row added there is checked in all of them. An empty optional means that
 * the text was refused, which keeps a refusal apart from a parsed 0.
 */
#include "common/IntegerText.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumarsel {
namespace {

struct Case32 {
    const char* Text;
    std::optional<int32_t> Expected;
};

// Leading zeros do not mean octal: "010" is 10. Hex digits give the bit pattern, so $80000000 is
// the lowest int and $FFFFFFFF is -1, while decimal 2147483648 is refused. Hex also limits the
// digit count: 0x000000001 has nine digits and is refused although its value is 1, whereas decimal
// takes "0000000001". The sign stands before the prefix, never after it.
const Case32 Cases32[] = {
    // Decimal, signs and leading blanks.
    {"0", 0},
    {"255", 255},
    {"010", 10},
    {"+7", 7},
    {"-1", -1},
    {"-0", 0},
    {"   42", 42},
    {"  -42", -42},
    {"999999999", 999999999},
    {"1234567890", 1234567890},
    {"0000000001", 1},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    // Hexadecimal after each prefix, digits in either case.
    {"$FF", 255},
    {"xff", 255},
    {"Xff", 255},
    {"0x1A", 26},
    {"0XaB", 171},
    {"-$10", -16},
    {" +0x10", 16},
    {"$7FFFFFFF", 2147483647},
    {"$80000000", INT32_MIN},
    {"$FFFFFFFF", -1},
    {"0x00000001", 1},
    // Texts that do not parse.
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"12 ", std::nullopt},
    {"1a", std::nullopt},
    {"- 1", std::nullopt},
    {"+-1", std::nullopt},
    {"\t1", std::nullopt},
    {"1.0", std::nullopt},
    {"1e3", std::nullopt},
    {"true", std::nullopt},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"$100000000", std::nullopt},
    {"0x000000001", std::nullopt},
    {"$FG", std::nullopt},
    {"00x1", std::nullopt},
    {"0x 1", std::nullopt},
    {"$-1", std::nullopt},
};

TEST(IntegerText, Parse_Int32_Follows_The_Rule) {
    for (const Case32& c : Cases32) {
        EXPECT_EQ(Parse_Int32(c.Text), c.Expected) << "text \"" << c.Text << "\"";
    }
}

// Cells of a loaded file are read through the NUL-terminated form, typed
// texts through the measured one: both follow the one rule.
TEST(IntegerText, Measured_And_Terminated_Texts_Parse_Alike) {
    for (const Case32& c : Cases32) {
        EXPECT_EQ(Parse_Int32(std::string_view(c.Text)), c.Expected) << "text \"" << c.Text << "\"";
        // The two 64-bit forms are compared with each other, not with Expected, because the ranges
        // differ: "2147483648" is refused in 32 bits but valid in 64.
        EXPECT_EQ(Parse_Int64(c.Text), Parse_Int64(std::string_view(c.Text)))
            << "text \"" << c.Text << "\"";
    }
}

// A result of -1 is ambiguous: "-1", "$FFFFFFFF" and a refused text all give it. Code that must
// tell them apart needs Parse_Int32.
TEST(IntegerText, Int_Or_Minus_One_Takes_Minus_One_For_Texts_That_Do_Not_Parse) {
    for (const Case32& c : Cases32) {
        EXPECT_EQ(Int_Or_Minus_One(c.Text), c.Expected.value_or(-1)) << "text \"" << c.Text << "\"";
    }
}

struct Case64 {
    const char* Text;
    std::optional<int64_t> Expected;
};

// The width decides the sign of a hex text: $FFFFFFFF is 4294967295 here but -1 in 32 bits, and
// only sixteen F digits give -1. A seventeenth digit is refused.
TEST(IntegerText, Parse_Int64_Widens_Both_Ranges) {
    const Case64 cases[] = {
        {"2147483648", 2147483648LL},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"$FFFFFFFF", 4294967295LL},
        {"0x123456789", 0x123456789LL},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$10000000000000000", std::nullopt},
        {" -x10", -16},
        {"12 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case64& c : cases) {
        EXPECT_EQ(Parse_Int64(c.Text), c.Expected) << "text \"" << c.Text << "\"";
    }
}

} // namespace
} // namespace lumarsel
