#pragma once

// SYNC (0x1005 COB-ID SYNC, 0x1006 communication cycle period): the node
// produces SYNC every period while 0x1005 asks it to (bit 30) and the period
// is not 0. It has no synchronous PDOs, so it consumes none.

#include "NodeContext.h"
#include "NodeDictionary.h"

#include <cstdint>
#include <optional>

namespace lumarsel::node {

class Sync : public Entry_Holder {
public:
    Sync(Node_Context& node, Node_Dictionary& dictionary);

    void Reset(); // the dictionary's defaults, and no SYNC
    void Process();

    uint32_t Value(uint32_t tag) const override;
    void Set(uint32_t tag, uint32_t value) override;

private:
    void Restart();

    Node_Context& node_;
    const Node_Dictionary& dictionary_;
    uint32_t cob_id_ = 0;
    uint32_t cycle_period_ = 0; // µs
    std::optional<Time> next_;
};

} // namespace lumarsel::node
