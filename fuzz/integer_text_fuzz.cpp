// The cell-number rule: the 32-bit and 64-bit readings agree, and a value
// read back from its decimal text is the same value.
#include "FuzzSupport.h"
#include "common/IntegerText.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::As_Text(data, size);
    const auto narrow = Parse_Int32(text);
    const auto wide = Parse_Int64(text);
    FUZZ_REQUIRE(Int_Or_Minus_One(text) == narrow.value_or(-1));
    if (narrow) {
        // Eight hexadecimal digits are a two's-complement 32-bit value.
        FUZZ_REQUIRE(wide && static_cast<int32_t>(static_cast<uint32_t>(*wide)) == *narrow);
        FUZZ_REQUIRE(Parse_Int32(std::to_string(*narrow)) == narrow);
    }
    if (wide) FUZZ_REQUIRE(Parse_Int64(std::to_string(*wide)) == wide);
    return 0;
}
