#pragma once

// What each frame of a trace is: its service and node, for filters, and its
// meaning in words, by CiA 301 and by the open configuration (its PDO table,
// its objects' mnemonics, its dictionary).

#include "Dictionary.h"
#include "MonitorTexts.h"
#include "Trace.h"
#include "live/LiveTables.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumarsel::monitor {

struct Frame_Class {
    Service What = Service::Other;
    uint8_t Node = 0; // 0: none, or every node (an NMT command to all)
};

struct Frame_Decoding {
    Frame_Class Class;
    std::string Text; // "start node 5", "0x8130 life guard or heartbeat error; ...", ...
};

class Frame_Decoder {
public:
    // The predefined connection set alone, without a configuration.
    Frame_Decoder();
    // With the configuration of the converter at `node` (0 when not known):
    // its PDOs by the PDO table, its objects by the SDO server table's
    // mnemonics and by `objects`, which names the communication objects of
    // every node too.
    Frame_Decoder(const Configuration_Maps& maps, uint8_t node, Dictionary objects);

    Frame_Class Classify(const Can_Frame& frame) const;
    // The frame in words; `transfer` is the frame's SDO transfer when kept.
    Frame_Decoding Decode(const Trace_Frame& frame, const Sdo_Mark& mark,
                          const Sdo_Transfer* transfer) const;
    Frame_Decoding Decode(const Trace& trace, uint64_t number) const;

    uint8_t Node() const { return node_; }
    const Dictionary& Objects() const { return objects_; }
    // The entry of a node's object: the dictionary's for the converter's
    // node, and for the communication objects (0x1000 to 0x1FFF) of any
    // node, whose types CiA 301 fixes; nullptr otherwise.
    const Od_Entry* Entry(uint8_t node, uint16_t index, uint8_t sub_index) const;
    // The converter's mnemonic of the object from the SDO server table, else
    // the dictionary's name; empty when neither names it.
    std::string Name(uint8_t node, uint16_t index, uint8_t sub_index) const;
    // The configuration's PDO of a frame, decoded.
    std::optional<Live_PDO> PDO(const Can_Frame& frame) const;
    // The configuration's objects of the SDO server table.
    const std::vector<Live_Object>& Configured_Objects() const { return configured_; }

private:
    std::string SDO_Text(const Trace_Frame& frame, const Sdo_Mark& mark,
                         const Sdo_Transfer* transfer, uint8_t node) const;
    std::string PDO_Name(const Can_Frame& frame) const;
    std::string PDO_Text(const Can_Frame& frame) const;
    std::string Remote_Text(const Can_Frame& frame, const Frame_Class& what) const;

    uint8_t node_ = 0;
    std::optional<PDO_Decoder> pdos_;
    Dictionary objects_;
    std::vector<Live_Object> configured_;
    std::unordered_map<uint32_t, size_t> configured_at_; // index << 8 | sub -> configured_
    // The class of each standard identifier, but for what its data decides
    // (an NMT command's node, boot-up or heartbeat): service | node << 8.
    std::array<uint16_t, 2048> classes_{};
};

// --- filters -------------------------------------------------------------------------

struct Trace_Filter {
    std::bitset<128> Nodes; // none set: every node; frames of no node pass only then
    std::bitset<Service_Count> Services = std::bitset<Service_Count>().set();
    uint32_t Id_Low = 0;
    uint32_t Id_High = 0x1FFFFFFF;

    bool Passes(const Can_Frame& frame, const Frame_Class& what) const;
};

// The texts a window's fields and a command line give a filter, each
// nullopt when it does not read: node lists "5", "1,5-7" (1 to 127; empty:
// every node); service lists by Service_Name, "SDO,PDO" (empty: all); an
// identifier "0x185" or range "0x580-0x5FF" (empty: all). Numbers are
// decimal or 0x hexadecimal.
std::optional<std::bitset<128>> Parse_Node_List(std::string_view text);
std::optional<std::bitset<Service_Count>> Parse_Service_List(std::string_view text);
std::optional<std::pair<uint32_t, uint32_t>> Parse_Id_Range(std::string_view text);

// A frame as cansend takes it: "205#0102" (three hexadecimal digits a
// standard identifier, eight an extended one), bytes in pairs with or
// without dots between them, "705#R" or "185#R2" a remote frame asking for
// that many bytes; nullopt for a text of another form.
std::optional<Can_Frame> Parse_Cansend_Frame(std::string_view text);
// The same form of a frame: "205#0102", "705#R1".
std::string Cansend_Text(const Can_Frame& frame);

// The numbers of a trace's frames that pass a filter, kept up to date as
// the trace grows and forgets: what a window's list shows.
class Trace_View {
public:
    explicit Trace_View(Trace_Filter filter = {});

    // Takes effect at the next Update, which then looks at every frame.
    void Set_Filter(const Trace_Filter& filter);
    const Trace_Filter& Filter() const { return filter_; }

    // Drops the frames the trace no longer holds and adds the new ones that
    // pass; returns how many rows were dropped from the front.
    size_t Update(const Trace& trace, const Frame_Decoder& decoder);

    size_t Size() const { return numbers_.size(); }
    uint64_t Number(size_t row) const { return numbers_[row]; }

private:
    Trace_Filter filter_;
    std::deque<uint64_t> numbers_;
    uint64_t seen_ = 0; // frames before this number are looked at
    bool fresh_ = true;
};

// One line for a terminal: "1700000000.123456 Rx 185 [2] 2A 07  PDO 5  TPDO 1 Levels: ...";
// a remote frame's data is "R".
std::string Frame_Line(const Trace_Frame& frame, const Frame_Decoding& decoding);

} // namespace lumarsel::monitor
