/*
 * Sorts 11-bit identifiers into CANopen services, and builds and reads the NMT, heartbeat and
 * emergency frames. The builders all end in Frame, and the decoders return nullopt for a frame of
 * another form. Node_Above ties an identifier to its node for Classify and for the heartbeat and
 * emergency decoders. Nothing is kept between calls, and the builders take the node as given, so
 * callers must pass one in range.
 */
#include "Canopen.h"

#include <algorithm>
#include <utility>

namespace lumarsel::canopen {
namespace {

// CiA 301's restricted identifiers; SYNC (0x080) and the emergencies of the
// nodes are not among them.
constexpr std::pair<uint32_t, uint32_t> Restricted_Ranges[] = {
    {0x000, 0x000}, {0x001, 0x07F}, {0x101, 0x180}, {0x581, 0x5FF},
    {0x601, 0x67F}, {0x6E0, 0x6FF}, {0x701, 0x77F}, {0x780, 0x7FF},
};

// The service and node of an identifier base + node, node 1..127.
std::optional<uint8_t> Node_Above(uint32_t id, uint32_t base) {
    // The base itself is refused, which keeps 0x080 from being read as an emergency of node 0.
    // Above 0x180, 0x185 gives node 5 and 0x200 nothing.
    if (id <= base || id > base + Max_Node_Id) return std::nullopt;
    return static_cast<uint8_t>(id - base);
}

} // namespace

Cob Classify(uint32_t id) {
    if (id == NMT_Id) return {Function::NMT};
    if (id == SYNC_Id) return {Function::SYNC};
    if (id == TIME_Id) return {Function::TIME};
    if (const auto node = Node_Above(id, EMCY_Base)) return {Function::EMCY, *node};
    // The ranges do not overlap, so one loop can try both directions. 0x385 lies 5 above
    // TPDO_Bases[2], which makes it TPDO 3 of node 5.
    for (size_t n = 0; n < TPDO_Bases.size(); ++n) {
        if (const auto node = Node_Above(id, TPDO_Bases[n]))
            return {Function::TPDO, *node, static_cast<uint8_t>(n + 1)};
        if (const auto node = Node_Above(id, RPDO_Bases[n]))
            return {Function::RPDO, *node, static_cast<uint8_t>(n + 1)};
    }
    if (const auto node = Node_Above(id, SDO_Response_Base)) return {Function::SDO_Response, *node};
    if (const auto node = Node_Above(id, SDO_Request_Base)) return {Function::SDO_Request, *node};
    if (const auto node = Node_Above(id, Heartbeat_Base)) return {Function::Heartbeat, *node};
    return {};
}

bool Restricted_COB_ID(uint32_t id) {
    return std::any_of(std::begin(Restricted_Ranges), std::end(Restricted_Ranges),
                       [id](const auto& range) { return id >= range.first && id <= range.second; });
}

// 0xC0000601 has bit 29 clear and masks to 0x601, so it is restricted; 0x80000080 masks to 0x080
// and is not.
bool Restricted_COB_Entry(uint32_t entry) {
    return (entry & COB_Extended) == 0 && Restricted_COB_ID(entry & COB_Base_Mask);
}

const char* NMT_State_Name(NMT_State state) {
    switch (state) {
    case NMT_State::Boot_Up:
        return "initialising";
    case NMT_State::Stopped:
        return "stopped";
    case NMT_State::Operational:
        return "operational";
    case NMT_State::Pre_Operational:
        return "pre-operational";
    }
    // Reached for a state byte without an enumerator, which Decode_Heartbeat passes on unchecked.
    return "unknown";
}

Can_Frame Frame(uint32_t id, std::initializer_list<uint8_t> bytes) {
    Can_Frame frame;
    frame.Id = id;
    frame.Length = static_cast<uint8_t>(std::min<size_t>(bytes.size(), frame.Data.size()));
    std::copy_n(bytes.begin(), frame.Length, frame.Data.begin());
    return frame;
}

Can_Frame NMT_Frame(NMT_Command command, uint8_t node) {
    return Frame(NMT_Id, {static_cast<uint8_t>(command), node});
}

std::optional<NMT_Request> Decode_NMT(const Can_Frame& frame) {
    if (frame.Extended || frame.Id != NMT_Id || frame.Length != 2) return std::nullopt;
    const auto command = static_cast<NMT_Command>(frame.Data[0]);
    switch (command) {
    case NMT_Command::Start:
    case NMT_Command::Stop:
    case NMT_Command::Enter_Pre_Operational:
    case NMT_Command::Reset_Node:
    case NMT_Command::Reset_Communication:
        // Only the upper bound is tested, because 0 is valid here and means every node.
        if (frame.Data[1] > Max_Node_Id) return std::nullopt;
        return NMT_Request{command, frame.Data[1]};
    }
    return std::nullopt;
}

Can_Frame Heartbeat_Frame(uint8_t node, NMT_State state) {
    return Frame(Heartbeat_Base + node, {static_cast<uint8_t>(state)});
}

std::optional<Heartbeat> Decode_Heartbeat(const Can_Frame& frame) {
    const auto node = Node_Above(frame.Id, Heartbeat_Base);
    if (frame.Extended || !node || frame.Length != 1) return std::nullopt;
    // The mask turns 0x85 into 0x05, Operational.
    return Heartbeat{*node, static_cast<NMT_State>(frame.Data[0] & 0x7F)};
}

Can_Frame EMCY_Frame(uint8_t node, const Emergency& emergency) {
    const auto& m = emergency.Manufacturer;
    return Frame(EMCY_Base + node,
                 {static_cast<uint8_t>(emergency.Code), static_cast<uint8_t>(emergency.Code >> 8),
                  emergency.Error_Register, m[0], m[1], m[2], m[3], m[4]});
}

std::optional<Emergency> Decode_EMCY(const Can_Frame& frame) {
    if (frame.Extended || !Node_Above(frame.Id, EMCY_Base) || frame.Length != 8)
        return std::nullopt;
    Emergency emergency;
    // The code travels low byte first: 0x8130 is sent as 30 81 and put together here as 0x30 |
    // 0x81 << 8.
    emergency.Code = static_cast<uint16_t>(frame.Data[0] | frame.Data[1] << 8);
    emergency.Error_Register = frame.Data[2];
    std::copy_n(frame.Data.begin() + 3, 5, emergency.Manufacturer.begin());
    return emergency;
}

} // namespace lumarsel::canopen
