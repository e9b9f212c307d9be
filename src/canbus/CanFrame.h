#pragma once

#include <array>
#include <cstdint>

namespace lumarsel::canbus {

// One classic CAN frame: a data frame, or a remote frame that asks for one.
struct Can_Frame {
    uint32_t Id = 0;       // 11 bits, or 29 when Extended
    bool Extended = false; // written with eight hex digits on the wire
    uint8_t Length = 0;    // 0 to 8; a remote frame's length is the one it asks for
    std::array<uint8_t, 8> Data{};
    bool Remote = false; // a remote frame: no data, whatever Data holds

    bool operator==(const Can_Frame& other) const {
        return Id == other.Id && Extended == other.Extended && Length == other.Length &&
               Remote == other.Remote && (Remote || Data == other.Data);
    }
};

} // namespace lumarsel::canbus
