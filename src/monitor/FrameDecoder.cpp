#include "FrameDecoder.h"

#include "Clock.h"

#include "canopen/Canopen.h"
#include "canopen/Sdo.h"
#include "common/IntegerText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace lumarsel::monitor {
namespace {

using canopen::Function;
using canopen::SDO_Kind;

constexpr uint16_t Pack(Service service, uint8_t node) {
    return static_cast<uint16_t>(static_cast<uint16_t>(service) | node << 8);
}

// The services of the predefined connection set, by canopen::Classify.
constexpr std::pair<Function, Service> Function_Services[] = {
    {Function::NMT, Service::NMT},
    {Function::SYNC, Service::SYNC},
    {Function::EMCY, Service::EMCY},
    {Function::TIME, Service::TIME},
    {Function::TPDO, Service::PDO},
    {Function::RPDO, Service::PDO},
    {Function::SDO_Response, Service::SDO},
    {Function::SDO_Request, Service::SDO},
    {Function::Heartbeat, Service::Heartbeat},
};
// Layer setting services: master to devices and back.
constexpr uint32_t LSS_Ids[] = {0x7E4, 0x7E5};

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Bytes_Text(const uint8_t* data, size_t length) {
    std::string text;
    char pair[4];
    for (size_t k = 0; k < length; ++k) {
        std::snprintf(pair, sizeof pair, k == 0 ? "%02X" : " %02X", unsigned(data[k]));
        text += pair;
    }
    return text;
}

std::string NMT_Text(const Can_Frame& frame) {
    const auto request = canopen::Decode_NMT(frame);
    if (!request) return "NMT frame of " + std::to_string(frame.Length) + " bytes";
    return std::string(NMT_Command_Name(request->Command)) +
           (request->Node == 0 ? " all nodes" : " node " + std::to_string(request->Node));
}

std::string SYNC_Text(const Can_Frame& frame) {
    if (frame.Length == 0) return "SYNC";
    if (frame.Length == 1) return "SYNC counter " + std::to_string(frame.Data[0]);
    return "SYNC of " + std::to_string(frame.Length) + " bytes";
}

// TIME: milliseconds after midnight (28 bits) and days since 1984-01-01.
std::string TIME_Text(const Can_Frame& frame) {
    if (frame.Length != 6) return "TIME of " + std::to_string(frame.Length) + " bytes";
    const uint8_t* b = frame.Data.data();
    const uint32_t ms =
        (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24) & 0x0FFFFFFF;
    const int64_t days_1984 = b[4] | b[5] << 8;
    const Civil_Time date = Civil_From_Days(days_1984 + Days_From_Civil(1984, 1, 1));
    char text[48];
    std::snprintf(text, sizeof text, "TIME %04d-%02u-%02u %02u:%02u:%02u.%03u", date.Year,
                  date.Month, date.Day, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string EMCY_Text(const Can_Frame& frame) {
    const auto emergency = canopen::Decode_EMCY(frame);
    if (!emergency) return "EMCY of " + std::to_string(frame.Length) + " bytes";
    return Hex(emergency->Code, 4) + " " + EMCY_Code_Text(emergency->Code) + "; error register " +
           Hex(emergency->Error_Register, 2) + " (" +
           Error_Register_Text(emergency->Error_Register) + "); " +
           Bytes_Text(emergency->Manufacturer.data(), emergency->Manufacturer.size());
}

std::string Heartbeat_Text(const Can_Frame& frame) {
    const auto heartbeat = canopen::Decode_Heartbeat(frame);
    if (!heartbeat) return "heartbeat of " + std::to_string(frame.Length) + " bytes";
    if (heartbeat->State == canopen::NMT_State::Boot_Up) return "boot-up";
    const std::string name = canopen::NMT_State_Name(heartbeat->State);
    return name == "unknown" ? "state " + Hex(static_cast<uint8_t>(heartbeat->State), 2) : name;
}

} // namespace

Frame_Decoder::Frame_Decoder() {
    for (uint32_t id = 0; id < classes_.size(); ++id) {
        const canopen::Cob cob = canopen::Classify(id);
        uint16_t packed = Pack(Service::Other, 0);
        for (const auto& [function, service] : Function_Services) {
            if (function == cob.Kind) packed = Pack(service, cob.Node);
        }
        for (uint32_t lss : LSS_Ids) {
            if (id == lss) packed = Pack(Service::LSS, 0);
        }
        classes_[id] = packed;
    }
}

Frame_Decoder::Frame_Decoder(const Configuration_Maps& maps, uint8_t node, Dictionary objects)
    : Frame_Decoder() {
    node_ = node;
    pdos_.emplace(maps);
    objects_ = std::move(objects);
    configured_ = Live_Objects(maps);
    for (size_t o = 0; o < configured_.size(); ++o)
        configured_at_.emplace(configured_[o].Index << 8 | configured_[o].Sub_Index, o);
    // A PDO of the table takes its identifier from the predefined set,
    // where a node may send a PDO on it.
    const uint8_t none[8] = {};
    for (uint32_t id = 0; id < classes_.size(); ++id) {
        if (canopen::Restricted_COB_ID(id) || !pdos_->Decode(id, none, 0)) continue;
        classes_[id] =
            Pack(Service::PDO, node != 0 ? node : static_cast<uint8_t>(classes_[id] >> 8));
    }
}

Frame_Class Frame_Decoder::Classify(const Can_Frame& frame) const {
    if (frame.Extended) {
        if (pdos_ && pdos_->Decode(frame.Id | canopen::COB_Extended, frame.Data.data(), 0))
            return {Service::PDO, node_};
        return {};
    }
    const uint16_t packed = classes_[frame.Id & 0x7FF];
    Frame_Class what{static_cast<Service>(packed & 0xFF), static_cast<uint8_t>(packed >> 8)};
    if (frame.Remote) return what; // a request: its data decides nothing
    if (what.What == Service::NMT && frame.Length == 2 && frame.Data[1] <= canopen::Max_Node_Id)
        what.Node = frame.Data[1];
    if (what.What == Service::Heartbeat && frame.Length == 1 && frame.Data[0] == 0)
        what.What = Service::Boot_Up;
    return what;
}

std::optional<Live_PDO> Frame_Decoder::PDO(const Can_Frame& frame) const {
    if (!pdos_ || frame.Remote) return std::nullopt;
    if (!frame.Extended && canopen::Restricted_COB_ID(frame.Id)) return std::nullopt;
    const uint32_t cob_id = frame.Extended ? frame.Id | canopen::COB_Extended : frame.Id;
    return pdos_->Decode(cob_id, frame.Data.data(), frame.Length);
}

const Od_Entry* Frame_Decoder::Entry(uint8_t node, uint16_t index, uint8_t sub_index) const {
    if (node != node_ && (index < 0x1000 || index > 0x1FFF)) return nullptr;
    return objects_.Find(index, sub_index);
}

std::string Frame_Decoder::Name(uint8_t node, uint16_t index, uint8_t sub_index) const {
    if (node == node_ && node != 0) {
        const auto it = configured_at_.find(static_cast<uint32_t>(index << 8 | sub_index));
        if (it != configured_at_.end() && !configured_[it->second].Mnemonic.empty())
            return configured_[it->second].Mnemonic;
    }
    const Od_Entry* entry = Entry(node, index, sub_index);
    return entry == nullptr ? std::string() : entry->Name;
}

// A PDO's name: by the configuration's table ("TPDO 1 Levels"), else by the
// predefined set ("TPDO1").
std::string Frame_Decoder::PDO_Name(const Can_Frame& frame) const {
    Can_Frame data = frame;
    data.Remote = false;
    if (const auto pdo = PDO(data)) {
        std::string name =
            std::string(pdo->From_Converter ? "TPDO " : "RPDO ") + std::to_string(pdo->Row + 1);
        return pdo->Mnemonic.empty() ? name : name + " " + pdo->Mnemonic;
    }
    const canopen::Cob cob = canopen::Classify(frame.Id);
    return (cob.Kind == Function::TPDO ? "TPDO" : "RPDO") + std::to_string(cob.PDO);
}

std::string Frame_Decoder::PDO_Text(const Can_Frame& frame) const {
    const auto pdo = PDO(frame);
    if (!pdo) return PDO_Name(frame);
    std::string text = PDO_Name(frame) + ":";
    for (const Live_PDO_Byte& byte : pdo->Bytes)
        text += " " + std::to_string(byte.Position) + "=" + Hex(byte.Value, 2);
    return text;
}

// A remote frame asks for the frame of its identifier: a PDO, or on a
// node's heartbeat identifier its state (node guarding).
std::string Frame_Decoder::Remote_Text(const Can_Frame& frame, const Frame_Class& what) const {
    if (what.What == Service::Heartbeat) return "node guarding request";
    const std::string asked = what.What == Service::PDO ? " for " + PDO_Name(frame) : "";
    return "remote request" + asked + " of " + std::to_string(frame.Length) + " bytes";
}

std::string Frame_Decoder::SDO_Text(const Trace_Frame& trace_frame, const Sdo_Mark& mark,
                                    const Sdo_Transfer* transfer, uint8_t node) const {
    const Can_Frame& frame = trace_frame.Frame;
    const bool request = frame.Id > canopen::SDO_Request_Base;
    const auto message = request ? canopen::Decode_Request(frame) : canopen::Decode_Response(frame);
    if (!message) return "SDO frame of " + std::to_string(frame.Length) + " bytes";
    const bool initiate = message->Kind == SDO_Kind::Initiate_Download ||
                          message->Kind == SDO_Kind::Initiate_Upload ||
                          message->Kind == SDO_Kind::Abort;
    if (message->Kind == SDO_Kind::Unknown)
        return "block transfer or unknown command " + Hex(frame.Data[0] >> 5, 1);
    if (!initiate && transfer == nullptr && mark.Transfer == 0)
        return "segment of a transfer not seen";
    // An initiate and an abort name their object; a segment, its transfer's.
    const uint16_t index = initiate ? message->Index : mark.Index;
    const uint8_t sub_index = initiate ? message->Sub_Index : mark.Sub_Index;
    std::string object = Hex(index, 4) + " sub " + std::to_string(sub_index);
    if (const std::string name = Name(node, index, sub_index); !name.empty()) object += " " + name;
    const Od_Entry* entry = Entry(node, index, sub_index);
    const uint16_t type = entry != nullptr ? entry->Data_Type : 0;
    const auto value = [&](const uint8_t* data, size_t length) {
        return " = " + Value_Summary(type, std::vector<uint8_t>(data, data + length));
    };
    const bool ended_here = transfer != nullptr && transfer->End == Sdo_Transfer::State::Done &&
                            transfer->Ended == trace_frame.Time;
    const auto whole_value = [&]() {
        return transfer->Data_Seen ? value(transfer->Data.data(), transfer->Data.size())
                                   : std::string(" done");
    };
    const std::string segment = ": segment of " + std::to_string(message->Length) + " bytes";
    switch (message->Kind) {
    case SDO_Kind::Abort:
        return "abort " + object + ": " + Hex(static_cast<uint32_t>(message->Abort_Code), 8) + " " +
               canopen::SDO_Abort_Text(message->Abort_Code);
    case SDO_Kind::Initiate_Download:
        if (!request) return "write " + object + (ended_here ? " done" : ": go on");
        if (message->Expedited)
            return "write " + object + value(message->Data.data(), message->Length);
        return "write " + object + ": " +
               (message->Size_Indicated ? std::to_string(message->Size) + " bytes follow"
                                        : std::string("segments follow"));
    case SDO_Kind::Download_Segment:
        if (!request) return "write " + object + (ended_here ? whole_value() : ": segment taken");
        return "write " + object + segment + (message->Last ? ", the last" : "");
    case SDO_Kind::Initiate_Upload:
        if (request) return "read " + object;
        if (message->Expedited)
            return "read " + object + value(message->Data.data(), message->Length);
        return "read " + object + ": " +
               (message->Size_Indicated ? std::to_string(message->Size) + " bytes follow"
                                        : std::string("segments follow"));
    case SDO_Kind::Upload_Segment:
        if (request) return "read " + object + ": next segment";
        if (ended_here) return "read " + object + whole_value();
        return "read " + object + segment;
    case SDO_Kind::Unknown:
        break;
    }
    return {};
}

Frame_Decoding Frame_Decoder::Decode(const Trace_Frame& frame, const Sdo_Mark& mark,
                                     const Sdo_Transfer* transfer) const {
    Frame_Decoding decoding{Classify(frame.Frame), {}};
    const uint8_t node = decoding.Class.Node;
    if (frame.Frame.Remote) {
        decoding.Text = Remote_Text(frame.Frame, decoding.Class);
        return decoding;
    }
    switch (decoding.Class.What) {
    case Service::NMT:
        decoding.Text = NMT_Text(frame.Frame);
        break;
    case Service::SYNC:
        decoding.Text = SYNC_Text(frame.Frame);
        break;
    case Service::TIME:
        decoding.Text = TIME_Text(frame.Frame);
        break;
    case Service::EMCY:
        decoding.Text = EMCY_Text(frame.Frame);
        break;
    case Service::PDO:
        decoding.Text = PDO_Text(frame.Frame);
        break;
    case Service::SDO:
        decoding.Text = SDO_Text(frame, mark, transfer, node);
        break;
    case Service::Heartbeat:
    case Service::Boot_Up:
        decoding.Text = Heartbeat_Text(frame.Frame);
        break;
    case Service::LSS:
        decoding.Text =
            frame.Frame.Length > 0 ? "LSS command " + Hex(frame.Frame.Data[0], 2) : "LSS";
        break;
    case Service::Other:
        break;
    }
    return decoding;
}

Frame_Decoding Frame_Decoder::Decode(const Trace& trace, uint64_t number) const {
    return Decode(trace.At(number), trace.Mark(number), trace.Transfer(number));
}

bool Trace_Filter::Passes(const Can_Frame& frame, const Frame_Class& what) const {
    if (!Services[static_cast<size_t>(what.What)] || frame.Id < Id_Low || frame.Id > Id_High)
        return false;
    if (Nodes.none()) return true;
    if (what.Node == 0) return what.What == Service::NMT; // a command to every node
    return Nodes[what.Node];
}

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Calls `take` with each comma-separated piece, trimmed; false when it
// says no.
template <typename Take> bool Each_Piece(std::string_view text, Take take) {
    while (!Trimmed(text).empty()) {
        const size_t comma = text.find(',');
        if (!take(Trimmed(text.substr(0, comma)))) return false;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (Trimmed(text).empty()) return false; // a trailing comma
    }
    return true;
}

std::optional<std::pair<int64_t, int64_t>> Range(std::string_view text) {
    const size_t dash = text.find('-', 1);
    const auto low = Parse_Int64(Trimmed(text.substr(0, dash)));
    const auto high =
        dash == std::string_view::npos ? low : Parse_Int64(Trimmed(text.substr(dash + 1)));
    if (!low || !high || *low > *high) return std::nullopt;
    return std::pair(*low, *high);
}

} // namespace

std::optional<std::bitset<128>> Parse_Node_List(std::string_view text) {
    std::bitset<128> nodes;
    const bool read = Each_Piece(text, [&](std::string_view piece) {
        const auto range = Range(piece);
        if (!range || range->first < canopen::Min_Node_Id || range->second > canopen::Max_Node_Id)
            return false;
        for (int64_t node = range->first; node <= range->second; ++node)
            nodes.set(static_cast<size_t>(node));
        return true;
    });
    return read ? std::optional(nodes) : std::nullopt;
}

std::optional<std::bitset<Service_Count>> Parse_Service_List(std::string_view text) {
    std::bitset<Service_Count> services;
    const bool read = Each_Piece(text, [&](std::string_view piece) {
        const auto service = Service_Of_Name(piece);
        if (service) services.set(static_cast<size_t>(*service));
        return service.has_value();
    });
    if (!read) return std::nullopt;
    return services.none() ? services.set() : services;
}

std::optional<std::pair<uint32_t, uint32_t>> Parse_Id_Range(std::string_view text) {
    if (Trimmed(text).empty()) return std::pair<uint32_t, uint32_t>(0, 0x1FFFFFFF);
    const auto range = Range(Trimmed(text));
    if (!range || range->first < 0 || range->second > 0x1FFFFFFF) return std::nullopt;
    return std::pair(static_cast<uint32_t>(range->first), static_cast<uint32_t>(range->second));
}

std::optional<Can_Frame> Parse_Cansend_Frame(std::string_view text) {
    text = Trimmed(text);
    const size_t hash = text.find('#');
    if (hash == std::string_view::npos || (hash != 3 && hash != 8)) return std::nullopt;
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const std::string_view id = text.substr(0, hash);
    if (!std::all_of(id.begin(), id.end(), hex)) return std::nullopt;
    Can_Frame frame;
    frame.Id = static_cast<uint32_t>(std::stoul(std::string(id), nullptr, 16));
    frame.Extended = hash == 8;
    if (frame.Id > (frame.Extended ? 0x1FFFFFFFu : 0x7FFu)) return std::nullopt;
    std::string_view data = text.substr(hash + 1);
    if (!data.empty() && (data.front() == 'R' || data.front() == 'r')) {
        frame.Remote = true;
        if (data.size() > 2 || (data.size() == 2 && (data[1] < '0' || data[1] > '8')))
            return std::nullopt;
        frame.Length = data.size() == 2 ? static_cast<uint8_t>(data[1] - '0') : 0;
        return frame;
    }
    while (!data.empty()) {
        if (data.front() == '.') data.remove_prefix(1);
        if (data.size() < 2 || !hex(data[0]) || !hex(data[1]) || frame.Length == 8)
            return std::nullopt;
        frame.Data[frame.Length++] =
            static_cast<uint8_t>(std::stoul(std::string(data.substr(0, 2)), nullptr, 16));
        data.remove_prefix(2);
    }
    return frame;
}

std::string Cansend_Text(const Can_Frame& frame) {
    char text[32];
    std::snprintf(text, sizeof text, frame.Extended ? "%08X#" : "%03X#", unsigned(frame.Id));
    std::string line = text;
    if (frame.Remote) return line + "R" + (frame.Length > 0 ? std::to_string(frame.Length) : "");
    for (size_t k = 0; k < frame.Length && k < 8; ++k) {
        std::snprintf(text, sizeof text, "%02X", unsigned(frame.Data[k]));
        line += text;
    }
    return line;
}

Trace_View::Trace_View(Trace_Filter filter) : filter_(filter) {}

void Trace_View::Set_Filter(const Trace_Filter& filter) {
    filter_ = filter;
    fresh_ = true;
}

size_t Trace_View::Update(const Trace& trace, const Frame_Decoder& decoder) {
    size_t dropped = 0;
    if (fresh_) {
        dropped = numbers_.size();
        numbers_.clear();
        seen_ = trace.First();
        fresh_ = false;
    }
    while (!numbers_.empty() && numbers_.front() < trace.First()) {
        numbers_.pop_front();
        ++dropped;
    }
    for (uint64_t n = std::max(seen_, trace.First()); n < trace.End(); ++n) {
        const Can_Frame& frame = trace.Frame(n);
        if (filter_.Passes(frame, decoder.Classify(frame))) numbers_.push_back(n);
    }
    seen_ = trace.End();
    return dropped;
}

std::string Frame_Line(const Trace_Frame& frame, const Frame_Decoding& decoding) {
    const Can_Frame& f = frame.Frame;
    char id[16];
    std::snprintf(id, sizeof id, f.Extended ? "%08X" : "%03X", unsigned(f.Id));
    std::string line = Seconds_Text(frame.Time) + (frame.Way == Direction::Sent ? " Tx " : " Rx ") +
                       id + " [" + std::to_string(f.Length) + "]";
    const std::string bytes =
        f.Remote ? "R" : Bytes_Text(f.Data.data(), std::min<size_t>(f.Length, 8));
    if (!bytes.empty()) line += " " + bytes;
    line += "  " + std::string(Service_Name(decoding.Class.What));
    if (decoding.Class.Node != 0) line += " " + std::to_string(decoding.Class.Node);
    if (!decoding.Text.empty()) line += "  " + decoding.Text;
    return line;
}

} // namespace lumarsel::monitor
