/*
 * Keeps a status for each node from the frames and ended SDO transfers it is given, and scans the
 * bus for nodes by SDO uploads. Neither part has a timer or sends by itself: the time comes in
 * with frames and Tick, Next_Deadline tells when time next matters, and the scan returns its
 * frames to the caller. Heartbeats set a node's state and measure its period, from which
 * Watch_Limit makes the limit that Tick and Next_Deadline share. The scan asks several nodes side
 * by side, each going through Scan_Reads in order.
 */
#include "Network.h"

#include "canopen/SdoClient.h"

#include <algorithm>

namespace lumarsel::monitor {
namespace {

// Fewer than four bytes are filled up with zeros, and bytes after the fourth are ignored: E8 03
// gives 1000, no bytes give 0.
uint32_t Little_Endian(const std::vector<uint8_t>& bytes) {
    uint32_t value = 0;
    for (size_t k = 0; k < bytes.size() && k < 4; ++k)
        value |= static_cast<uint32_t>(bytes[k]) << (8 * k);
    return value;
}

// The base itself belongs to no node: above 0x580, 0x585 is node 5, while 0x580 gives nullopt.
std::optional<uint8_t> Node_Above(uint32_t id, uint32_t base) {
    if (id <= base || id > base + canopen::Max_Node_Id) return std::nullopt;
    return static_cast<uint8_t>(id - base);
}

// The protocol's timers run on canopen::Time; the monitor's clock is
// microseconds since 1970: one is the other's count.
canopen::Time Steady(Micros time) {
    return canopen::Time(std::chrono::duration_cast<canopen::Time::duration>(time));
}
Micros Micros_Of(canopen::Time time) {
    return std::chrono::duration_cast<Micros>(time.time_since_epoch());
}

} // namespace

Network::Network(Network_Options options) : options_(options) {
    Clear();
}

void Network::Clear() {
    for (size_t n = 0; n < nodes_.size(); ++n) {
        const std::optional<uint32_t> watch = nodes_[n].Watch_Time; // the user's, kept
        nodes_[n] = Node_Status();
        // A node's place in the array is its number; Time_Heartbeat finds the timing by it.
        nodes_[n].Node = static_cast<uint8_t>(n);
        nodes_[n].Watch_Time = watch;
    }
    timing_.fill({});
}

Node_Status& Network::Heard(uint8_t node, Micros time) {
    Node_Status& status = nodes_[node];
    status.Seen = true;
    // A frame with an earlier time stamp does not move Last_Heard back.
    status.Last_Heard = std::max(status.Last_Heard, time);
    return status;
}

void Network::Frame(const Trace_Frame& trace_frame) {
    // The time runs first, so that a loss before this frame is noted even when the frame is the
    // node's next heartbeat. With a limit of 1500 ms, a last heartbeat at 10 s and the next at 12
    // s, the node is lost at 11.5 s and then back.
    Tick(trace_frame.Time);
    const Can_Frame& frame = trace_frame.Frame;
    // A remote frame is a master's request (node guarding), not the node's word.
    if (frame.Extended || frame.Remote || trace_frame.Way == Direction::Sent) return;
    if (const auto heartbeat = canopen::Decode_Heartbeat(frame)) {
        Node_Status& status = Heard(heartbeat->Node, trace_frame.Time);
        const bool boot_up = heartbeat->State == canopen::NMT_State::Boot_Up;
        // Must come before the assignments below: it reads Last_Heartbeat, Heartbeat_Seen and Lost
        // as the heartbeat before left them.
        Time_Heartbeat(status, boot_up, trace_frame.Time);
        // After its boot-up a node is pre-operational.
        status.State = boot_up ? canopen::NMT_State::Pre_Operational : heartbeat->State;
        status.Boot_Ups += boot_up ? 1 : 0;
        status.Last_Heartbeat = trace_frame.Time;
        status.Heartbeat_Seen = true;
        // Only a heartbeat or boot-up ends a loss; an emergency or SDO answer just moves
        // Last_Heard. Lost_At keeps the time of the last loss.
        status.Lost = false;
    } else if (const auto emergency = canopen::Decode_EMCY(frame)) {
        Node_Status& status =
            Heard(static_cast<uint8_t>(frame.Id - canopen::EMCY_Base), trace_frame.Time);
        status.Last_EMCY = *emergency;
        status.EMCY_At = trace_frame.Time;
        ++status.Emergencies;
    } else if (const auto node = Node_Above(frame.Id, canopen::SDO_Response_Base)) {
        Heard(*node, trace_frame.Time);
    }
}

// The interval since the node's heartbeat before, where it counts: not
// from its boot-up (its first heartbeat may come sooner), nor across a loss.
void Network::Time_Heartbeat(Node_Status& status, bool boot_up, Micros time) {
    Heartbeat_Timing& timing = timing_[status.Node];
    const bool counts = status.Heartbeat_Seen && !status.Lost && !timing.After_Boot_Up &&
                        !boot_up && time > status.Last_Heartbeat;
    timing.After_Boot_Up = boot_up;
    if (!counts) {
        // 0 means no interval to compare with, so a period needs two counted intervals in a row.
        timing.Interval = Micros(0);
        return;
    }
    const Micros interval = time - status.Last_Heartbeat;
    if (timing.Interval.count() > 0) {
        // The longer of two neighbouring intervals, rounded up to whole milliseconds, keeps jitter
        // from making the period too short: 1000.0 and 1000.4 ms give 1001.
        const Micros longer = std::max(timing.Interval, interval);
        status.Heard_Period = static_cast<uint32_t>((longer.count() + 999) / 1000);
    }
    timing.Interval = interval;
}

void Network::Transfer(const Sdo_Transfer& transfer) {
    if (transfer.End != Sdo_Transfer::State::Done || !transfer.Data_Seen ||
        !canopen::Valid_Node_Id(transfer.Node) || transfer.Sub_Index != 0)
        return;
    Node_Status& status = nodes_[transfer.Node];
    // The heartbeat time counts whether it was read or written, as either way the node now holds
    // it; the device type below counts only when read.
    if (transfer.Index == 0x1017) status.Heartbeat_Period = Little_Endian(transfer.Data) & 0xFFFF;
    if (transfer.Index == 0x1000 && transfer.Upload)
        status.Device_Type = Little_Endian(transfer.Data);
}

// The user's watch time comes first and is taken without a margin, then the period known from
// object 0x1017 or set by the caller, then the measured one if the options allow it. A known
// period of 0 means no heartbeat is produced: it gives no limit, and the measured period is not
// tried.
std::optional<Micros> Network::Watch_Limit(const Node_Status& node) const {
    if (node.Watch_Time) return std::chrono::milliseconds(*node.Watch_Time);
    std::optional<uint32_t> ms = node.Heartbeat_Period;
    if (!ms && options_.Period_From_Heartbeats) ms = node.Heard_Period;
    if (!ms || *ms == 0) return std::nullopt;
    const std::chrono::milliseconds period(*ms);
    // With a Least_Margin of 100 ms a period of 1000 ms gives 1500 ms, and one of 100 ms gives 200
    // ms, since half of it would be too little.
    return period + std::max<std::chrono::milliseconds>(period / 2, options_.Least_Margin);
}

// Returns each loss once, as a lost node is passed over until its next heartbeat. A node that has
// sent no heartbeat cannot be lost.
std::vector<uint8_t> Network::Tick(Micros now) {
    std::vector<uint8_t> lost;
    for (Node_Status& node : nodes_) {
        if (!node.Heartbeat_Seen || node.Lost) continue;
        const auto limit = Watch_Limit(node);
        if (limit && now > node.Last_Heartbeat + *limit) {
            node.Lost = true;
            // The moment the limit ran out, not `now`, so the time does not depend on how often
            // Tick is called.
            node.Lost_At = node.Last_Heartbeat + *limit;
            lost.push_back(node.Node);
        }
    }
    return lost;
}

std::optional<Micros> Network::Next_Deadline() const {
    std::optional<Micros> next;
    for (const Node_Status& node : nodes_) {
        const auto limit = Watch_Limit(node);
        if (!node.Heartbeat_Seen || node.Lost || !limit) continue;
        const Micros deadline = node.Last_Heartbeat + *limit;
        if (!next || deadline < *next) next = deadline;
    }
    return next;
}

void Network::Set_Watch_Time(uint8_t node, std::optional<uint32_t> ms) {
    // The mask keeps the index within the 128 nodes. nullopt gives the limit back to the node's
    // period.
    nodes_[node & 0x7F].Watch_Time = ms;
}

void Network::Set_Heartbeat_Period(uint8_t node, uint32_t ms) {
    // Holds until a transfer of the node's object 0x1017 brings another value.
    nodes_[node & 0x7F].Heartbeat_Period = ms;
}

// In order of node number. The pointers lead into this network, so what they show changes with
// later frames and with Clear.
std::vector<const Node_Status*> Network::Seen() const {
    std::vector<const Node_Status*> seen;
    for (const Node_Status& node : nodes_) {
        if (node.Seen) seen.push_back(&node);
    }
    return seen;
}

// --- the scan ------------------------------------------------------------------------

const std::array<Scan_Read, 6> Scan_Reads = {{
    {0x1000, 0, "device type"},
    {0x1017, 0, "producer heartbeat time"},
    {0x1018, 1, "vendor id"},
    {0x1018, 2, "product code"},
    {0x1018, 3, "revision number"},
    {0x1018, 4, "serial number"},
}};

// One node being asked, with an SDO client of its own so that its transfer and time-out run apart
// from the others'.
struct Node_Scan::Asking {
    Scan_Result Result;
    // Equal to the size of Scan_Reads once the node is finished, which is the mark for taking it
    // out.
    size_t Step = 0; // in Scan_Reads
    canopen::SDO_Client Client;
};

Node_Scan::Node_Scan(Scan_Options options) : options_(options) {}
// The destructor and the moves are defaulted here because they need Asking as a complete type.
Node_Scan::~Node_Scan() = default;
Node_Scan::Node_Scan(Node_Scan&&) noexcept = default;
Node_Scan& Node_Scan::operator=(Node_Scan&&) noexcept = default;

size_t Node_Scan::Count() const {
    return options_.First <= options_.Last ? size_t(options_.Last - options_.First + 1) : 0;
}

// Having asked the last node is not enough: those still being asked may yet answer.
bool Node_Scan::Done() const {
    return asked_ == Count() && asking_.empty();
}

std::vector<Can_Frame> Node_Scan::Next(Micros now) {
    std::vector<Can_Frame> frames;
    // Fills the free places. At_Once of 0 counts as 1, or the scan would never begin.
    while (asked_ < Count() && asking_.size() < std::max<size_t>(options_.At_Once, 1)) {
        const auto node = static_cast<uint8_t>(options_.First + asked_++);
        // The id is already counted in asked_, which Done needs to reach Count; it just takes no
        // place.
        if (!canopen::Valid_Node_Id(node)) continue;
        // Values and Aborts have one place for each read. Both stay empty for a read that timed
        // out.
        Asking& asking = asking_.emplace_back(
            Asking{{node, false, std::vector<std::optional<uint32_t>>(Scan_Reads.size()),
                    std::vector<std::optional<uint32_t>>(Scan_Reads.size())},
                   0,
                   canopen::SDO_Client(canopen::Default_SDO_Channel(node), options_.Timeout)});
        frames.push_back(
            asking.Client.Upload(Scan_Reads[0].Index, Scan_Reads[0].Sub_Index, Steady(now)));
    }
    return frames;
}

std::vector<Can_Frame> Node_Scan::Start(Micros now) {
    return Next(now);
}

// Takes the transfer's end: the next read of a node that answers, or the
// node's end.
void Node_Scan::Finish_Step(Asking& asking, Micros now, std::vector<Can_Frame>& out) {
    const auto result = asking.Client.Take_Result();
    // The transfer is still running, so the node stays at its step.
    if (!result) return;
    Scan_Result& found = asking.Result;
    if (!result->Abort) {
        // An abort by the node is kept with its code; one by the client itself, as after a
        // time-out, leaves no entry.
        found.Values[asking.Step] = Little_Endian(result->Data);
    } else if (result->Aborted_By_Server) {
        found.Aborts[asking.Step] = static_cast<uint32_t>(*result->Abort);
    }
    // The first read decides whether the node is there, and a refusal is an answer too: a node
    // that aborts 0x1000 is still asked for 0x1017. A later time-out skips only its own read.
    if (asking.Step == 0) found.Answered = !result->Abort || result->Aborted_By_Server;
    if (found.Answered && ++asking.Step < Scan_Reads.size()) {
        out.push_back(asking.Client.Upload(Scan_Reads[asking.Step].Index,
                                           Scan_Reads[asking.Step].Sub_Index, Steady(now)));
        return;
    }
    if (found.Answered) results_.push_back(found);
    asking.Step = Scan_Reads.size(); // done: taken out below
}

std::vector<Can_Frame> Node_Scan::Frame(const Can_Frame& frame, Micros now) {
    std::vector<Can_Frame> out;
    for (Asking& asking : asking_) {
        if (auto next = asking.Client.Receive(frame, Steady(now))) out.push_back(*next);
        Finish_Step(asking, now, out);
    }
    // Finished nodes go after the loop, which still walks the list, and before Next, which gives
    // their places to new nodes.
    asking_.erase(std::remove_if(asking_.begin(), asking_.end(),
                                 [](const Asking& a) { return a.Step == Scan_Reads.size(); }),
                  asking_.end());
    const auto more = Next(now);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

std::vector<Can_Frame> Node_Scan::Tick(Micros now) {
    std::vector<Can_Frame> out;
    for (Asking& asking : asking_) {
        // A time-out shows here first; Finish_Step then takes the ended transfer and asks the
        // node's next read or finishes it.
        const auto abort = asking.Client.Tick(Steady(now));
        // A node that never answered is not there: it is told nothing.
        if (abort && asking.Result.Answered) out.push_back(*abort);
        Finish_Step(asking, now, out);
    }
    asking_.erase(std::remove_if(asking_.begin(), asking_.end(),
                                 [](const Asking& a) { return a.Step == Scan_Reads.size(); }),
                  asking_.end());
    const auto more = Next(now);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// The earliest time-out among the nodes being asked, turned back into the monitor's microseconds;
// nullopt when no client has one.
std::optional<Micros> Node_Scan::Next_Deadline() const {
    std::optional<Micros> next;
    for (const Asking& asking : asking_) {
        if (const auto deadline = asking.Client.Deadline()) {
            const Micros at = Micros_Of(*deadline);
            if (!next || at < *next) next = at;
        }
    }
    return next;
}

std::vector<Scan_Result> Node_Scan::Found() const {
    // Results come in the order the nodes finished, so a copy is sorted. During a scan it holds
    // only the nodes whose reads have all ended.
    std::vector<Scan_Result> found = results_;
    std::sort(found.begin(), found.end(),
              [](const Scan_Result& a, const Scan_Result& b) { return a.Node < b.Node; });
    return found;
}

} // namespace lumarsel::monitor
