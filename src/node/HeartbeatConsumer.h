#pragma once

// The heartbeat consumer (0x1016): each entry watches one node's heartbeat,
// from the first one heard; one that does not come within its time is the
// emergency 0x8130 until it comes again, and error behaviour (0x1029
// sub-index 1) says what the node does then: 0 pre-operational (from
// operational), 1 nothing, 2 stopped.

#include "Emergency.h"
#include "Nmt.h"
#include "NodeContext.h"
#include "NodeDictionary.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lumarsel::node {

class Heartbeat_Consumer : public Entry_Holder {
public:
    Heartbeat_Consumer(Node_Context& node, Node_Dictionary& dictionary, Emergency& emergency,
                       Nmt& nmt);

    void Reset(); // the dictionary's defaults: nothing watched
    void Heard(const canopen::Heartbeat& beat);
    void Process();

    uint32_t Value(uint32_t tag) const override;
    void Set(uint32_t tag, uint32_t value) override;

private:
    struct Watch {
        uint32_t Entry = 0; // node in bits 16..23, time (ms) in 0..15
        std::optional<Time> Last;
        bool Lost = false;
        uint32_t Time_Ms() const { return Entry & 0xFFFF; }
        uint8_t Node() const { return static_cast<uint8_t>(Entry >> 16); }
    };
    void Set_Entry(Watch& watch, uint32_t entry);

    Node_Context& node_;
    const Node_Dictionary& dictionary_;
    Emergency& emergency_;
    Nmt& nmt_;
    std::vector<Watch> watches_;  // 0x1016 sub-index i + 1
    uint8_t error_behaviour_ = 0; // 0x1029 sub-index 1
};

} // namespace lumarsel::node
