#pragma once

// An object dictionary as data: its objects and their entries with the
// attributes of CiA 301 and CiA 306 (name, data type, access, default value,
// PDO mapping, object type), what an EDS file lists and what a node serves,
// and the CiA 301 rules on what a node lets a master write into an entry.

#include "Sdo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel::canopen {

// CiA 301 data types, by their numbers.
enum class Data_Type : uint16_t {
    Unsigned8 = 0x0005,
    Unsigned16 = 0x0006,
    Unsigned32 = 0x0007,
    Visible_String = 0x0009,
};
// The bytes of a number of the type; 0 for a string, as long as its text.
size_t Type_Size(Data_Type type);
// The unsigned type of a value of `bytes` bytes: 1 and 2 for themselves,
// any other count for four.
Data_Type Unsigned_Type(size_t bytes);

// CiA 301 object types, by their numbers.
enum class Object_Type : uint8_t {
    Var = 0x07,
    Array = 0x08,
    Record = 0x09,
};

// CiA 306 access types: const, ro, rw, wo, and rww (written by a master,
// mapped by a receive PDO) and rwr (read by a master, mapped by a transmit
// PDO).
enum class Access : uint8_t {
    Const,
    Read_Only,
    Read_Write,
    Write_Only,
    Read_Write_Input,
    Read_Write_Output,
};
const char* Access_Text(Access access); // "const", "ro", ...
bool Readable(Access access);
bool Writable(Access access);

// A name: a text and, where Number is not negative, that number in decimal
// after it ("Mapping Entry 3", "b3"), so that a dictionary of thousands of
// entries is built without composing a string for each.
struct Od_Name {
    const char* Text = "";
    int Number = -1;
};
std::string Name_Text(const Od_Name& name);

// A value as a CiA 306 file gives it (DefaultValue) and a node holds it.
struct Od_Value {
    enum class Form : uint8_t {
        None,         // no value is given
        Hex,          // "0x" and at least Digits upper-case digits
        Decimal,      // digits alone
        Node_Id_Plus, // "$NODEID+0x" and Number in Digits digits: the node id plus Number
        Text,         // a string, the text itself
    };
    Form Kind = Form::None;
    uint8_t Digits = 0;
    uint32_t Number = 0;
    const char* Text = nullptr;

    static constexpr Od_Value Hex(uint32_t number, uint8_t digits) {
        return {Form::Hex, digits, number, nullptr};
    }
    static constexpr Od_Value Decimal(uint32_t number) {
        return {Form::Decimal, 0, number, nullptr};
    }
    static constexpr Od_Value Node_Id_Plus(uint32_t offset) {
        return {Form::Node_Id_Plus, 2, offset, nullptr};
    }
    static constexpr Od_Value String(const char* text) { return {Form::Text, 0, 0, text}; }
    // The number a node of `node_id` holds (0 for none and for a string).
    uint32_t Number_For(uint8_t node_id) const;
};

// What a node lets a master write into an entry beyond a value of its size:
// the CiA 301 rules of the objects that have them. A refused value is
// answered 0x06090030, two heartbeat consumers of one node 0x06040043.
enum class Write_Rule : uint8_t {
    Any,
    At_Most,          // no value above the entry's Highest
    Event_Driven,     // a PDO's transmission type: 0xFE or 0xFF
    PDO_COB_ID,       // no restricted identifier; bits 0..30 kept while the PDO is valid
    Kept_While_Valid, // a PDO's inhibit time: kept while sub-index 1 is valid
    SYNC_COB_ID,      // no restricted identifier; the identifier kept while SYNC is produced
    One_Node_Each,    // heartbeat consumer times: no two with a time watch one node
};

struct Od_Entry {
    uint8_t Sub = 0;
    Od_Name Name;
    Data_Type Type = Data_Type::Unsigned8;
    Access Access_Type = Access::Read_Only;
    Od_Value Default;
    bool PDO_Mapping = false;
    bool Limits = false; // an EDS gives the type's range as LowLimit and HighLimit
    Write_Rule Rule = Write_Rule::Any;
    uint32_t Highest = 0; // At_Most
    // Where an EDS lists the entry otherwise than a node holds it
    // (docs/simulated-node.md, where the EDS, the images and the node
    // disagree): the access and the default value it lists.
    std::optional<Access> Listed_Access;
    std::optional<Od_Value> Listed_Default;

    Access Eds_Access() const { return Listed_Access.value_or(Access_Type); }
    Od_Value Eds_Default() const { return Listed_Default.value_or(Default); }
};

// The object lists of an EDS an object is named in.
enum class Od_List : uint8_t { Mandatory, Optional, Manufacturer };

struct Od_Object {
    uint16_t Index = 0;
    Od_Name Name; // an ARRAY's or RECORD's; a VAR is named by its entry
    Object_Type Type = Object_Type::Var;
    Od_List List = Od_List::Optional;
    std::vector<Od_Entry> Entries; // ascending sub-indexes; a VAR's one entry is sub-index 0
};

// The objects in the order an EDS names and writes them. An index may stand
// twice (a row of the SDO server table naming a communication object): a
// node serves the first.
using Object_Dictionary = std::vector<Od_Object>;

// The number an entry of the same object holds now, by sub-index.
using Held_Value = std::function<uint32_t(uint8_t sub)>;

// Whether a node takes `value` into `entry` of `object`, by the entry's
// rule, given what the object's entries hold now; the abort if not.
std::optional<SDO_Abort> Write_Refusal(const Od_Object& object, const Od_Entry& entry,
                                       uint32_t value, const Held_Value& held);

} // namespace lumarsel::canopen
