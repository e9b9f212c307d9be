#pragma once

#include <array>
#include <cstdint>

namespace lumarsel::canbus {

// One classic CAN data frame as the socketcand protocol carries it.
struct Can_Frame {
    uint32_t Id = 0;       // 11 bits, or 29 when Extended
    bool Extended = false; // written with eight hex digits on the wire
    uint8_t Length = 0;    // 0 to 8
    std::array<uint8_t, 8> Data{};

    bool operator==(const Can_Frame& other) const {
        return Id == other.Id && Extended == other.Extended && Length == other.Length &&
               Data == other.Data;
    }
};

} // namespace lumarsel::canbus
