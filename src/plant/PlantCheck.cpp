/*
 * Compiles each unit of a plant to its images in memory and looks for identifiers that would clash
 * on one CAN bus. Node IDs and used table rows are read back from the image bytes, not from the
 * XML, and become lists of sent and received frames per unit. Those lists are then indexed by node
 * ID and by sent identifier, and three passes over them write the warnings: shared nodes,
 * identifiers with several senders, then receive PDOs. A unit that fails to compile is reported
 * and takes no part in the later passes.
 */
#include "PlantCheck.h"

#include "canopen_maps/MapTables.h"
#include "images/ImageCompiler.h"
#include "images/ImageLayout.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace lumarsel {
namespace {

// Reads a little-endian number: the bytes 85 01 00 00 give 0x185. The width may be at most 4, as a
// larger shift would leave the 32-bit value, and the caller must keep offset + width inside the
// image.
uint32_t Load(const std::vector<uint8_t>& image, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint32_t{image[offset + i]} << (8 * i);
    return value;
}

std::string Hex_Id(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(id));
    return text;
}

constexpr uint32_t Lowest_Node = 1, Highest_Node = 127;
// The transmit PDO identifiers of the predefined connection set: a base
// plus the node ID.
constexpr uint32_t Transmit_Bases[] = {0x180, 0x280, 0x380, 0x480};
// The receive PDO identifiers of the predefined connection set.
constexpr uint32_t Receive_Bases[] = {0x200, 0x300, 0x400, 0x500};
// Every identifier that the predefined connection set gives a node: its
// emergency, its PDOs, its SDO answers and requests, its heartbeat.
constexpr uint32_t Node_Bases[] = {0x080, 0x180, 0x200, 0x280, 0x300, 0x380,
                                   0x400, 0x480, 0x500, 0x580, 0x600, 0x700};

// The base itself is outside the range, since node 0 is not a node: 0x180 gives false, 0x181 to
// 0x1FF give true, and 0x200 is false again.
bool Node_Based(uint32_t id) {
    for (const uint32_t base : Node_Bases)
        if (id >= base + Lowest_Node && id <= base + Highest_Node) return true;
    return false;
}

// Who in a device sends a frame: the node itself (its heartbeat,
// emergency, SDO answers), a transmit PDO or an SDO client row.
enum class Sender { Node, Transmit_PDO, SDO_Client, None };

// Unit is the index into the caller's list of units, through which the warnings find the unit's
// name and its node.
struct Frame {
    size_t Unit;
    uint32_t Id;
    std::string What;
    Sender By = Sender::None;
};

struct Unit_Frames {
    uint32_t Node = 0;
    std::vector<Frame> Sends;
    std::vector<Frame> Receives; // receive PDOs
};

const Bank1_Field& Node_Field() {
    for (const Bank1_Field& field : Bank1_Fields())
        if (!field.Keys.empty() && field.Keys[0].Key == ParGenKey::CANopen_IDDev) return field;
    return Bank1_Fields().front();
}

// The frames a device sends and takes as its images make it.
Unit_Frames Frames_Of(size_t unit, const Images& images, const MessageCatalogue& catalogue) {
    Unit_Frames frames;
    const Bank1_Field& node = Node_Field();
    frames.Node = Load(images.Bank1, node.Offset, node.Width);
    // A node ID outside 1 to 127 yields no heartbeat, emergency or SDO answer, but the unit's
    // table rows are still collected below.
    if (frames.Node >= Lowest_Node && frames.Node <= Highest_Node) {
        const std::pair<uint32_t, int> own[] = {{0x700, Plant_Msg::Heartbeat},
                                                {0x080, Plant_Msg::Emergency},
                                                {0x580, Plant_Msg::SDO_Answer}};
        for (const auto& [base, text] : own)
            frames.Sends.push_back({unit, base + frames.Node, catalogue[text], Sender::Node});
    }
    for (size_t t = 0; t < Map_Table_Count; ++t) {
        const Map_Table_Layout& table = Map_Table_Layouts[t];
        const bool pdo = table.Source().Table.File_Name == std::string(PDO_File_Name);
        const bool client = table.Source().Table.File_Name == std::string(SDO_Client_File_Name);
        if (!pdo && !client) continue;
        // The row count is in Bank1 while the records themselves are in Bank2; rows past the count
        // are not read.
        const uint32_t used = Load(images.Bank1, table.Count_Field, 4);
        for (uint32_t r = 0; r < used; ++r) {
            const size_t at = Map_Table_Offset(t) + r * Map_Record_Size;
            const std::string row = Table_Row_Text(table.Table, table.Page, r, catalogue);
            if (client) {
                // An SDO client sends its requests on 0x600 plus the node it asks.
                frames.Sends.push_back(
                    {unit, 0x600u + images.Bank2[at + 7], row, Sender::SDO_Client});
            } else if (table.Page == 1) {
                // Page 1 of the PDO file holds the transmit PDOs; its other rows are taken as
                // receive PDOs.
                frames.Sends.push_back(
                    {unit, Load(images.Bank2, at, 4), row, Sender::Transmit_PDO});
            } else {
                frames.Receives.push_back({unit, Load(images.Bank2, at, 4), row});
            }
        }
    }
    return frames;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

bool Own_Transmit_PDO(const Frame& sent, uint32_t node) {
    if (sent.By != Sender::Transmit_PDO) return false;
    for (const uint32_t base : Transmit_Bases)
        if (sent.Id == base + node) return true;
    return false;
}

} // namespace

Plant_Check Check_Plant(const std::vector<Plant_Unit>& units, const MessageCatalogue& catalogue) {
    Plant_Check check;
    std::vector<std::optional<Unit_Frames>> frames(units.size());
    for (size_t u = 0; u < units.size(); ++u) {
        try {
            frames[u] =
                Frames_Of(u, Compile_Images(Configuration_Files_In(units[u].Folder)), catalogue);
        } catch (const std::exception& error) {
            // The entry in frames stays empty, which is how the later loops know to skip this
            // unit.
            check.Failures.push_back(
                Fill_In(catalogue[Plant_Msg::Does_Not_Compile], {units[u].Name, error.what()}));
        }
    }
    std::map<uint32_t, std::vector<size_t>> by_node;
    // The pointers lead into the Sends vectors held by frames, so frames must not be changed once
    // this map is being filled.
    std::map<uint32_t, std::vector<const Frame*>> senders;
    for (size_t u = 0; u < units.size(); ++u) {
        if (!frames[u]) continue;
        by_node[frames[u]->Node].push_back(u);
        for (const Frame& sent : frames[u]->Sends)
            senders[sent.Id].push_back(&sent);
    }
    for (const auto& [node, sharing] : by_node) {
        if (sharing.size() < 2) continue;
        std::vector<std::string> names;
        for (const size_t u : sharing)
            names.push_back(units[u].Name);
        check.Warnings.push_back(
            Fill_In(catalogue[Plant_Msg::Shared_Node], {Joined(names), std::to_string(node)}));
    }
    for (const auto& [id, sent] : senders) {
        std::set<size_t> distinct;
        std::set<uint32_t> nodes;
        // Two units on node 5 both send 0x705, 0x085 and 0x585, which the shared-node warning
        // already covers. If a PDO or SDO client row also uses one of these identifiers, this
        // turns false and the clash is reported.
        bool only_own_frames = true;
        for (const Frame* frame : sent) {
            // Counting units rather than frames means that two rows of one unit on the same
            // identifier give no warning.
            distinct.insert(frame->Unit);
            nodes.insert(frames[frame->Unit]->Node);
            only_own_frames &= frame->By == Sender::Node;
        }
        // The node's own frames of units with one node ID are that finding.
        if (distinct.size() < 2 || (only_own_frames && nodes.size() == 1)) continue;
        std::vector<std::string> names;
        for (const Frame* frame : sent)
            names.push_back(units[frame->Unit].Name + " (" + frame->What + ")");
        check.Warnings.push_back(
            Fill_In(catalogue[Plant_Msg::Sent_By_Several], {Hex_Id(id), Joined(names)}));
    }
    for (const auto& unit : frames) {
        if (!unit) continue;
        for (const Frame& taken : unit->Receives) {
            for (const uint32_t base : Receive_Bases) {
                // The subtraction is unsigned and wraps when the identifier is below the base, so
                // the next test must reject that case before the result is used. For 0x205, base
                // 0x200 finds node 5, while base 0x300 wraps and is dropped.
                const auto owners = by_node.find(taken.Id - base);
                if (taken.Id <= base || owners == by_node.end() || owners->first == unit->Node)
                    continue;
                for (const size_t owner : owners->second)
                    check.Warnings.push_back(Fill_In(
                        catalogue[Plant_Msg::Receives_Others],
                        {units[taken.Unit].Name, Hex_Id(taken.Id), taken.What, units[owner].Name}));
            }
            const auto found = senders.find(taken.Id);
            // An identifier outside the node-based ranges, such as 0x680, gives no warning here
            // even if another unit sends it.
            if (found == senders.end() || !Node_Based(taken.Id)) continue;
            for (const Frame* sent : found->second) {
                // The node compared is the sender's: node 5 sending a PDO on 0x185 may be received
                // by others, but node 5 sending on 0x186 is reported.
                if (sent->Unit == taken.Unit || Own_Transmit_PDO(*sent, frames[sent->Unit]->Node))
                    continue;
                check.Warnings.push_back(Fill_In(catalogue[Plant_Msg::Received_Not_Meant],
                                                 {units[taken.Unit].Name, Hex_Id(taken.Id),
                                                  taken.What, units[sent->Unit].Name, sent->What}));
            }
        }
    }
    return check;
}

} // namespace lumarsel
