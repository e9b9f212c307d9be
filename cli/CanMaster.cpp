#include "CanMaster.h"

#include "canopen/Canopen.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "common/Processes.h"
#include "description_files/Dcf.h"

#ifdef LUMARSEL_QT_CAN_BUS
#include "canbus/QtCanBus.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace lumarsel::cli::can {

namespace fs = std::filesystem;
using canbus::Can_Frame;
using monitor::Direction;
using monitor::Trace_Frame;

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, unsigned(value));
    return text;
}

// --- operands and options ------------------------------------------------------------

canbus::Transport_Address Bus_Operand(const std::string& text) {
    const auto address = canbus::Parse_Transport_Address(text);
    if (!address) throw Usage_Failure{"\"" + text + "\" is no bus address " + Bus_Address_Forms};
    return *address;
}

int64_t Number(const std::string& name, const std::string& text, int64_t low, int64_t high,
               const std::string& what) {
    const auto value = Parse_Int64(text);
    if (!value || *value < low || *value > high)
        throw Usage_Failure{name + " \"" + text + "\" is " + what};
    return *value;
}

uint8_t Node_Operand(const std::string& name, const std::string& text) {
    return static_cast<uint8_t>(
        Number(name, text, canopen::Min_Node_Id, canopen::Max_Node_Id, "no node ID from 1 to 127"));
}

milliseconds Timeout(const Invocation& call, milliseconds fallback) {
    const std::string* text = call.Option("--timeout");
    if (text == nullptr) return fallback;
    return milliseconds(Number("--timeout", *text, 1, 600000, "no time from 1 to 600000 ms"));
}

namespace {

// "BOOLEAN, INTEGER8, ...": every basic type of CiA 301.
std::string Type_Names() {
    std::string names;
    for (uint16_t code = 0; code <= 0x1B; ++code) {
        if (const monitor::Data_Type_Info* type = monitor::Data_Type_Of(code))
            names += (names.empty() ? "" : ", ") + std::string(type->Name);
    }
    return names;
}

} // namespace

// --- what --eds and --config tell ------------------------------------------------------

// EDS), with --eds FILE the EDS of `node` (0: of no node but for its
// communication objects), else the communication objects of every node.
Knowledge Know(const Invocation& call, uint8_t node) {
    const std::string* eds = call.Option("--eds");
    const std::string* config = call.Option("--config");
    if (eds && config) throw Usage_Failure{"--eds and --config: give one of them"};
    monitor::Monitor_Options options;
    options.Trace_Capacity = Trace_Kept;
    Knowledge known;
    if (config) {
        const fs::path folder = fs::u8path(*config);
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) throw Error(Path_Text(folder) + " is not a folder");
        const ConfigurationFiles files = Configuration_Files_In(folder);
        std::string problem;
        known.Monitor = monitor::Monitor::For_Configuration(files, options, &problem);
        if (!problem.empty())
            std::fprintf(stderr, "lumarsel-cli: %s names the communication objects alone: %s\n",
                         Path_Text(folder).c_str(), problem.c_str());
        known.Bit_Rate = Read_Commissioning(files).Baudrate * 1000;
    } else if (eds) {
        known.Monitor = std::make_unique<monitor::Monitor>(
            Configuration_Maps{}, node, monitor::Read_EDS_File(fs::u8path(*eds), node), options);
    } else {
        known.Monitor = std::make_unique<monitor::Monitor>(options);
    }
    if (const std::string* rate = call.Option("--bit-rate")) {
        const auto bits = canbus::Parse_Bit_Rate(*rate);
        if (!bits)
            throw Usage_Failure{"--bit-rate \"" + *rate + "\" is no bit rate (250000, 250k, 1M)"};
        known.Bit_Rate = *bits;
    }
    return known;
}

// --- the bus -------------------------------------------------------------------------------

Bus_Link::Bus_Link(const canbus::Transport_Address& address, uint32_t bit_rate, bool listen_only,
                   monitor::Monitor& monitor)
    : monitor_(monitor) {
    Watch_Stop_Requests();
#ifdef LUMARSEL_QT_CAN_BUS
    // Qt only for a plugin's address; its events run while the bus is read.
    if (canbus::Qt_Can_Bus_Kind(address.Kind)) {
        static int argc = 1;
        static char name[] = "lumarsel-cli";
        static char* argv[] = {name, nullptr};
        qt_ = std::make_shared<QCoreApplication>(argc, argv);
        // The plugins' words on what they do would mix with the command's.
        QLoggingCategory::setFilterRules("qt.canbus*.info=false\nqt.canbus*.debug=false");
        canbus::Register_Qt_Can_Bus();
    }
#endif
    canbus::Transport_Options options;
    options.Bit_Rate = bit_rate;
    options.Listen_Only = listen_only;
    options.Stop = [] { return Stop_Requested(); };
    bus_ = canbus::Open_Transport(address, options);
    wall_minus_steady_ = monitor::Wall_Now() - canbus::Steady_Now();
}

Bus_Link::~Bus_Link() {
    try {
        bus_->Receive(milliseconds(0));
    } catch (const Error&) {
        // A lost bus has taken what it could.
    }
}

void Bus_Link::Send(const Can_Frame& frame) {
    bus_->Send(frame);
    monitor_.Frame({monitor::Wall_Now(), Direction::Sent, frame});
}

void Bus_Link::Send(const std::vector<Can_Frame>& frames) {
    for (const Can_Frame& frame : frames)
        Send(frame);
}

std::vector<Trace_Frame> Bus_Link::Receive(milliseconds timeout) {
    std::vector<Trace_Frame> frames;
    for (const canbus::Timed_Frame& timed : bus_->Receive(timeout))
        frames.push_back({timed.Time + wall_minus_steady_, Direction::Received, timed.Frame});
    return frames;
}

Error Interrupted() {
    return Error("interrupted");
}

// --- objects and SDO -----------------------------------------------------------------------

Object Object_Of(const monitor::Monitor& monitor, uint8_t node, const std::string& first,
                 const std::string& sub) {
    Object object;
    if (sub.empty()) {
        std::vector<std::pair<uint16_t, uint8_t>> found;
        for (const size_t row : monitor.Objects().Find_Name(first)) {
            const monitor::Od_Entry& entry = monitor.Objects().Rows()[row].Entry;
            const std::pair<uint16_t, uint8_t> at{entry.Index, entry.Sub_Index};
            if (std::find(found.begin(), found.end(), at) == found.end()) found.push_back(at);
        }
        // A number alone is an index whose sub-index (or a write's value) is missing.
        if (found.empty() && Parse_Int64(first))
            throw Usage_Failure{"INDEX " + first + " needs its SUB"};
        if (found.empty())
            throw Error("no object is named \"" + first +
                        "\" (give INDEX SUB, or the node's names with --eds FILE or --config DIR)");
        if (found.size() > 1) {
            std::string list;
            for (const auto& [index, sub_index] : found)
                list += (list.empty() ? "" : ", ") + Hex(index, 4) + " sub " +
                        std::to_string(sub_index);
            throw Error("\"" + first + "\" names " + std::to_string(found.size()) + " objects (" +
                        list + "): give INDEX SUB");
        }
        std::tie(object.Index, object.Sub_Index) = found[0];
    } else {
        object.Index =
            static_cast<uint16_t>(Number("INDEX", first, 0, 0xFFFF, "no index from 0 to 0xFFFF"));
        object.Sub_Index =
            static_cast<uint8_t>(Number("SUB", sub, 0, 0xFF, "no sub-index from 0 to 255"));
    }
    object.Entry = monitor.Decoder().Entry(node, object.Index, object.Sub_Index);
    const std::string name = monitor.Decoder().Name(node, object.Index, object.Sub_Index);
    object.Text = Hex(object.Index, 4) + " sub " + std::to_string(object.Sub_Index) +
                  (name.empty() ? "" : " " + name);
    return object;
}

uint16_t Type_Of(const Invocation& call, const Object& object) {
    if (const std::string* name = call.Option("--type")) {
        const monitor::Data_Type_Info* type = monitor::Data_Type_Named(*name);
        if (!type) throw Usage_Failure{"--type \"" + *name + "\" is none of " + Type_Names()};
        return type->Code;
    }
    return object.Entry ? object.Entry->Data_Type : 0;
}

std::string Abort_Words(uint32_t code) {
    const std::string text = canopen::SDO_Abort_Text(static_cast<canopen::SDO_Abort>(code));
    return text.rfind("abort code", 0) == 0 ? text : Hex(code, 8) + " " + text;
}

canopen::SDO_Result Transfer(Bus_Link& bus, canopen::SDO_Client& client, const Can_Frame& first) {
    bus.Send(first);
    for (;;) {
        if (Stop_Requested()) {
            if (const auto abort = client.Abort(canopen::SDO_Abort::General_Error))
                bus.Send(*abort);
            throw Interrupted();
        }
        for (const Trace_Frame& frame : bus.Receive(Slice)) {
            if (const auto next = client.Receive(frame.Frame, Clock::now())) bus.Send(*next);
            if (auto result = client.Take_Result()) return std::move(*result);
        }
        if (const auto abort = client.Tick(Clock::now())) bus.Send(*abort);
        if (auto result = client.Take_Result()) return std::move(*result);
    }
}

std::string Failure(const char* what, uint8_t node, const Object& object,
                    const canopen::SDO_Result& result, milliseconds timeout) {
    const auto code = static_cast<uint32_t>(*result.Abort);
    const std::string of = std::string(what) + " of " + object.Text;
    if (result.Aborted_By_Server)
        return "node " + std::to_string(node) + " refused the " + of + ": " + Abort_Words(code);
    if (*result.Abort == canopen::SDO_Abort::Timed_Out)
        return "node " + std::to_string(node) + " did not answer the " + of + " within " +
               std::to_string(timeout.count()) + " ms";
    return "the " + of + " at node " + std::to_string(node) + " was aborted: " + Abort_Words(code);
}

std::string Value_Line(uint16_t type, const std::vector<uint8_t>& data) {
    const monitor::Value_Texts texts = monitor::Format_Value(type, data);
    const monitor::Data_Type_Info* info = monitor::Data_Type_Of(type);
    if (info && info->Kind == monitor::Value_Kind::Visible_String) return "\"" + texts.Text + "\"";
    if (texts.Decimal.empty()) return texts.Text;
    if (info && info->Kind == monitor::Value_Kind::Real) return texts.Decimal;
    return texts.Decimal + " (" + texts.Hexadecimal + ")";
}

Sdo_Call Sdo_Call_Of(const Invocation& call) {
    const canbus::Transport_Address address = Bus_Operand(call.Operands[0]);
    const uint8_t node = Node_Operand("NODE", call.Operands[1]);
    Knowledge known = Know(call, node);
    Object target = Object_Of(*known.Monitor, node, call.Operands[2], call.Operands[3]);
    return {address, node, std::move(known), std::move(target), Timeout(call, Default_SDO_Timeout)};
}

} // namespace lumarsel::cli::can
