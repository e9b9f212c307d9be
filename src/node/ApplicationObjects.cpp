/*
 * Serves manufacturer objects of the dictionary straight from the node's data array. The
 * constructor binds each such entry under a tag, which Value and Set later use to find the row
 * whose positions they gather from or scatter to. No value is kept here, so a read sees whatever
 * the array holds at that moment.
 */
#include "ApplicationObjects.h"

#include <array>

namespace lumarsel::node {

Application_Objects::Application_Objects(Node_Context& node, Node_Dictionary& dictionary,
                                         const std::vector<Server_Entry>& entries)
    : node_(node), entries_(entries) {
    // The tag is the place in entries_, and entries passed over keep theirs, so the list must stay
    // unchanged while this object lives.
    for (size_t tag = 0; tag < entries_.size(); ++tag) {
        const Server_Entry& entry = entries_[tag];
        const Served_Entry* served = dictionary.Served(entry.Index, entry.Sub_Index);
        if (!served || served->Object->List != canopen::Od_List::Manufacturer) continue;
        dictionary.Bind(entry.Index, entry.Sub_Index, *this, static_cast<uint32_t>(tag));
        dictionary.Set_Sizes(entry.Index, entry.Sub_Index,
                             entry.Read ? SDO_Entry_Length(entry.Read->Size) : 0,
                             entry.Write ? SDO_Entry_Length(entry.Write->Size) : 0);
    }
}

uint32_t Application_Objects::Value(uint32_t tag) const {
    const SDO_Server_Record* read = entries_[tag].Read;
    if (!read) return 0;
    std::array<uint8_t, 4> bytes{};
    node_.Data.Gather(read->Positions, SDO_Entry_Length(read->Size), bytes.data());
    // Low byte first: a two-byte entry holding 2A 07 gives 0x072A, its upper bytes staying zero
    // from the initialiser.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void Application_Objects::Set(uint32_t tag, uint32_t value) {
    const SDO_Server_Record* write = entries_[tag].Write;
    if (!write) return;
    const std::array<uint8_t, 4> bytes = {
        static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    node_.Data.Scatter(write->Positions, bytes.data(), SDO_Entry_Length(write->Size));
}

} // namespace lumarsel::node
