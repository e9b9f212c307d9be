#pragma once

// The converter's data array, which the DALI side fills on a real device,
// and who wants to know when a byte of it changes: transmit PDOs and write
// requests of the SDO client tables that go on change.

#include "NodeImages.h"
#include "Schedule.h"
#include "canopen_maps/MapTables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumarsel::node {

class Data_Array {
public:
    static constexpr size_t Size = Byte_Position_Limit;

    uint8_t operator[](size_t position) const { return bytes_[position]; }
    // Sets a byte; a change marks the items that watch it.
    void Set(size_t position, uint8_t value) {
        if (bytes_[position] == value) return;
        bytes_[position] = value;
        for (const Watcher& watcher : watchers_[position])
            watcher.Set->Mark(watcher.Item);
    }
    void Clear();

    // A record's first `count` bytes: the byte of each position, 0 where
    // the record's slot gives none.
    void Gather(const Byte_Positions& positions, size_t count, uint8_t* bytes) const;
    std::vector<uint8_t> Gather(const Byte_Positions& positions, size_t count) const;
    // Sets the bytes where the record's slots give positions.
    void Scatter(const Byte_Positions& positions, const uint8_t* bytes, size_t count);

    // `item` of `marks` is marked whenever one of the record's first `count`
    // bytes changes.
    void Watch(const Byte_Positions& positions, size_t count, Marks& marks, size_t item);

private:
    struct Watcher {
        Marks* Set;
        size_t Item;
    };
    std::array<uint8_t, Size> bytes_{};
    std::array<std::vector<Watcher>, Size> watchers_;
};

} // namespace lumarsel::node
