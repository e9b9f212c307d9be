#include "Sync.h"

namespace lumarsel::node {

using namespace canopen;

namespace {

constexpr uint32_t SYNC_Generate = 1u << 30;
enum Tag : uint32_t { COB_ID, Cycle_Period };

} // namespace

Sync::Sync(Node_Context& node, Node_Dictionary& dictionary) : node_(node), dictionary_(dictionary) {
    dictionary.Bind(0x1005, 0, *this, COB_ID);
    dictionary.Bind(0x1006, 0, *this, Cycle_Period);
}

void Sync::Reset() {
    cob_id_ = dictionary_.Default(0x1005, 0);
    cycle_period_ = dictionary_.Default(0x1006, 0);
    next_.reset();
}

void Sync::Restart() {
    const bool produce = (cob_id_ & SYNC_Generate) != 0 && cycle_period_ > 0;
    next_ = produce ? std::optional<Time>(node_.Now + std::chrono::microseconds(cycle_period_))
                    : std::nullopt;
}

void Sync::Process() {
    if (!node_.Talks() || !next_ || node_.Now < *next_) return;
    const bool extended = (cob_id_ & COB_Extended) != 0;
    Can_Frame sync;
    sync.Id = cob_id_ & (extended ? COB_Extended_Mask : COB_Base_Mask);
    sync.Extended = extended;
    node_.Send(sync);
    next_ = node_.Now + std::chrono::microseconds(cycle_period_);
}

uint32_t Sync::Value(uint32_t tag) const {
    return tag == COB_ID ? cob_id_ : cycle_period_;
}

void Sync::Set(uint32_t tag, uint32_t value) {
    (tag == COB_ID ? cob_id_ : cycle_period_) = value;
    Restart();
}

} // namespace lumarsel::node
