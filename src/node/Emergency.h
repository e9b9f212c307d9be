#pragma once

// Emergencies and the error register (0x1001). An error lasts until it is
// over: its emergency goes once, when it begins, with the error register
// that counts it; the error reset follows when no error remains. Only a node
// that talks sends them; 0x1001 counts the errors all along.

#include "NodeContext.h"
#include "NodeDictionary.h"

#include <cstdint>
#include <set>
#include <utility>

namespace lumarsel::node {

class Emergency : public Entry_Holder {
public:
    Emergency(Node_Context& node, Node_Dictionary& dictionary);

    // An error by its code and what it concerns (a PDO's number, a node).
    void Raise(uint16_t code, uint8_t which);
    void Clear(uint16_t code, uint8_t which);
    // Reset node and reset communication end every error without an emergency.
    void Reset() { errors_.clear(); }
    uint8_t Error_Register() const;

    uint32_t Value(uint32_t) const override { return Error_Register(); }
    void Set(uint32_t, uint32_t) override {} // 0x1001 is read-only

private:
    Node_Context& node_;
    std::set<std::pair<uint16_t, uint8_t>> errors_;
};

} // namespace lumarsel::node
