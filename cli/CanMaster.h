#pragma once

// What the commands of `lumarsel-cli can` share: a CANopen master for
// scripts, on the transports and bus addresses of the Live window, over the
// monitor's core (the scan, the dictionary, the decoding and the trace
// files) and the project's SDO client. Each command opens the bus, does its
// one thing and closes it.

#include "canbus/Transport.h"
#include "canopen/SdoClient.h"
#include "cli/Command.h"
#include "common/Errors.h"
#include "monitor/Monitor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumarsel::cli::can {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a wait for frames lasts before the clock and Ctrl+C are looked
// at again.
constexpr milliseconds Slice{50};
// How long a node has for each answer of an SDO transfer, unless --timeout says.
constexpr milliseconds Default_SDO_Timeout{1000};
// The trace's own ring: each frame is put in words as it comes, so a few
// suffice; the file takes every one.
constexpr size_t Trace_Kept = 4096;

// The options several of the commands take.
const Command_Option Eds_Option{"--eds", "FILE"}, Config_Option{"--config", "DIR"},
    Bit_Rate_Option{"--bit-rate", "RATE"}, Timeout_Option{"--timeout", "MS"},
    Type_Option{"--type", "TYPE"};

std::string Hex(uint32_t value, int digits);

// --- operands and options

canbus::Transport_Address Bus_Operand(const std::string& text);
// A number, decimal or 0x hexadecimal, from `low` to `high`; a wrong usage
// saying `what` is wanted otherwise.
int64_t Number(const std::string& name, const std::string& text, int64_t low, int64_t high,
               const std::string& what);
uint8_t Node_Operand(const std::string& name, const std::string& text);
milliseconds Timeout(const Invocation& call, milliseconds fallback);

// --- what --eds and --config tell

// The monitor that names and types the objects, and the bit rate for an
// adapter whose rate this program sets.
struct Knowledge {
    std::unique_ptr<monitor::Monitor> Monitor;
    uint32_t Bit_Rate = 0;
};

// With --config DIR the configuration's converter (its node, tables and
// EDS), with --eds FILE the EDS of `node` (0: of no node but for its
// communication objects), else the communication objects of every node.
Knowledge Know(const Invocation& call, uint8_t node);

// --- the bus

// The transport an address names, open for one command, on the monitor's
// clock: what it sends goes into the monitor too. Ctrl+C ends its waits.
class Bus_Link {
public:
    Bus_Link(const canbus::Transport_Address& address, uint32_t bit_rate, bool listen_only,
             monitor::Monitor& monitor);
    // What was sent goes out before the bus closes: Qt's plugins write their
    // frames in the event loop, which runs while the transport reads.
    ~Bus_Link();
    Bus_Link(const Bus_Link&) = delete;
    Bus_Link& operator=(const Bus_Link&) = delete;

    void Send(const canbus::Can_Frame& frame);
    void Send(const std::vector<canbus::Can_Frame>& frames);
    // The frames that come within `timeout`, at their times on the monitor's clock.
    std::vector<monitor::Trace_Frame> Receive(milliseconds timeout);

private:
    monitor::Monitor& monitor_;
    // Qt's application for a plugin's address, before the transport, which needs it.
    std::shared_ptr<void> qt_;
    std::unique_ptr<canbus::Transport> bus_;
    monitor::Micros wall_minus_steady_{0};
};

Error Interrupted();

// --- objects and SDO

struct Object {
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    const monitor::Od_Entry* Entry = nullptr; // nullptr: the dictionary has it not
    std::string Text;                         // "0x1017 sub 0 Producer Heartbeat Time"
};

// INDEX SUB, or a NAME alone (SUB empty): its ParameterName, "Object.Entry"
// or the SDO server table's mnemonic.
Object Object_Of(const monitor::Monitor& monitor, uint8_t node, const std::string& first,
                 const std::string& sub);
// --type's, else the dictionary's; 0 when neither knows.
uint16_t Type_Of(const Invocation& call, const Object& object);

// "0x06010002 attempt to write a read only object"
std::string Abort_Words(uint32_t code);

// Runs one transfer the client has begun with `first` to its end.
canopen::SDO_Result Transfer(Bus_Link& bus, canopen::SDO_Client& client,
                             const canbus::Can_Frame& first);

// Why a transfer failed, in one line: the node's abort, its silence, or the
// client's own abort of an answer out of the protocol.
std::string Failure(const char* what, uint8_t node, const Object& object,
                    const canopen::SDO_Result& result, milliseconds timeout);

// A value on one line: "1000 (0x03E8)", "\"text\"", "01 02 03".
std::string Value_Line(uint16_t type, const std::vector<uint8_t>& data);

// The operands every SDO command begins with: BUS NODE INDEX [SUB].
struct Sdo_Call {
    canbus::Transport_Address Address;
    uint8_t Node;
    Knowledge Known;
    Object Target;
    milliseconds Timeout;
};
Sdo_Call Sdo_Call_Of(const Invocation& call);

} // namespace lumarsel::cli::can
