/*
 * Computes a CRC-32 from lookup tables built on the first call: whole eight-byte blocks use all
 * eight tables, leftover bytes only the first.
 */
#include "Checksum.h"

#include <array>

namespace lumarsel {
namespace {

// Eight tables, so that the CRC takes eight bytes a step: every update
// packet runs through it on both sides.
using Crc_Tables = std::array<std::array<uint32_t, 256>, 8>;

Crc_Tables Make_Crc_Tables() {
    Crc_Tables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    // Needs tables[0] complete, as any of its entries may be looked up; table k advances a byte's
    // remainder past k further zero bytes.
    for (uint32_t n = 0; n < 256; ++n)
        for (size_t k = 1; k < 8; ++k)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}

// Low byte first whatever the host's byte order; the caller ensures at + 4 stays within bytes.
uint32_t U32_At(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t n = 0; n < 4; ++n)
        value |= uint32_t(uint8_t(bytes[at + n])) << (8 * n);
    return value;
}

} // namespace

uint32_t Crc32(std::string_view bytes) {
    static const Crc_Tables t = Make_Crc_Tables();
    uint32_t crc = 0xFFFFFFFFu;
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        const uint32_t low = crc ^ U32_At(bytes, at);
        const uint32_t high = U32_At(bytes, at + 4);
        // The block's first byte has seven after it, hence t[7]; the last takes t[0].
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    // Thirteen bytes make one block and five single steps; empty input returns 0.
    for (; at < bytes.size(); ++at)
        crc = t[0][(crc ^ uint8_t(bytes[at])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace lumarsel
