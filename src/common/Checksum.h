#pragma once

#include <cstdint>
#include <string_view>

namespace lumarsel {

// The CRC-32 of ISO-HDLC (zlib, PNG, Ethernet): reflected polynomial
// 0xEDB88320, start and final XOR 0xFFFFFFFF.
uint32_t Crc32(std::string_view bytes);

} // namespace lumarsel
