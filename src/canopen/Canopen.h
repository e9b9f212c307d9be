#pragma once

// The CANopen services (CiA 301) that a node and a master both speak: NMT,
// heartbeat and boot-up, emergency, and the identifiers of the predefined
// connection set. SDO transfers are in Sdo.h and SdoClient.h.

#include "canbus/CanFrame.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace lumarsel::canopen {

using canbus::Can_Frame;
// Every timer of the protocol counts on a steady clock; tests pass their own
// moments.
using Time = std::chrono::steady_clock::time_point;

constexpr uint8_t Min_Node_Id = 1;
constexpr uint8_t Max_Node_Id = 127;
constexpr bool Valid_Node_Id(uint32_t id) {
    return id >= Min_Node_Id && id <= Max_Node_Id;
}

// --- identifiers of the predefined connection set -----------------------------

constexpr uint32_t NMT_Id = 0x000;
constexpr uint32_t SYNC_Id = 0x080;
constexpr uint32_t EMCY_Base = 0x080;
constexpr uint32_t TIME_Id = 0x100;
constexpr uint32_t SDO_Response_Base = 0x580; // server to client
constexpr uint32_t SDO_Request_Base = 0x600;  // client to server
constexpr uint32_t Heartbeat_Base = 0x700;    // heartbeat and boot-up
// The default PDOs 1 to 4 of a node: base + node id.
constexpr std::array<uint32_t, 4> TPDO_Bases = {0x180, 0x280, 0x380, 0x480};
constexpr std::array<uint32_t, 4> RPDO_Bases = {0x200, 0x300, 0x400, 0x500};

enum class Function {
    NMT,
    SYNC, // 0x080 itself
    EMCY,
    TIME,
    TPDO,
    RPDO,
    SDO_Response,
    SDO_Request,
    Heartbeat,
    Other, // no service of the predefined set (LSS, a PDO of a changed COB-ID, ...)
};

// What an 11-bit identifier carries in the predefined connection set.
struct Cob {
    Function Kind = Function::Other;
    uint8_t Node = 0; // for the per-node services
    uint8_t PDO = 0;  // 1 to 4, for TPDO and RPDO
    bool operator==(const Cob& other) const {
        return Kind == other.Kind && Node == other.Node && PDO == other.PDO;
    }
};
Cob Classify(uint32_t id);

// The identifiers a device must not give a PDO or SYNC, because the
// predefined connection set or the network management keep them.
bool Restricted_COB_ID(uint32_t id);

// The flags above the identifier in a COB-ID entry of the object dictionary.
constexpr uint32_t COB_Invalid = 1u << 31;  // the service is off
constexpr uint32_t COB_No_RTR = 1u << 30;   // PDO: no remote request (SYNC: the node produces it)
constexpr uint32_t COB_Extended = 1u << 29; // a 29-bit identifier
constexpr uint32_t COB_Base_Mask = 0x7FF;
constexpr uint32_t COB_Extended_Mask = 0x1FFFFFFF;

// Whether a COB-ID entry (a PDO's, SYNC's) names a restricted identifier:
// an 11-bit one (bit 29 clear) that Restricted_COB_ID holds, whatever the
// flags in bits 30 and 31 say. One rule for every COB-ID a node takes.
bool Restricted_COB_Entry(uint32_t entry);

// --- NMT, heartbeat, boot-up ----------------------------------------------------

enum class NMT_Command : uint8_t {
    Start = 0x01,
    Stop = 0x02,
    Enter_Pre_Operational = 0x80,
    Reset_Node = 0x81,
    Reset_Communication = 0x82,
};

// A node's state as its heartbeat carries it; Boot_Up is the boot-up
// message's 0.
enum class NMT_State : uint8_t {
    Boot_Up = 0x00,
    Stopped = 0x04,
    Operational = 0x05,
    Pre_Operational = 0x7F,
};
const char* NMT_State_Name(NMT_State state); // "operational", ...

struct NMT_Request {
    NMT_Command Command;
    uint8_t Node; // 0: every node
    bool operator==(const NMT_Request& other) const {
        return Command == other.Command && Node == other.Node;
    }
};

Can_Frame NMT_Frame(NMT_Command command, uint8_t node);
// nullopt for anything but a two-byte frame on 0x000 with a known command.
std::optional<NMT_Request> Decode_NMT(const Can_Frame& frame);

// A heartbeat; with NMT_State::Boot_Up, the boot-up message.
Can_Frame Heartbeat_Frame(uint8_t node, NMT_State state);
struct Heartbeat {
    uint8_t Node;
    NMT_State State; // the toggle bit of node guarding cleared
};
// nullopt for anything but a one-byte frame on 0x701..0x77F.
std::optional<Heartbeat> Decode_Heartbeat(const Can_Frame& frame);

// --- emergency ------------------------------------------------------------------

// Emergency error codes a node sends.
namespace EMCY_Code {
constexpr uint16_t Error_Reset = 0x0000;    // the last error has gone
constexpr uint16_t Heartbeat_Lost = 0x8130; // life guard or heartbeat error
constexpr uint16_t PDO_Too_Short = 0x8210;  // PDO not processed: length error
constexpr uint16_t RPDO_Timed_Out = 0x8250; // an RPDO did not come in its time
} // namespace EMCY_Code

// The error register's bits (object 0x1001).
constexpr uint8_t Error_Register_Generic = 0x01;
constexpr uint8_t Error_Register_Communication = 0x10;

struct Emergency {
    uint16_t Code = 0;
    uint8_t Error_Register = 0;
    std::array<uint8_t, 5> Manufacturer{};
    bool operator==(const Emergency& other) const {
        return Code == other.Code && Error_Register == other.Error_Register &&
               Manufacturer == other.Manufacturer;
    }
};
Can_Frame EMCY_Frame(uint8_t node, const Emergency& emergency);
// nullopt for anything but an eight-byte frame on 0x081..0x0FF.
std::optional<Emergency> Decode_EMCY(const Can_Frame& frame);

// A standard frame of these bytes (at most eight).
Can_Frame Frame(uint32_t id, std::initializer_list<uint8_t> bytes);

} // namespace lumarsel::canopen
