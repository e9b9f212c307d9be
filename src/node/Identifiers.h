#pragma once

// The identifiers a node takes frames on, kept by the services as they
// change (a PDO's COB-ID, a heartbeat consumer, an SDO transfer under way):
// a frame on any other identifier is dropped before any work, with one
// look-up. On a bus of many nodes most frames are such frames.

#include "canbus/CanFrame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace lumarsel::node {

class Identifiers {
public:
    // Counted: two services (two PDOs) may take one identifier.
    void Take(uint32_t id, bool extended) {
        if (!extended) {
            ++standard_[id & 0x7FF];
            return;
        }
        extended_.insert(std::upper_bound(extended_.begin(), extended_.end(), id), id);
    }
    void Release(uint32_t id, bool extended) {
        if (!extended) {
            if (standard_[id & 0x7FF] > 0) --standard_[id & 0x7FF];
            return;
        }
        const auto found = std::lower_bound(extended_.begin(), extended_.end(), id);
        if (found != extended_.end() && *found == id) extended_.erase(found);
    }
    bool Takes(const canbus::Can_Frame& frame) const {
        if (!frame.Extended) return frame.Id <= 0x7FF && standard_[frame.Id] != 0;
        return !extended_.empty() &&
               std::binary_search(extended_.begin(), extended_.end(), frame.Id);
    }

private:
    std::array<uint16_t, 0x800> standard_{};
    std::vector<uint32_t> extended_; // sorted, repeated where taken twice
};

} // namespace lumarsel::node
