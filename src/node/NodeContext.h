#pragma once

// What the services of one node share: who it is, the moment, its NMT
// state, the frames it sends, its data array and the identifiers it takes.

#include "DataArray.h"
#include "Identifiers.h"
#include "canopen/Canopen.h"

#include <cstdint>
#include <vector>

namespace lumarsel::node {

using canbus::Can_Frame;
using canopen::NMT_State;
using canopen::Time;

struct Node_Context {
    explicit Node_Context(uint8_t node_id) : Node_Id(node_id) {}

    const uint8_t Node_Id;
    Time Now{};
    NMT_State State = NMT_State::Boot_Up;
    std::vector<Can_Frame> Out; // sent by the services, in order
    Data_Array Data;
    Identifiers Taken;

    // Pre-operational and operational: SDO, emergencies; stopped: neither.
    bool Talks() const {
        return State == NMT_State::Pre_Operational || State == NMT_State::Operational;
    }
    bool Operational() const { return State == NMT_State::Operational; }
    void Send(const Can_Frame& frame) { Out.push_back(frame); }
};

} // namespace lumarsel::node
