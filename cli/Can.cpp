// lumarsel-cli can ...: a CANopen master for scripts, on the transports and
// bus addresses of the Live window, over the monitor's core (the scan, the
// dictionary, the decoding and the trace files) and the project's SDO
// client. Each command opens the bus, does its one thing and closes it.

#include "Can.h"

#include "canbus/Transport.h"
#include "canopen/Canopen.h"
#include "canopen/SdoClient.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "common/Processes.h"
#include "description_files/Dcf.h"
#include "monitor/Monitor.h"

#ifdef LUMARSEL_QT_CAN_BUS
#include "canbus/QtCanBus.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;
using canbus::Can_Frame;
using monitor::Direction;
using monitor::Micros;
using monitor::Trace_Frame;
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

// A number, decimal or 0x hexadecimal, from `low` to `high`; a wrong usage
// saying `what` is wanted otherwise.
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

// "BOOLEAN, INTEGER8, ...": every basic type of CiA 301.
std::string Type_Names() {
    std::string names;
    for (uint16_t code = 0; code <= 0x1B; ++code) {
        if (const monitor::Data_Type_Info* type = monitor::Data_Type_Of(code))
            names += (names.empty() ? "" : ", ") + std::string(type->Name);
    }
    return names;
}

// --- what --eds and --config tell ------------------------------------------------------

// The monitor that names and types the objects, and the bit rate for an
// adapter whose rate this program sets.
struct Knowledge {
    std::unique_ptr<monitor::Monitor> Monitor;
    uint32_t Bit_Rate = 0;
};

// With --config DIR the configuration's converter (its node, tables and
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

// The transport an address names, open for one command, on the monitor's
// clock: what it sends goes into the monitor too. Ctrl+C ends its waits.
class Bus_Link {
public:
    Bus_Link(const canbus::Transport_Address& address, uint32_t bit_rate, bool listen_only,
             monitor::Monitor& monitor)
        : monitor_(monitor) {
        Watch_Stop_Requests();
#ifdef LUMARSEL_QT_CAN_BUS
        // Qt only for a plugin's address; its events run while the bus is read.
        if (canbus::Qt_Can_Bus_Kind(address.Kind)) {
            static int argc = 1;
            static char name[] = "lumarsel-cli";
            static char* argv[] = {name, nullptr};
            qt_ = std::make_unique<QCoreApplication>(argc, argv);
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
    // What was sent goes out before the bus closes: Qt's plugins write their
    // frames in the event loop, which runs while the transport reads.
    ~Bus_Link() {
        try {
            bus_->Receive(milliseconds(0));
        } catch (const Error&) {
            // A lost bus has taken what it could.
        }
    }
    Bus_Link(const Bus_Link&) = delete;
    Bus_Link& operator=(const Bus_Link&) = delete;

    void Send(const Can_Frame& frame) {
        bus_->Send(frame);
        monitor_.Frame({monitor::Wall_Now(), Direction::Sent, frame});
    }
    void Send(const std::vector<Can_Frame>& frames) {
        for (const Can_Frame& frame : frames)
            Send(frame);
    }
    // The frames that come within `timeout`, at their times on the monitor's clock.
    std::vector<Trace_Frame> Receive(milliseconds timeout) {
        std::vector<Trace_Frame> frames;
        for (const canbus::Timed_Frame& timed : bus_->Receive(timeout))
            frames.push_back({timed.Time + wall_minus_steady_, Direction::Received, timed.Frame});
        return frames;
    }

private:
    monitor::Monitor& monitor_;
#ifdef LUMARSEL_QT_CAN_BUS
    std::unique_ptr<QCoreApplication> qt_; // before the transport, which needs it
#endif
    std::unique_ptr<canbus::Transport> bus_;
    Micros wall_minus_steady_{0};
};

Error Interrupted() {
    return Error("interrupted");
}

// --- objects and SDO -----------------------------------------------------------------------

struct Object {
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    const monitor::Od_Entry* Entry = nullptr; // nullptr: the dictionary has it not
    std::string Text;                         // "0x1017 sub 0 Producer Heartbeat Time"
};

// INDEX SUB, or a NAME alone (SUB empty): its ParameterName, "Object.Entry"
// or the SDO server table's mnemonic.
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

// --type's, else the dictionary's; 0 when neither knows.
uint16_t Type_Of(const Invocation& call, const Object& object) {
    if (const std::string* name = call.Option("--type")) {
        const monitor::Data_Type_Info* type = monitor::Data_Type_Named(*name);
        if (!type) throw Usage_Failure{"--type \"" + *name + "\" is none of " + Type_Names()};
        return type->Code;
    }
    return object.Entry ? object.Entry->Data_Type : 0;
}

// "0x06010002 attempt to write a read only object"
std::string Abort_Words(uint32_t code) {
    const std::string text = canopen::SDO_Abort_Text(static_cast<canopen::SDO_Abort>(code));
    return text.rfind("abort code", 0) == 0 ? text : Hex(code, 8) + " " + text;
}

// Runs one transfer the client has begun with `first` to its end.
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

// Why a transfer failed, in one line: the node's abort, its silence, or the
// client's own abort of an answer out of the protocol.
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

// A value on one line: "1000 (0x03E8)", "\"text\"", "01 02 03".
std::string Value_Line(uint16_t type, const std::vector<uint8_t>& data) {
    const monitor::Value_Texts texts = monitor::Format_Value(type, data);
    const monitor::Data_Type_Info* info = monitor::Data_Type_Of(type);
    if (info && info->Kind == monitor::Value_Kind::Visible_String) return "\"" + texts.Text + "\"";
    if (texts.Decimal.empty()) return texts.Text;
    if (info && info->Kind == monitor::Value_Kind::Real) return texts.Decimal;
    return texts.Decimal + " (" + texts.Hexadecimal + ")";
}

// The operands every SDO command begins with.
struct Sdo_Call {
    canbus::Transport_Address Address;
    uint8_t Node;
    Knowledge Known;
    Object Target;
    milliseconds Timeout;
};

Sdo_Call Sdo_Call_Of(const Invocation& call) {
    const canbus::Transport_Address address = Bus_Operand(call.Operands[0]);
    const uint8_t node = Node_Operand("NODE", call.Operands[1]);
    Knowledge known = Know(call, node);
    Object target = Object_Of(*known.Monitor, node, call.Operands[2], call.Operands[3]);
    return {address, node, std::move(known), std::move(target), Timeout(call, Default_SDO_Timeout)};
}

int Read(const Invocation& call) {
    Sdo_Call sdo = Sdo_Call_Of(call);
    const uint16_t type = Type_Of(call, sdo.Target);
    Bus_Link bus(sdo.Address, sdo.Known.Bit_Rate, false, *sdo.Known.Monitor);
    canopen::SDO_Client client(canopen::Default_SDO_Channel(sdo.Node), sdo.Timeout);
    const canopen::SDO_Result result =
        Transfer(bus, client, client.Upload(sdo.Target.Index, sdo.Target.Sub_Index, Clock::now()));
    if (result.Abort) throw Error(Failure("read", sdo.Node, sdo.Target, result, sdo.Timeout));
    if (call.Option("--value")) {
        const monitor::Value_Texts texts = monitor::Format_Value(type, result.Data);
        std::printf("%s\n", (texts.Decimal.empty() ? texts.Text : texts.Decimal).c_str());
        return Exit_Ok;
    }
    const monitor::Data_Type_Info* info = monitor::Data_Type_Of(type);
    const std::string kind =
        info ? info->Name
             : std::to_string(result.Data.size()) + (result.Data.size() == 1 ? " byte" : " bytes");
    std::printf("%s (%s): %s\n", sdo.Target.Text.c_str(), kind.c_str(),
                Value_Line(type, result.Data).c_str());
    return Exit_Ok;
}

int Write(const Invocation& call) {
    Sdo_Call sdo = Sdo_Call_Of(call);
    const std::string& value = call.Operands[4];
    const monitor::Data_Type_Info* info = monitor::Data_Type_Of(Type_Of(call, sdo.Target));
    if (!info)
        throw Error("the data type of " + sdo.Target.Text +
                    " is not known: give it with --type TYPE, or the node's EDS with --eds FILE "
                    "or --config DIR");
    std::string why;
    auto bytes = monitor::Parse_Value(info->Code, value, &why);
    if (!bytes)
        throw Error("VALUE \"" + value + "\" is no " + info->Name + " for " + sdo.Target.Text +
                    ": " + why);
    Bus_Link bus(sdo.Address, sdo.Known.Bit_Rate, false, *sdo.Known.Monitor);
    canopen::SDO_Client client(canopen::Default_SDO_Channel(sdo.Node), sdo.Timeout);
    const canopen::SDO_Result result = Transfer(
        bus, client,
        client.Download(sdo.Target.Index, sdo.Target.Sub_Index, std::move(*bytes), Clock::now()));
    if (result.Abort) throw Error(Failure("write", sdo.Node, sdo.Target, result, sdo.Timeout));
    return Exit_Ok;
}

// --- NMT ---------------------------------------------------------------------------------

struct Nmt_Word {
    const char* Word;
    canopen::NMT_Command Command;
};
const Nmt_Word Nmt_Words[] = {
    {"start", canopen::NMT_Command::Start},
    {"stop", canopen::NMT_Command::Stop},
    {"preop", canopen::NMT_Command::Enter_Pre_Operational},
    {"reset", canopen::NMT_Command::Reset_Node},
    {"resetcomm", canopen::NMT_Command::Reset_Communication},
};

int Nmt(const Invocation& call) {
    const canbus::Transport_Address address = Bus_Operand(call.Operands[0]);
    const uint8_t node = call.Operands[1] == "all" ? 0 : Node_Operand("NODE", call.Operands[1]);
    const Nmt_Word* word = nullptr;
    std::string words;
    for (const Nmt_Word& known : Nmt_Words) {
        if (call.Operands[2] == known.Word) word = &known;
        words += (words.empty() ? "" : ", ") + std::string(known.Word);
    }
    if (!word) throw Usage_Failure{"COMMAND \"" + call.Operands[2] + "\" is none of " + words};
    Knowledge known = Know(call, node);
    Bus_Link bus(address, known.Bit_Rate, false, *known.Monitor);
    bus.Send(canopen::NMT_Frame(word->Command, node));
    return Exit_Ok;
}

// --- the scan ------------------------------------------------------------------------------

// "node 5: device type 0x000101A4, producer heartbeat time 1000 ms, vendor id
// 0x00000000, ..., state operational"
std::string Scan_Line(const monitor::Scan_Result& found, const monitor::Node_Status& status) {
    std::string line = "node " + std::to_string(found.Node);
    for (size_t k = 0; k < monitor::Scan_Reads.size(); ++k) {
        const monitor::Scan_Read& read = monitor::Scan_Reads[k];
        line += (k == 0 ? ": " : ", ") + std::string(read.Name) + " ";
        if (found.Values[k])
            line += read.Index == 0x1017 ? std::to_string(*found.Values[k]) + " ms"
                                         : Hex(*found.Values[k], 8);
        else if (found.Aborts[k])
            line += "refused (" + Abort_Words(*found.Aborts[k]) + ")";
        else
            line += "not answered";
    }
    if (status.State) line += std::string(", state ") + canopen::NMT_State_Name(*status.State);
    return line;
}

int Scan(const Invocation& call) {
    const canbus::Transport_Address address = Bus_Operand(call.Operands[0]);
    Knowledge known = Know(call, 0);
    monitor::Scan_Options options;
    options.Timeout = Timeout(call, options.Timeout);
    monitor::Monitor& monitor = *known.Monitor;
    Bus_Link bus(address, known.Bit_Rate, false, monitor);
    bus.Send(monitor.Start_Scan(options, monitor::Wall_Now()));
    while (!monitor.Scan()->Done()) {
        if (Stop_Requested()) throw Interrupted();
        for (const Trace_Frame& frame : bus.Receive(Slice))
            bus.Send(monitor.Frame(frame));
        bus.Send(monitor.Tick(monitor::Wall_Now()));
    }
    const std::vector<monitor::Scan_Result> found = monitor.Scan()->Found();
    for (const monitor::Scan_Result& result : found)
        std::printf("%s\n", Scan_Line(result, monitor.Nodes().Node(result.Node)).c_str());
    if (found.empty())
        throw Error("no node answered on " + address.Where() + " (nodes 1 to 127, " +
                    std::to_string(options.Timeout.count()) + " ms each)");
    return Exit_Ok;
}

// --- the trace -------------------------------------------------------------------------

// A trace file written while the frames come, each batch flushed, so that
// what came before stays when the program is killed; ended whole (ASC's
// last line) when the trace ends.
class Trace_Output {
public:
    Trace_Output(const fs::path& path, monitor::Trace_Format format)
        : path_(path), format_(format), file_(path, std::ios::binary | std::ios::trunc) {
        if (!file_) throw Error("cannot write " + Path_Text(path_));
    }

    void Add(const Trace_Frame& frame) {
        // ASC and TRC count from their start: the first frame's time.
        if (!writer_) writer_.emplace(format_, frame.Time);
        writer_->Add(frame);
        ++frames_;
    }
    void Flush() {
        if (writer_) Put(writer_->Take_Lines());
        file_.flush();
        if (!file_) throw Error("cannot write " + Path_Text(path_));
    }
    void Finish() {
        if (!writer_) writer_.emplace(format_, monitor::Wall_Now());
        Put(writer_->Take());
        file_.close();
        if (!file_) throw Error("cannot write " + Path_Text(path_));
    }
    uint64_t Frames() const { return frames_; }
    const fs::path& Path() const { return path_; }

private:
    void Put(const std::string& text) { file_.write(text.data(), std::streamsize(text.size())); }

    fs::path path_;
    monitor::Trace_Format format_;
    std::ofstream file_;
    std::optional<monitor::Trace_Writer> writer_;
    uint64_t frames_ = 0;
};

int Trace(const Invocation& call) {
    const canbus::Transport_Address address = Bus_Operand(call.Operands[0]);
    const std::string* node_text = call.Option("--node");
    const uint8_t node = node_text ? Node_Operand("--node", *node_text) : 0;
    std::optional<Clock::time_point> end;
    if (const std::string* seconds = call.Option("--seconds"))
        end = Clock::now() + std::chrono::seconds(Number("--seconds", *seconds, 1, 100000000,
                                                         "no whole number of seconds from 1 on"));
    std::optional<std::pair<fs::path, monitor::Trace_Format>> saving;
    if (const std::string* file = call.Option("--output")) {
        const fs::path path = fs::u8path(*file);
        const auto format = monitor::Trace_Format_Of_Path(path);
        if (!format)
            throw Usage_Failure{"--output " + *file +
                                ": a trace file ends in .log (candump), .asc or .trc"};
        saving.emplace(path, *format);
    }
    Knowledge known = Know(call, node);
    monitor::Monitor& monitor = *known.Monitor;
    // Watching sends nothing, not even an acknowledgement, where the adapter can.
    Bus_Link bus(address, known.Bit_Rate, true, monitor);
    // Made once the bus is there: a bus that does not open leaves the file as it was.
    std::optional<Trace_Output> output;
    if (saving) output.emplace(saving->first, saving->second);
    std::optional<std::string> lost;
    try {
        while (!Stop_Requested() && (!end || Clock::now() < *end)) {
            for (const Trace_Frame& frame : bus.Receive(Slice)) {
                monitor.Frame(frame);
                const monitor::Frame_Decoding words = monitor.Decode(monitor.Frames().End() - 1);
                std::printf("%s\n", monitor::Frame_Line(frame, words).c_str());
                if (output) output->Add(frame);
            }
            if (output) output->Flush();
            // A reader that went (a pipe closed) ends the trace as Ctrl+C does.
            if (std::fflush(stdout) != 0) break;
        }
    } catch (const Error& error) {
        lost = error.what(); // the file keeps what came before
    }
    if (output) {
        output->Finish();
        std::fprintf(stderr, "lumarsel-cli: %llu frames in %s\n",
                     static_cast<unsigned long long>(output->Frames()),
                     Path_Text(output->Path()).c_str());
    }
    if (lost) throw Error(*lost);
    return Exit_Ok;
}

} // namespace

std::vector<Command> Can_Commands() {
    const Command_Option eds{"--eds", "FILE"}, config{"--config", "DIR"},
        bit_rate{"--bit-rate", "RATE"}, timeout{"--timeout", "MS"}, type{"--type", "TYPE"};
    return {
        {"scan",
         "BUS",
         {config, bit_rate, timeout},
         false,
         "ask nodes 1 to 127 of the bus for their device type (0x1000), 100 ms each (or MS), and "
         "print a line for each node that answers with its identity (0x1018) and heartbeat "
         "period (0x1017)",
         Guarded<Scan>},
        {"read",
         "BUS NODE INDEX [SUB]",
         {eds, config, type, {"--value"}, bit_rate, timeout},
         false,
         "read the object INDEX SUB (decimal or 0x hexadecimal) of the node by SDO, or the object "
         "a NAME alone names (its ParameterName, or the SDO server table's mnemonic with "
         "--config), "
         "and print it with its type (--value: the value alone)",
         Guarded<Read>},
        {"write",
         "BUS NODE INDEX [SUB] VALUE",
         {eds, config, type, bit_rate, timeout},
         false,
         "write VALUE to the object by SDO: a number in decimal or 0x hexadecimal, a text for a "
         "VISIBLE_STRING, hexadecimal byte pairs for an OCTET_STRING or DOMAIN, as the object's "
         "type from the EDS, the configuration or --type says",
         Guarded<Write>},
        {"nmt",
         "BUS NODE COMMAND",
         {config, bit_rate},
         false,
         "send an NMT command to the node, or to every node with NODE all: start, stop, preop, "
         "reset or resetcomm",
         Guarded<Nmt>},
        {"trace",
         "BUS",
         {{"--output", "FILE"}, {"--seconds", "N"}, eds, {"--node", "N"}, config, bit_rate},
         false,
         "print every frame of the bus decoded, one line each, listening only where the adapter "
         "can, until Ctrl+C or for N seconds; --output saves them in FILE as its name ends: .log "
         "(candump), .asc or .trc; --eds names the objects of the node --node N",
         Guarded<Trace>},
    };
}

} // namespace lumarsel::cli
