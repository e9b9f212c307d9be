// Conv_Version: a version number of four digits, or -1.
#include "FuzzSupport.h"
#include "shell/VersionCheck.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int number = Conv_Version(fuzz::As_Text(data, size));
    FUZZ_REQUIRE(number == -1 || (number >= 0 && number <= 9999));
    return 0;
}
