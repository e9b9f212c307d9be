#include "Bank2.h"

#include "canopen_maps/MapRowView.h"
#include "canopen_maps/MapTables.h"
#include "canopen_maps/TableRules.h"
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

void Store(uint8_t* at, size_t width, uint64_t value) {
    for (size_t i = 0; i < width; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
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

Bound_Table Bind(const Map_Table_Layout& table) {
    Bound_Table bound;
    auto cell = [&bound](const char* attribute) {
        bound.Attributes.push_back(attribute);
        return bound.Attributes.size() - 1;
    };
    auto bind = [&](std::vector<Bound_Field>& fields, const char* attribute, size_t offset,
                    size_t width, bool wide, size_t from_size = 0) {
        fields.push_back({attribute, cell(attribute), offset, width, wide, from_size});
    };
    // The size, last of the fields, is read before the slots, whose rules use it.
    for (const Record_Field& field : table.Fields)
        bind(bound.Fields, field.Attribute, field.Offset, field.Width, field.Wide);
    for (size_t byte = 0; byte < table.Slots.size(); ++byte) {
        const Slot_Take& take = table.Slots[byte];
        bind(bound.Slots, Address_Attributes[byte], Slot_Offset(take.Slot), Slot_Width, false,
             take.From_Size);
    }
    if (table.Mode == Mode_Rule::On_Change) bound.On_Change = cell(On_Change_Attribute);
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
void Fill_Record(const Map_Table_Layout& table, const Bound_Table& bound, const Row_View& cells,
                 const Row_Place& place, uint8_t* record) {
    std::fill_n(record, Map_Record_Size, uint8_t{0});
    for (const Bound_Field& field : bound.Fields)
        Store_Field(field, cells, place, record);
    // The slot rules use the size as stored in its byte.
    const size_t size = record[table.Size().Offset];
    for (const Bound_Field& slot : bound.Slots) {
        if (size >= slot.From_Size) Store_Field(slot, cells, place, record);
    }
    const bool on_change = bound.On_Change && std::strcmp(cells[*bound.On_Change], "Y") == 0;
    record[Mode_Offset] = Mode_Byte(table.Mode, on_change);
}

// The value a filled record holds in the field of `attribute`.
int Field_Value(const Map_Table_Layout& table, const uint8_t* record, const char* attribute) {
    for (const Record_Field& field : table.Fields) {
        if (std::strcmp(field.Attribute, attribute) != 0) continue;
        int value = 0;
        for (size_t i = 0; i < field.Width; ++i)
            value |= record[field.Offset + i] << (8 * i);
        return value;
    }
    return 0;
}

// Notes the object of an SDO server record (Index, SubIndex, NByte).
void Add_Object(const Map_Table_Layout& table, const uint8_t* record, Page_Row row,
                SDO_Object_Register& objects) {
    objects.Add(Field_Value(table, record, "Index"), Field_Value(table, record, "SubIndex"),
                Field_Value(table, record, "NByte"), row);
}

// Reads the file of a configuration table into the bank2 tables of its two
// pages and stores their counts. A list with more rows than a page of the
// table holds is refused before any row (no page holds more than its bank2
// table has records), and so are SDO server rows whose objects the device's
// dictionary cannot hold (the object rules that refuse a table).
void Read_Map_File(size_t table_index, const fs::path& file, Bank2_Image& image) {
    const TableDesc& desc = Configuration_Tables[table_index].Table;
    const std::array<size_t, 2> tables = {Map_Table_Of(table_index, 0),
                                          Map_Table_Of(table_index, 1)};
    const std::array<Bound_Table, 2> bound = {Bind(Map_Table_Layouts[tables[0]]),
                                              Bind(Map_Table_Layouts[tables[1]])};
    const Row_Selection selection{{bound[0].Attributes, bound[1].Attributes}};
    std::optional<SDO_Object_Register> objects;
    if (Has_Object_Rules(desc)) objects.emplace(2 * static_cast<size_t>(desc.Data_Rows));
    const Row_Visitor visit = [&](size_t page, size_t row, const Row_View& cells) {
        const Map_Table_Layout& table = Map_Table_Layouts[tables[page]];
        uint8_t* record =
            image.Bytes.data() + Map_Table_Offset(tables[page]) + row * Map_Record_Size;
        Fill_Record(table, bound[page], cells, {file, table.Page_Desc().List_Element, row + 1},
                    record);
        image.Counts[tables[page]] = static_cast<uint32_t>(row + 1);
        if (objects) Add_Object(table, record, {page, row}, *objects);
    };
    Visit_Table_File(desc, file, selection, visit);
    if (!objects) return;
    if (const Table_Finding* refused = First_Finding(objects->Findings(), Rule_Effect::Refused))
        throw Error(Path_Text(file.filename()) + ": " +
                    Finding_Text(*refused, Built_In_Catalogue()));
}

void Reset_Map_Tables(std::vector<uint8_t>& image) {
    for (size_t at = 0; at < DALI_Table_Offset; at += Map_Record_Size)
        std::copy(std::begin(Unused_Record), std::end(Unused_Record), image.begin() + at);
}

void Read_DALI_Table(const fs::path& file, std::vector<uint8_t>& image) {
    const DALI_Access record = Read_DALI_Access(file);
    for (size_t n = 0; n < record.Devices.size(); ++n)
        Store(image.data() + DALI_Words_Offset + 2 * n, 2, DALI_Device_Word(record.Devices[n]));
}

} // namespace

uint16_t DALI_Device_Word(const DALI_Device& device) {
    uint16_t word = 0;
    for (const DALI_Bit& bit : DALI_Bits) {
        if (bit.Option ? device.Option(*bit.Option) == bit.Text : device.Enabled) word |= bit.Bit;
    }
    return word;
}

std::optional<Map_Record> Row_Record(size_t table, const std::vector<std::string>& cells) {
    const Map_Table_Layout& layout = Map_Table_Layouts[table];
    const Bound_Table bound = Bind(layout);
    const std::vector<ColumnDesc>& columns = layout.Page_Desc().Columns;
    Row_View view;
    for (const char* attribute : bound.Attributes) {
        size_t col = 1;
        while (col < columns.size() && std::strcmp(columns[col].Attribute, attribute) != 0)
            ++col;
        view.push_back(col - 1 < cells.size() && col < columns.size() ? cells[col - 1].c_str()
                                                                      : "");
    }
    const fs::path file = layout.Source().Table.File_Name;
    Map_Record record{};
    try {
        Fill_Record(layout, bound, view, {file, layout.Page_Desc().List_Element, 1}, record.data());
    } catch (const Error&) {
        return std::nullopt;
    }
    return record;
}

Bank2_Image Compile_Bank2(const ConfigurationFiles& files) {
    Bank2_Image bank2;
    bank2.Bytes.assign(Bank2_Size, 0);
    Reset_Map_Tables(bank2.Bytes);
    Read_DALI_Table(files.DALI_Access, bank2.Bytes);
    for (size_t t = 0; t < Configuration_Tables.size(); ++t)
        Read_Map_File(t, files.*Configuration_Tables[t].File, bank2);
    return bank2;
}

std::optional<Used_Counts> Used_Record_Counts(const std::vector<uint8_t>& bank2) {
    if (bank2.size() != Bank2_Size) return std::nullopt;
    Used_Counts counts{};
    for (size_t t = 0; t < Map_Table_Count; ++t) {
        const uint8_t* table = bank2.data() + Map_Table_Offset(t);
        const size_t records = Map_Table_Layouts[t].Records;
        const auto unused = [&](size_t record) {
            return Is_Unused_Record(table + record * Map_Record_Size);
        };
        size_t used = 0;
        while (used < records && !unused(used))
            ++used;
        for (size_t record = used; record < records; ++record)
            if (!unused(record)) return std::nullopt;
        counts[t] = static_cast<uint32_t>(used);
    }
    return counts;
}

} // namespace lumarsel
