// A datagram from the network, whatever it holds: the decoder takes only
// whole, checked packets, and a packet it takes encodes back to the same bytes.
#include "FuzzSupport.h"
#include "update_protocol/Packet.h"

using namespace lumarsel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view datagram = fuzz::As_Text(data, size);
    if (const auto packet = update_protocol::Decode(datagram))
        FUZZ_REQUIRE(update_protocol::Encode(*packet) == datagram);
    return 0;
}
