/*
 * Watches other nodes by their heartbeats, one watch for each entry. Heard stamps the time of a
 * beat, Process compares it with the present and raises the emergency, and a later beat or a new
 * entry clears it. Set_Entry also keeps the node's taken identifiers in step with the entries.
 */
#include "HeartbeatConsumer.h"

namespace lumarsel::node {

using namespace canopen;
using std::chrono::milliseconds;

namespace {

constexpr uint16_t Consumers = 0x1016;
constexpr uint16_t Error_Behaviour = 0x1029;

} // namespace

Heartbeat_Consumer::Heartbeat_Consumer(Node_Context& node, Node_Dictionary& dictionary,
                                       Emergency& emergency, Nmt& nmt)
    : node_(node), dictionary_(dictionary), emergency_(emergency), nmt_(nmt),
      watches_(dictionary.Default(Consumers, 0)) {
    // Tags 0 to size - 1 are the watches; the tag equal to the size is the error behaviour.
    for (size_t i = 0; i < watches_.size(); ++i)
        dictionary.Bind(Consumers, static_cast<uint8_t>(i + 1), *this, static_cast<uint32_t>(i));
    dictionary.Bind(Error_Behaviour, 1, *this, static_cast<uint32_t>(watches_.size()));
}

void Heartbeat_Consumer::Set_Entry(Watch& watch, uint32_t entry) {
    // A node's heartbeat is taken while an entry with a time watches it.
    const auto watched = [](const Watch& w) { return w.Time_Ms() != 0 && Valid_Node_Id(w.Node()); };
    // The old identifier is released before the entry is overwritten, as it is worked out from
    // that entry. Entry 0x000501F4 watches node 5 for 500 ms; Last starts empty again, so the time
    // runs only from the next beat.
    if (watched(watch)) node_.Taken.Release(Heartbeat_Base + watch.Node(), false);
    watch = {};
    watch.Entry = entry;
    if (watched(watch)) node_.Taken.Take(Heartbeat_Base + watch.Node(), false);
}

void Heartbeat_Consumer::Reset() {
    for (size_t i = 0; i < watches_.size(); ++i)
        Set_Entry(watches_[i], dictionary_.Default(Consumers, static_cast<uint8_t>(i + 1)));
    error_behaviour_ = static_cast<uint8_t>(dictionary_.Default(Error_Behaviour, 1));
}

uint32_t Heartbeat_Consumer::Value(uint32_t tag) const {
    return tag < watches_.size() ? watches_[tag].Entry : error_behaviour_;
}

void Heartbeat_Consumer::Set(uint32_t tag, uint32_t value) {
    if (tag == watches_.size()) {
        error_behaviour_ = static_cast<uint8_t>(value);
        return;
    }
    Watch& watch = watches_[tag];
    // A lost heartbeat is over once its entry changes: the error names the
    // node the entry watched until now.
    if (watch.Lost) emergency_.Clear(EMCY_Code::Heartbeat_Lost, watch.Node());
    Set_Entry(watch, value);
}

void Heartbeat_Consumer::Heard(const Heartbeat& beat) {
    for (Watch& watch : watches_) {
        if (watch.Time_Ms() == 0 || watch.Node() != beat.Node) continue;
        watch.Last = node_.Now;
        if (watch.Lost) {
            watch.Lost = false;
            emergency_.Clear(EMCY_Code::Heartbeat_Lost, beat.Node);
        }
    }
}

void Heartbeat_Consumer::Process() {
    for (Watch& watch : watches_) {
        // The comparison is strict: with 500 ms and a beat at 1000, a beat is still in time at
        // 1500. Lost keeps the error from being handled again on later calls.
        if (watch.Time_Ms() == 0 || !watch.Last || watch.Lost ||
            node_.Now <= *watch.Last + milliseconds(watch.Time_Ms()))
            continue;
        watch.Lost = true;
        // The emergency goes before the state changes, because a stopped node would not send it.
        emergency_.Raise(EMCY_Code::Heartbeat_Lost, watch.Node());
        if (error_behaviour_ == 0 && node_.State == NMT_State::Operational)
            nmt_.Enter(NMT_State::Pre_Operational);
        else if (error_behaviour_ == 2)
            nmt_.Enter(NMT_State::Stopped);
    }
}

} // namespace lumarsel::node
