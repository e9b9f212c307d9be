/*
 * Drives the node's state and the two timers that hang on it. Commands, start-up and the network
 * start change the state through Enter, which tells the other services when the node becomes
 * operational. Process sends what has fallen due by the context's `Now`, which must be set before
 * it is called.
 */
#include "Nmt.h"

namespace lumarsel::node {

using namespace canopen;
using std::chrono::milliseconds;

Nmt::Nmt(Node_Context& node, Node_Dictionary& dictionary, const Node_Images& images,
         Services& services)
    : node_(node), dictionary_(dictionary), images_(images), services_(services) {
    dictionary.Bind(0x1017, 0, *this, 0);
    node.Taken.Take(NMT_Id, false);
}

void Nmt::Reset(bool application) {
    // The services are reset first, so that they are ready if Enter makes the node operational
    // below.
    services_.Reset_Services(application);
    producer_time_ = static_cast<uint16_t>(dictionary_.Default(0x1017, 0));
    node_.State = NMT_State::Boot_Up;
    node_.Send(Heartbeat_Frame(node_.Node_Id, NMT_State::Boot_Up));
    node_.State = NMT_State::Pre_Operational;
    Restart_Heartbeat();
    if (images_.Operational_At_Start) Enter(NMT_State::Operational);
    // The network is started at power-on and after reset node, not after
    // reset communication.
    if (application && images_.Network_Start)
        network_start_ = node_.Now + milliseconds(images_.Network_Start_Delay);
}

void Nmt::Enter(NMT_State next) {
    // Starting a node that is already operational does nothing, so Entered_Operational runs once
    // for each change.
    if (node_.State == next) return;
    node_.State = next;
    if (next == NMT_State::Operational) services_.Entered_Operational();
}

void Nmt::Command(const NMT_Request& request) {
    if (request.Node != 0 && request.Node != node_.Node_Id) return;
    switch (request.Command) {
    case NMT_Command::Start:
        return Enter(NMT_State::Operational);
    case NMT_Command::Stop:
        return Enter(NMT_State::Stopped);
    case NMT_Command::Enter_Pre_Operational:
        return Enter(NMT_State::Pre_Operational);
    case NMT_Command::Reset_Node:
        return Reset(true);
    case NMT_Command::Reset_Communication:
        return Reset(false);
    }
}

void Nmt::Restart_Heartbeat() {
    next_heartbeat_ = producer_time_ ? std::optional<Time>(node_.Now + milliseconds(producer_time_))
                                     : std::nullopt;
}

void Nmt::Process() {
    if (next_heartbeat_ && node_.Now >= *next_heartbeat_) {
        node_.Send(Heartbeat_Frame(node_.Node_Id, node_.State));
        // The next beat counts from now, not from when this one was due. With 1000 ms, a beat due
        // at 5000 but sent at 5300 is followed at 6300, with no burst to catch up.
        next_heartbeat_ = node_.Now + milliseconds(producer_time_);
    }
    if (network_start_ && node_.Now >= *network_start_) {
        // Cleared so that the start command goes once for each delay set.
        network_start_.reset();
        node_.Send(NMT_Frame(NMT_Command::Start, 0));
        Enter(NMT_State::Operational); // a node does not hear its own frames
    }
}

void Nmt::Set(uint32_t, uint32_t value) {
    producer_time_ = static_cast<uint16_t>(value);
    Restart_Heartbeat();
}

} // namespace lumarsel::node
