/*
 * Follows the SDO transfers on a bus and keeps its latest frames in a ring. Append hands each
 * frame to the tracker first, which sorts it by identifier into a client's request or a server's
 * answer and returns a mark that is stored beside the frame. Transfer numbers run without gaps
 * through the tracker's deque, so a number less the front's number is a position there. The ring
 * holds only the low 31 bits of a transfer number, and Mark rebuilds the rest from the newest kept
 * transfer.
 */
#include "Trace.h"

#include "canopen/Canopen.h"
#include "canopen/Sdo.h"

#include <algorithm>

namespace lumarsel::monitor {
namespace {

using canopen::SDO_Kind;

// A kept frame names its transfer by the low bits of its number, with this
// bit set; the numbers kept at once span far less than the rest.
constexpr uint32_t Has_Transfer = 1u << 31;

// The base itself stands for no node: above 0x580, 0x585 is node 5 and 0x580 gives nothing. The
// result indexes the tracker's per-node arrays of 128.
std::optional<uint8_t> Node_Above(uint32_t id, uint32_t base) {
    if (id <= base || id > base + canopen::Max_Node_Id) return std::nullopt;
    return static_cast<uint8_t>(id - base);
}

void Keep(Sdo_Transfer& transfer, const uint8_t* data, size_t length) {
    transfer.Data_Seen = true;
    // Cannot wrap, as Data is held to Max_Kept: with 1020 bytes kept and 7 more coming, 4 fit and
    // Cut is set.
    const size_t room = Sdo_Transfer::Max_Kept - transfer.Data.size();
    if (length > room) transfer.Cut = true;
    transfer.Data.insert(transfer.Data.end(), data, data + std::min(length, room));
}

} // namespace

// With room for none, Begin would take the front of an empty deque.
Sdo_Tracker::Sdo_Tracker(size_t keep) : keep_(std::max<size_t>(keep, 1)) {}

const Sdo_Transfer* Sdo_Tracker::Find(uint64_t number) const {
    if (transfers_.empty() || number < transfers_.front().Number ||
        number > transfers_.back().Number)
        return nullptr;
    return &transfers_[static_cast<size_t>(number - transfers_.front().Number)];
}

void Sdo_Tracker::Clear() {
    transfers_.clear();
    // next_ stays as it is, so a number given out before the clearing cannot find a later
    // transfer.
    current_.fill(0);
    last_sent_.fill(false);
}

Sdo_Transfer* Sdo_Tracker::Under_Way(uint8_t node) {
    // Numbers start at 1, so this one test covers both a node without a transfer (0) and a
    // transfer already dropped from the front.
    if (transfers_.empty() || current_[node] < transfers_.front().Number) return nullptr;
    Sdo_Transfer& transfer =
        transfers_[static_cast<size_t>(current_[node] - transfers_.front().Number)];
    return transfer.End == Sdo_Transfer::State::Under_Way ? &transfer : nullptr;
}

Sdo_Transfer* Sdo_Tracker::Current(uint8_t node, bool upload) {
    Sdo_Transfer* transfer = Under_Way(node);
    return transfer != nullptr && transfer->Upload == upload ? transfer : nullptr;
}

// An abort ends the transfer under way when it names its object.
Sdo_Tracker::Step Sdo_Tracker::Abort(uint8_t node, const canopen::SDO_Message& message, Micros time,
                                     bool by_server) {
    Sdo_Transfer* transfer = Under_Way(node);
    // An abort for another object leaves the transfer under way alone; its frame is marked with
    // the object but with no transfer.
    if (transfer == nullptr || transfer->Index != message.Index ||
        transfer->Sub_Index != message.Sub_Index)
        return {{0, message.Index, message.Sub_Index}};
    transfer->End = Sdo_Transfer::State::Aborted;
    transfer->Abort_Code = static_cast<uint32_t>(message.Abort_Code);
    transfer->Aborted_By_Server = by_server;
    transfer->Ended = time;
    return {{transfer->Number, transfer->Index, transfer->Sub_Index}, transfer};
}

Sdo_Transfer& Sdo_Tracker::Begin(uint8_t node, bool upload, uint16_t index, uint8_t sub,
                                 Micros time) {
    // Adding at the end of a deque leaves references to its other elements valid, so a Step's
    // Ended holds until its transfer is dropped here or the tracker is cleared.
    if (transfers_.size() == keep_) transfers_.pop_front();
    Sdo_Transfer& transfer = transfers_.emplace_back();
    transfer.Number = next_++;
    transfer.Node = node;
    transfer.Upload = upload;
    transfer.Index = index;
    transfer.Sub_Index = sub;
    transfer.Began = time;
    current_[node] = transfer.Number;
    last_sent_[node] = false;
    return transfer;
}

Sdo_Tracker::Step Sdo_Tracker::Track(const Can_Frame& frame, Micros time) {
    if (frame.Extended || frame.Remote) return {};
    if (const auto node = Node_Above(frame.Id, canopen::SDO_Request_Base))
        return Request(*node, frame, time);
    if (const auto node = Node_Above(frame.Id, canopen::SDO_Response_Base))
        return Response(*node, frame, time);
    return {};
}

namespace {

Sdo_Tracker::Step Marked(Sdo_Transfer* transfer, bool ended = false) {
    if (transfer == nullptr) return {};
    return {{transfer->Number, transfer->Index, transfer->Sub_Index}, ended ? transfer : nullptr};
}

Sdo_Tracker::Step Finish(Sdo_Transfer& transfer, Micros time) {
    transfer.End = Sdo_Transfer::State::Done;
    transfer.Ended = time;
    return Marked(&transfer, true);
}

} // namespace

// A client's request: it begins a transfer, carries a write's data, or aborts.
Sdo_Tracker::Step Sdo_Tracker::Request(uint8_t node, const Can_Frame& frame, Micros time) {
    const auto message = canopen::Decode_Request(frame);
    if (!message) return {};
    switch (message->Kind) {
    case SDO_Kind::Initiate_Download: {
        Sdo_Transfer& transfer = Begin(node, false, message->Index, message->Sub_Index, time);
        transfer.Expedited = message->Expedited;
        if (message->Expedited) {
            Keep(transfer, message->Data.data(), message->Length);
            transfer.Size = message->Length;
        } else if (message->Size_Indicated) {
            transfer.Size = message->Size;
        }
        return Marked(&transfer);
    }
    case SDO_Kind::Download_Segment: {
        Sdo_Transfer* transfer = Current(node, false);
        if (transfer != nullptr) {
            Keep(*transfer, message->Data.data(), message->Length);
            // Kept for the server's answer: only the confirmation of the last segment ends the
            // write.
            last_sent_[node] = message->Last;
        }
        return Marked(transfer);
    }
    case SDO_Kind::Initiate_Upload:
        return Marked(&Begin(node, true, message->Index, message->Sub_Index, time));
    case SDO_Kind::Upload_Segment:
        return Marked(Current(node, true));
    case SDO_Kind::Abort:
        return Abort(node, *message, time, false);
    case SDO_Kind::Unknown:
        break;
    }
    return {{0, message->Index, message->Sub_Index}};
}

// A server's answer: it confirms a step, carries a read's data, or aborts.
// A transfer whose beginning was not seen begins at the answer that names
// its object.
Sdo_Tracker::Step Sdo_Tracker::Response(uint8_t node, const Can_Frame& frame, Micros time) {
    const auto message = canopen::Decode_Response(frame);
    if (!message) return {};
    // The transfer under way is taken only if direction, index and sub-index all agree; an answer
    // for another object begins a new one.
    const auto named = [&](bool upload) -> Sdo_Transfer& {
        Sdo_Transfer* transfer = Current(node, upload);
        if (transfer != nullptr && transfer->Index == message->Index &&
            transfer->Sub_Index == message->Sub_Index)
            return *transfer;
        return Begin(node, upload, message->Index, message->Sub_Index, time);
    };
    switch (message->Kind) {
    case SDO_Kind::Initiate_Download: {
        Sdo_Transfer& transfer = named(false);
        // An expedited write ends here; a segmented one goes on.
        if (transfer.Expedited) return Finish(transfer, time);
        return Marked(&transfer);
    }
    case SDO_Kind::Download_Segment: {
        Sdo_Transfer* transfer = Current(node, false);
        if (transfer != nullptr && last_sent_[node]) return Finish(*transfer, time);
        return Marked(transfer);
    }
    case SDO_Kind::Initiate_Upload: {
        Sdo_Transfer& transfer = named(true);
        transfer.Expedited = message->Expedited;
        if (message->Expedited) {
            Keep(transfer, message->Data.data(), message->Length);
            transfer.Size = message->Length;
            return Finish(transfer, time);
        }
        if (message->Size_Indicated) transfer.Size = message->Size;
        return Marked(&transfer);
    }
    case SDO_Kind::Upload_Segment: {
        Sdo_Transfer* transfer = Current(node, true);
        // A segment names no object, so without a known transfer there is nothing to begin one
        // from.
        if (transfer == nullptr) return {};
        Keep(*transfer, message->Data.data(), message->Length);
        if (message->Last) return Finish(*transfer, time);
        return Marked(transfer);
    }
    case SDO_Kind::Abort:
        return Abort(node, *message, time, true);
    case SDO_Kind::Unknown:
        break;
    }
    return {{0, message->Index, message->Sub_Index}};
}

// capacity_ is declared before blocks_, so it is set by the time the block count needs it. The
// count is rounded up: 1000000 frames take 62 blocks of 16384, each allocated at its first use.
Trace::Trace(size_t capacity)
    : capacity_(std::max<size_t>(capacity, 1)), blocks_((capacity_ + Block - 1) / Block) {}

Trace::~Trace() = default;

Trace::Entry& Trace::Slot(uint64_t number) {
    const size_t slot = static_cast<size_t>(number % capacity_);
    auto& block = blocks_[slot / Block];
    // The last block may be shorter: of 1000000 entries, 61 full blocks hold 999424 and the last
    // one 576.
    if (!block) block.reset(new Entry[std::min(Block, capacity_ - slot / Block * Block)]);
    return block[slot % Block];
}

const Trace::Entry& Trace::Slot(uint64_t number) const {
    const size_t slot = static_cast<size_t>(number % capacity_);
    return blocks_[slot / Block][slot % Block];
}

Trace::Appended Trace::Append(const Trace_Frame& frame) {
    ++counted_;
    // Ahead of the pause test, so that a transfer that began before a pause can still end during
    // it.
    const Sdo_Tracker::Step step = tracker_.Track(frame.Frame, frame.Time);
    if (paused_) {
        ++counted_paused_;
        return {std::nullopt, step.Ended};
    }
    Entry& entry = Slot(end_);
    entry.Time = frame.Time;
    entry.Frame = frame.Frame;
    entry.Way = frame.Way;
    // Zero stays zero for no transfer; the added bit tells transfer 2^31, whose low 31 bits are
    // all 0, from that.
    entry.Transfer =
        step.Mark.Transfer == 0 ? 0 : (static_cast<uint32_t>(step.Mark.Transfer) | Has_Transfer);
    entry.Sdo_Index = step.Mark.Index;
    entry.Sdo_Sub = step.Mark.Sub_Index;
    // When the ring is full, the slot just written was the oldest frame's: with 4 slots and frames
    // 0 to 3 held, frame 4 lands in slot 0 and first_ moves to 1.
    if (end_ - first_ == capacity_) ++first_;
    return {end_++, step.Ended};
}

Trace_Frame Trace::At(uint64_t number) const {
    const Entry& entry = Slot(number);
    return {entry.Time, entry.Way, entry.Frame};
}

Sdo_Mark Trace::Mark(uint64_t number) const {
    const Entry& entry = Slot(number);
    Sdo_Mark mark{0, entry.Sdo_Index, entry.Sdo_Sub};
    const auto& kept = tracker_.Kept();
    if ((entry.Transfer & Has_Transfer) != 0 && !kept.empty()) {
        const uint64_t last = kept.back().Number;
        // Both numbers have lost their high bits, but their distance survives. With 2^31 + 1 the
        // newest and 2^31 - 2 the frame's, the low words 0x80000001 and 0xFFFFFFFE differ by
        // 0x80000003, which without the top bit is 3.
        const uint32_t behind = (static_cast<uint32_t>(last) - entry.Transfer) & ~Has_Transfer;
        // The first test keeps the subtraction from wrapping; the second leaves out transfers
        // already dropped, whose frames still show their object.
        if (behind <= last && last - behind >= kept.front().Number) mark.Transfer = last - behind;
    }
    return mark;
}

const Sdo_Transfer* Trace::Transfer(uint64_t number) const {
    const uint64_t transfer = Mark(number).Transfer;
    return transfer == 0 ? nullptr : tracker_.Find(transfer);
}

void Trace::Clear() {
    // Numbers go on, so one from before the clearing is no longer held instead of naming a new
    // frame. The pause stays as it was.
    first_ = end_;
    for (auto& block : blocks_)
        block.reset();
    counted_ = counted_paused_ = 0;
    tracker_.Clear();
}

} // namespace lumarsel::monitor
