// Parse_IP_Address: an address it takes reads back the same from its parts.
#include "FuzzSupport.h"
#include "common/IpAddress.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const IP_Address_Parts parsed = Parse_IP_Address(fuzz::As_Text(data, size));
    if (!parsed.ok) return 0;
    const std::string joined =
        parsed.parts[0] + "." + parsed.parts[1] + "." + parsed.parts[2] + "." + parsed.parts[3];
    const IP_Address_Parts again = Parse_IP_Address(joined);
    FUZZ_REQUIRE(again.ok && again.parts == parsed.parts);
    return 0;
}
