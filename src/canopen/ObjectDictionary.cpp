#include "ObjectDictionary.h"

#include "Canopen.h"

#include <algorithm>
#include <iterator>

namespace lumarsel::canopen {
namespace {

// SYNC's flag that the node produces it (COB_No_RTR's bit in a PDO's COB-ID).
constexpr uint32_t SYNC_Generate = 1u << 30;
// Bits 0 to 30 of a PDO's COB-ID: all but the flag that makes it invalid.
constexpr uint32_t PDO_Kept_While_Valid = ~COB_Invalid;
// The PDOs go on events of the device (0xFE, manufacturer's; 0xFF, the
// profile's): no synchronous PDOs.
constexpr uint32_t Event_Driven_Types[] = {0xFE, 0xFF};

bool Valid(uint32_t cob_id) {
    return (cob_id & COB_Invalid) == 0;
}

// A heartbeat consumer time: the node in bits 16 to 23, the time in 0 to 15.
bool Watches(uint32_t consumer) {
    return (consumer & 0xFFFF) != 0;
}
uint32_t Watched_Node(uint32_t consumer) {
    return consumer >> 16 & 0xFF;
}

} // namespace

size_t Type_Size(Data_Type type) {
    switch (type) {
    case Data_Type::Unsigned8:
        return 1;
    case Data_Type::Unsigned16:
        return 2;
    case Data_Type::Unsigned32:
        return 4;
    case Data_Type::Visible_String:
        break;
    }
    return 0;
}

Data_Type Unsigned_Type(size_t bytes) {
    return bytes == 1   ? Data_Type::Unsigned8
           : bytes == 2 ? Data_Type::Unsigned16
                        : Data_Type::Unsigned32;
}

const char* Access_Text(Access access) {
    switch (access) {
    case Access::Const:
        return "const";
    case Access::Read_Only:
        return "ro";
    case Access::Read_Write:
        return "rw";
    case Access::Write_Only:
        return "wo";
    case Access::Read_Write_Input:
        return "rww";
    case Access::Read_Write_Output:
        break;
    }
    return "rwr";
}

bool Readable(Access access) {
    return access != Access::Write_Only;
}

bool Writable(Access access) {
    return access != Access::Const && access != Access::Read_Only;
}

std::string Name_Text(const Od_Name& name) {
    return name.Number < 0 ? name.Text : name.Text + std::to_string(name.Number);
}

uint32_t Od_Value::Number_For(uint8_t node_id) const {
    switch (Kind) {
    case Form::Hex:
    case Form::Decimal:
        return Number;
    case Form::Node_Id_Plus:
        return node_id + Number;
    case Form::None:
    case Form::Text:
        break;
    }
    return 0;
}

std::optional<SDO_Abort> Write_Refusal(const Od_Object& object, const Od_Entry& entry,
                                       uint32_t value, const Held_Value& held) {
    const std::optional<SDO_Abort> refused = SDO_Abort::Invalid_Value;
    switch (entry.Rule) {
    case Write_Rule::Any:
        break;
    case Write_Rule::At_Most:
        if (value > entry.Highest) return refused;
        break;
    case Write_Rule::Event_Driven:
        if (std::find(std::begin(Event_Driven_Types), std::end(Event_Driven_Types), value) ==
            std::end(Event_Driven_Types))
            return refused;
        break;
    case Write_Rule::PDO_COB_ID: {
        // A valid PDO keeps its identifier: the master makes it invalid first.
        const uint32_t now = held(entry.Sub);
        if (Valid(now) && Valid(value) &&
            (value & PDO_Kept_While_Valid) != (now & PDO_Kept_While_Valid))
            return refused;
        if (Valid(value) && Restricted_COB_Entry(value)) return refused;
        break;
    }
    case Write_Rule::Kept_While_Valid:
        if (Valid(held(1)) && value != held(entry.Sub)) return refused;
        break;
    case Write_Rule::SYNC_COB_ID: {
        // Consumed or produced, SYNC goes on its identifier: bit 31 says
        // nothing; the identifier changes only while SYNC is not produced.
        if (Restricted_COB_Entry(value)) return refused;
        const uint32_t now = held(entry.Sub);
        if ((value & SYNC_Generate) && (now & SYNC_Generate) &&
            (value & COB_Extended_Mask) != (now & COB_Extended_Mask))
            return refused;
        break;
    }
    case Write_Rule::One_Node_Each:
        if (!Watches(value)) break;
        for (const Od_Entry& other : object.Entries) {
            if (other.Sub == entry.Sub || other.Rule != Write_Rule::One_Node_Each) continue;
            const uint32_t watching = held(other.Sub);
            if (Watches(watching) && Watched_Node(watching) == Watched_Node(value))
                return SDO_Abort::Parameter_Incompatible;
        }
        break;
    }
    return std::nullopt;
}

} // namespace lumarsel::canopen
