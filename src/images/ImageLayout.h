#pragma once

#include "canopen_maps/MapTables.h"
#include "dali/DaliAccess.h"
#include "general_parameters/ParGen.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// The layout of the two images the device loads: bank1.bin, the parameter
// block, and bank2.bin, the six mapping tables and the DALI device table.
// What each byte holds and where it comes from is said here once; the
// compiler writes the images by it and the dump reads and checks them by it.

// Where the updater puts each image in device memory.
constexpr uint32_t Bank1_Device_Address = 0x07000;
constexpr uint32_t Bank2_Device_Address = 0x80000;

// A constant array seen whole, so that the tables of one kind can have
// different lengths.
template <typename T> class Array_View {
public:
    template <size_t N> constexpr Array_View(const T (&items)[N]) : first_(items), count_(N) {}
    constexpr const T* begin() const { return first_; }
    constexpr const T* end() const { return first_ + count_; }
    constexpr size_t size() const { return count_; }
    constexpr const T& operator[](size_t i) const { return first_[i]; }
    constexpr const T& back() const { return first_[count_ - 1]; }

private:
    const T* first_;
    size_t count_;
};

// --- bank2.bin: the mapping tables -------------------------------------------

constexpr size_t Map_Record_Size = 32;

// A record field filled from one attribute of a map row; the dump names it
// after the attribute.
struct Record_Field {
    const char* Attribute;
    size_t Offset;
    size_t Width;
    bool Wide = false; // read as 64 bits, the low 32 kept (COB-IDs and times)
    bool Hex = false;  // shown as the CANopen tools write it
};

// The eight slots of a record, u16 each, hold the array positions of the
// data bytes. Data byte k (Address_Bk) goes to slot Slot when the row's data
// size is at least From_Size; a slot no byte goes to stays 0.
struct Slot_Take {
    size_t Slot; // 1 to 8
    size_t From_Size;
};
constexpr size_t Slot_Width = 2;
constexpr size_t Slot_Offset(size_t slot) {
    return 12 + Slot_Width * (slot - 1);
}
constexpr bool Carried(const Slot_Take& take, int64_t size) {
    return size >= static_cast<int64_t>(take.From_Size);
}

// How the device sends a record's entry: set by its table, and by the row's
// On_Change where the table has that column.
constexpr size_t Mode_Offset = 29;
enum class Mode_Rule {
    Zero,      // read and receive tables
    On_Change, // write and transmit tables: 1, or 3 when the entry is also sent on change
    One,       // a write table without an On Change column
};
constexpr const char* On_Change_Attribute = "On_Change";
constexpr uint8_t Mode_Byte(Mode_Rule rule, bool on_change) {
    return rule == Mode_Rule::Zero ? 0 : rule == Mode_Rule::On_Change && on_change ? 3 : 1;
}

// A record no row fills: the fields 0, every slot 0xFFFF.
inline constexpr uint8_t Unused_Record[Map_Record_Size] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0};
bool Is_Unused_Record(const uint8_t* record);

// The record fields of each kind of table, in the record's order, the data
// size last: the compiler reads a row's attributes in this order.
inline constexpr Record_Field SDO_Server_Record[] = {
    {"Index", 4, 2, false, true}, {"SubIndex", 6, 1}, {"NByte", 28, 1}};
inline constexpr Record_Field SDO_Client_Record[] = {{"Index", 4, 2, false, true},
                                                     {"SubIndex", 6, 1},
                                                     {"Device_ID", 7, 1},
                                                     {"Poll_Time", 8, 4, true},
                                                     {"NByte", 28, 1}};
inline constexpr Record_Field Receive_PDO_Record[] = {
    {"COB-ID", 0, 4, true, true}, {"TimeOut", 8, 4, true}, {"Dimension", 28, 1}};
inline constexpr Record_Field Transmit_PDO_Record[] = {
    {"COB-ID", 0, 4, true, true}, {"Send_Time", 8, 4, true}, {"Dimension", 28, 1}};

// The record fields that say what a row maps - its node, its object, its
// frame - and so tell rows apart: the row's key.
inline constexpr const char* Key_Attributes[] = {"Device_ID", "Index", "SubIndex", "COB-ID"};
bool Is_Key_Attribute(const char* attribute);

// SDO entries have at most four bytes (sizes 1, 2 or 4), kept in slots 5 to
// 8; PDO frames map up to eight bytes, one slot each.
inline constexpr Slot_Take SDO_Slots[] = {{5, 0}, {6, 2}, {7, 4}, {8, 4}};
inline constexpr Slot_Take PDO_Slots[] = {{1, 0}, {2, 2}, {3, 3}, {4, 4},
                                          {5, 5}, {6, 6}, {7, 7}, {8, 8}};

// One mapping table of bank2: which page of which configuration table fills
// it, its records, and where bank1 keeps its count of used records and its
// address.
struct Map_Table_Layout {
    size_t Table; // in Configuration_Tables
    size_t Page;
    size_t Records;
    size_t Count_Field;   // offset in bank1
    size_t Address_Field; // offset in bank1
    Array_View<Record_Field> Fields;
    Array_View<Slot_Take> Slots; // data byte 1 first
    Mode_Rule Mode;

    const Configuration_Table& Source() const { return Configuration_Tables[Table]; }
    const PageDesc& Page_Desc() const { return Source().Table.Pages[Page]; }
    const char* Name() const { return Source().Page_Names[Page]; }
    const Record_Field& Size() const { return Fields.back(); }
};

// In the order the tables stand in bank2.bin, each file's two pages in a row.
inline constexpr Map_Table_Layout Map_Table_Layouts[] = {
    {0, 0, 512, 0x0AC, 0x0E0, SDO_Server_Record, SDO_Slots, Mode_Rule::Zero},
    {0, 1, 512, 0x0B0, 0x0E4, SDO_Server_Record, SDO_Slots, Mode_Rule::One},
    {1, 0, 256, 0x0B4, 0x0E8, SDO_Client_Record, SDO_Slots, Mode_Rule::Zero},
    {1, 1, 256, 0x0B8, 0x0EC, SDO_Client_Record, SDO_Slots, Mode_Rule::On_Change},
    {2, 0, 128, 0x0BC, 0x0F0, Receive_PDO_Record, PDO_Slots, Mode_Rule::Zero},
    {2, 1, 128, 0x0C0, 0x0F4, Transmit_PDO_Record, PDO_Slots, Mode_Rule::On_Change},
};
constexpr size_t Map_Table_Count = std::size(Map_Table_Layouts);

constexpr size_t Map_Table_Offset(size_t table) {
    size_t offset = 0;
    for (size_t t = 0; t < table; ++t)
        offset += Map_Table_Layouts[t].Records * Map_Record_Size;
    return offset;
}

// The bank2 table that a page of a configuration table fills.
constexpr size_t Map_Table_Of(size_t table, size_t page) {
    size_t t = 0;
    while (Map_Table_Layouts[t].Table != table || Map_Table_Layouts[t].Page != page)
        ++t;
    return t;
}

// --- bank2.bin: the DALI device table -----------------------------------------

// After the mapping tables: a u32 that stays 0, then one word per device and
// words that stay 0.
constexpr const char* DALI_Table_Name = "DALI device";
constexpr size_t DALI_Table_Offset = Map_Table_Offset(Map_Table_Count);
constexpr size_t DALI_Words_Offset = DALI_Table_Offset + 4;
constexpr size_t DALI_Word_Count = 81;
constexpr size_t DALI_Address_Field = 0x5FC; // offset in bank1

// The bits of a device's word: the device is present, and what its option
// texts mean to the device. Only an exact text sets its bit.
struct DALI_Bit {
    const char* Name; // as the dump shows it
    uint16_t Bit;
    std::optional<DALI_Option> Option; // none: the device is enabled
    const char* Text;
};
inline constexpr DALI_Bit DALI_Bits[] = {
    {"enabled", 0x8000, std::nullopt, nullptr},
    {"dimming mode Start Break", 0x0001, DALI_Option::Dimming_Mode, "Start Break"},
    {"min-max value", 0x0004, DALI_Option::Min_Max_Value, "1"},
    {"recall min-max level for switch", 0x0008, DALI_Option::Recall_Level,
     "Recall Min-Max Level for Switch"},
    {"recall old value level for switch", 0x0010, DALI_Option::Recall_Level,
     "Recall Old Value Level for Switch"},
};

constexpr size_t Bank2_Size = DALI_Words_Offset + 2 * DALI_Word_Count;
// The device loads exactly this many bytes.
static_assert(Bank2_Size == 57510);

// --- bank1.bin: the parameter block -----------------------------------------

constexpr size_t Parameter_Block_Size = 2048;
constexpr size_t Checksum_Offset = 0x7FC;

enum class Shown { Number, Hex, IPv4, Flag };

// How a field of the parameter block gets its value.
enum class Fill {
    Fixed,        // always its initial value: the device's own settings, the table addresses
    Integer,      // the key's integer times Scale
    Octets,       // one key a byte, the first key in the lowest byte
    Bit_Rate,     // the bit rate the key's index gives (Baud_Rate_Bits)
    Flag,         // Bit set when the key is "1", clear otherwise
    Record_Count, // the used records of a mapping table
    Checksum,     // the sum of every byte before it
};

// A ParGen.xml key and what it gives when absent or no integer.
struct Key_Fall_Back {
    ParGenKey Key;
    int32_t Fall_Back = 0;
};

struct Bank1_Field {
    std::string Name; // as the dump shows it
    size_t Offset;
    size_t Width;
    Shown Format;
    Fill Rule;
    uint32_t Initial = 0; // before ParGen.xml is read, and while it is missing
    std::vector<Key_Fall_Back> Keys{};
    // The keys are read only when this flag is "1"; else the initial value stays.
    std::optional<ParGenKey> Only_When{};
    uint32_t Scale = 1;
    uint32_t Bit = 0; // Flag: its mask within the field
    size_t Table = 0; // Record_Count: in Map_Table_Layouts
};

// Every field of the parameter block in offset order (flags of one word in
// bit order); the bytes no field names are 0.
const std::vector<Bank1_Field>& Bank1_Fields();

// The field a ParGen.xml key fills or decides on.
const Bank1_Field& Bank1_Field_Of(ParGenKey key);
// The value of a field in a parameter block of at least its length.
uint32_t Field_Value(const Bank1_Field& field, const std::vector<uint8_t>& bank1);

} // namespace lumarsel
