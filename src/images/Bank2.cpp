#include "Bank2.h"

#include "canopen_maps/MapRowView.h"
#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "dali/DaliAccess.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {
namespace {

// Where an address attribute goes: its slot (1 to 8) and the least data size
// from which it is taken (0: always).
struct Slot_Take {
    size_t Slot;
    size_t From_Size;
};
// SDO entries have at most four bytes (sizes 1, 2 or 4), kept in slots 5 to
// 8; slots 1 to 4 are 0.
const std::vector<Slot_Take> SDO_Slots = {{5, 0}, {6, 2}, {7, 4}, {8, 4}};
// PDO frames map up to eight bytes, one slot each.
const std::vector<Slot_Take> PDO_Slots = {{1, 0}, {2, 2}, {3, 3}, {4, 4},
                                          {5, 5}, {6, 6}, {7, 7}, {8, 8}};

// Byte 29 of a record.
enum class Mode_Rule {
    Zero,      // read and receive tables
    On_Change, // write and transmit tables: 1, or 3 when the entry is also sent on change
    One,       // a write table without an On Change column
};

// One mapping table of bank2: which section of which file fills it, its
// capacity, where its count goes, and which attribute fills each field of a
// record (nullptr: the field is 0). The COB-ID and the time are read as
// 64-bit integers and keep their low 32 bits.
struct Map_Table {
    const TableDesc& Table;
    size_t Page;
    fs::path ConfigurationFiles::*File;
    size_t Records;
    size_t Count_Field;
    const char* COB_ID;                  // u32 at 0
    const char* Index;                   // u16 at 4
    const char* Sub_Index;               // u8 at 6
    const char* Node;                    // u8 at 7
    const char* Time;                    // u32 at 8
    const char* Size;                    // u8 at 28
    const std::vector<Slot_Take>& Slots; // Address_B1 first
    Mode_Rule Mode;
};

using CF = ConfigurationFiles;
// In the order the tables stand in bank2.bin; each file fills two tables in
// a row, page 1 first.
const Map_Table Map_Tables[Map_Table_Count] = {
    {SDO_Server_Table, 0, &CF::SDO_Server_CANopen, 512, 0x0AC, nullptr, "Index", "SubIndex",
     nullptr, nullptr, "NByte", SDO_Slots, Mode_Rule::Zero},
    {SDO_Server_Table, 1, &CF::SDO_Server_CANopen, 512, 0x0B0, nullptr, "Index", "SubIndex",
     nullptr, nullptr, "NByte", SDO_Slots, Mode_Rule::One},
    {SDO_Client_Table, 0, &CF::SDO_Client_CANopen, 256, 0x0B4, nullptr, "Index", "SubIndex",
     "Device_ID", "Poll_Time", "NByte", SDO_Slots, Mode_Rule::Zero},
    {SDO_Client_Table, 1, &CF::SDO_Client_CANopen, 256, 0x0B8, nullptr, "Index", "SubIndex",
     "Device_ID", "Poll_Time", "NByte", SDO_Slots, Mode_Rule::On_Change},
    {PDO_Table, 0, &CF::PDO_CANopen, 128, 0x0BC, "COB-ID", nullptr, nullptr, nullptr, "TimeOut",
     "Dimension", PDO_Slots, Mode_Rule::Zero},
    {PDO_Table, 1, &CF::PDO_CANopen, 128, 0x0C0, "COB-ID", nullptr, nullptr, nullptr, "Send_Time",
     "Dimension", PDO_Slots, Mode_Rule::On_Change},
};

constexpr size_t Slots_Offset = 12;
// An unused record: 12 bytes 0, the eight slots 0xFFFF, 4 bytes 0.
constexpr uint8_t Unused_Record[Map_Record_Size] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0};

// Bits of a DALI device word: the device is present, and what each option
// text means to the device. Only an exact text sets its bit.
constexpr uint16_t Enabled_Bit = 0x8000;
struct Option_Bit {
    DALI_Option Option;
    const char* Text;
    uint16_t Bit;
};
const Option_Bit Option_Bits[] = {
    {DALI_Option::Dimming_Mode, "Start Break", 0x0001},
    {DALI_Option::Min_Max_Value, "1", 0x0004},
    {DALI_Option::Recall_Level, "Recall Min-Max Level for Switch", 0x0008},
    {DALI_Option::Recall_Level, "Recall Old Value Level for Switch", 0x0010},
};
// The table's leading u32 and words 64 to 80 stay 0.
constexpr size_t DALI_Words_Offset = DALI_Table_Offset + 4;

void Store(uint8_t* at, size_t width, uint64_t value) {
    for (size_t i = 0; i < width; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

size_t Table_Offset(size_t table) {
    size_t offset = 0;
    for (size_t t = 0; t < table; ++t)
        offset += Map_Tables[t].Records * Map_Record_Size;
    return offset;
}

// A record field filled from one attribute of a row, bound to the
// attribute's cell in the rows visited.
struct Bound_Field {
    const char* Attribute;
    size_t Cell;
    size_t Offset;
    size_t Width;
    bool Wide;        // read as 64 bits
    size_t From_Size; // taken only when the data size is at least this
};

// A table's rules bound to the cells of its section's rows, and the
// attributes those rows are read for, in cell order.
struct Bound_Table {
    std::vector<Bound_Field> Fields; // in the order they are read; the size last
    std::vector<Bound_Field> Slots;
    std::optional<size_t> On_Change;
    std::vector<const char*> Attributes;
};

Bound_Table Bind(const Map_Table& table) {
    Bound_Table bound;
    auto cell = [&bound](const char* attribute) {
        bound.Attributes.push_back(attribute);
        return bound.Attributes.size() - 1;
    };
    auto bind = [&](std::vector<Bound_Field>& fields, const char* attribute, size_t offset,
                    size_t width, bool wide = false, size_t from_size = 0) {
        if (attribute == nullptr) return;
        fields.push_back({attribute, cell(attribute), offset, width, wide, from_size});
    };
    bind(bound.Fields, table.COB_ID, 0, 4, true);
    bind(bound.Fields, table.Index, 4, 2);
    bind(bound.Fields, table.Sub_Index, 6, 1);
    bind(bound.Fields, table.Node, 7, 1);
    bind(bound.Fields, table.Time, 8, 4, true);
    // The size is read before the slots, whose rules use it.
    bind(bound.Fields, table.Size, 28, 1);
    for (size_t byte = 0; byte < table.Slots.size(); ++byte) {
        const Slot_Take& take = table.Slots[byte];
        bind(bound.Slots, Address_Attributes[byte], Slots_Offset + 2 * (take.Slot - 1), 2, false,
             take.From_Size);
    }
    if (table.Mode == Mode_Rule::On_Change) bound.On_Change = cell("On_Change");
    return bound;
}

// Where a row stands, for the errors that name it.
struct Row_Place {
    const fs::path& File;
    const char* Section;
    size_t Row; // 1-based
};

[[noreturn]] void Fail_Attribute(const Row_Place& place, const char* attribute,
                                 std::string_view text) {
    throw Error(Path_Text(place.File.filename()) + ": section " + place.Section + ", row " +
                std::to_string(place.Row) + ": attribute " + attribute +
                " is missing or not an integer (\"" + std::string(text) + "\")");
}

// A value that does not fit its field is refused, not cut to its low bits:
// SubIndex 300 stored as 44 would map another object.
void Store_Field(const Bound_Field& field, const Row_View& cells, const Row_Place& place,
                 uint8_t* record) {
    const char* text = cells[field.Cell];
    const std::optional<int64_t> value =
        field.Wide ? Parse_Int64(text) : std::optional<int64_t>(Parse_Int32(text));
    if (!value) Fail_Attribute(place, field.Attribute, text);
    const uint64_t largest = (uint64_t{1} << (8 * field.Width)) - 1;
    if (*value < 0 || static_cast<uint64_t>(*value) > largest) {
        throw Error(Number_Cell_Error(place.File, place.Section, place.Row, field.Attribute, text,
                                      "0 to " + std::to_string(largest)));
    }
    Store(record + field.Offset, field.Width, static_cast<uint64_t>(*value));
}

// Fills one record from one row, field by field in the record's order.
void Fill_Record(const Map_Table& table, const Bound_Table& bound, const Row_View& cells,
                 const Row_Place& place, uint8_t* record) {
    std::fill_n(record, Map_Record_Size, uint8_t{0});
    for (const Bound_Field& field : bound.Fields)
        Store_Field(field, cells, place, record);
    // The slot rules use the size as stored in its byte.
    const size_t size = record[28];
    for (const Bound_Field& slot : bound.Slots) {
        if (size >= slot.From_Size) Store_Field(slot, cells, place, record);
    }
    const bool on_change = bound.On_Change && std::strcmp(cells[*bound.On_Change], "Y") == 0;
    record[29] = table.Mode == Mode_Rule::Zero ? 0 : on_change ? 3 : 1;
}

// Reads one map file into its two tables, `first` and the one after it, and
// returns their counts.
std::array<uint32_t, 2> Read_Map_File(size_t first, const fs::path& file,
                                      std::vector<uint8_t>& image) {
    const std::array<const Map_Table*, 2> tables = {&Map_Tables[first], &Map_Tables[first + 1]};
    const std::array<Bound_Table, 2> bound = {Bind(*tables[0]), Bind(*tables[1])};
    const std::array<size_t, 2> offsets = {Table_Offset(first), Table_Offset(first + 1)};
    std::array<uint32_t, 2> counts{};
    const Row_Selection selection{{bound[0].Attributes, bound[1].Attributes}};
    const Row_Visitor visit = [&](size_t page, size_t row, const Row_View& cells) {
        const Map_Table& table = *tables[page];
        const char* section = table.Table.Pages[page].List_Element;
        // Dropping rows would silently change what the device does.
        if (row >= table.Records) {
            throw Error(Path_Text(file.filename()) + ": section " + section +
                        " holds more rows than its table has records (" +
                        std::to_string(table.Records) + ")");
        }
        Fill_Record(table, bound[page], cells, {file, section, row + 1},
                    image.data() + offsets[page] + row * Map_Record_Size);
        counts[page] = static_cast<uint32_t>(row + 1);
    };
    Visit_Table_File(tables[0]->Table, file, selection, visit);
    return counts;
}

void Reset_Map_Tables(std::vector<uint8_t>& image) {
    for (size_t at = 0; at < DALI_Table_Offset; at += Map_Record_Size)
        std::copy(std::begin(Unused_Record), std::end(Unused_Record), image.begin() + at);
}

uint16_t Device_Word(const DALI_Device& device) {
    uint16_t word = device.Enabled ? Enabled_Bit : 0;
    for (const Option_Bit& bit : Option_Bits) {
        if (device.Option(bit.Option) == bit.Text) word |= bit.Bit;
    }
    return word;
}

void Read_DALI_Table(const fs::path& file, std::vector<uint8_t>& image) {
    const DALI_Access record = Read_DALI_Access(file);
    for (size_t n = 0; n < record.Devices.size(); ++n)
        Store(image.data() + DALI_Words_Offset + 2 * n, 2, Device_Word(record.Devices[n]));
}

} // namespace

Bank2_Image Compile_Bank2(const ConfigurationFiles& files) {
    Bank2_Image bank2;
    bank2.Bytes.assign(Bank2_Size, 0);
    Reset_Map_Tables(bank2.Bytes);
    Read_DALI_Table(files.DALI_Access, bank2.Bytes);
    for (size_t t = 0; t < Map_Table_Count; t += 2) {
        const auto counts = Read_Map_File(t, files.*Map_Tables[t].File, bank2.Bytes);
        for (size_t page = 0; page < 2; ++page)
            bank2.Counts[t + page] = {Map_Tables[t + page].Count_Field, counts[page]};
    }
    return bank2;
}

std::optional<std::array<Record_Count, Map_Table_Count>>
Used_Record_Counts(const std::vector<uint8_t>& bank2) {
    if (bank2.size() != Bank2_Size) return std::nullopt;
    std::array<Record_Count, Map_Table_Count> counts{};
    for (size_t t = 0; t < Map_Table_Count; ++t) {
        const uint8_t* table = bank2.data() + Table_Offset(t);
        const auto unused = [&](size_t record) {
            return std::equal(std::begin(Unused_Record), std::end(Unused_Record),
                              table + record * Map_Record_Size);
        };
        size_t used = 0;
        while (used < Map_Tables[t].Records && !unused(used))
            ++used;
        for (size_t record = used; record < Map_Tables[t].Records; ++record)
            if (!unused(record)) return std::nullopt;
        counts[t] = {Map_Tables[t].Count_Field, static_cast<uint32_t>(used)};
    }
    return counts;
}

} // namespace lumarsel
