#include "Bank2.h"

#include "canopen_maps/MapTables.h"
#include "canopen_maps/TableRules.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"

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

// Where a row stands, for the errors that name it.
struct Row_Place {
    const fs::path& File;
    const char* Section;
    size_t Row; // 1-based
};

[[noreturn]] void Fail_Attribute(const Row_Place& place, Column column, std::string_view text) {
    throw Error(Path_Text(place.File.filename()) + ": section " + place.Section + ", row " +
                std::to_string(place.Row) + ": attribute " + Attribute_Of(column) +
                " is missing or not an integer (\"" + std::string(text) + "\")");
}

// A value that does not fit its field is refused, not cut to its low bits:
// SubIndex 300 stored as 44 would map another object.
void Store_Field(Column column, size_t offset, size_t width, bool wide, const Table_Row& row,
                 const Row_Place& place, uint8_t* record) {
    const Table_Cell& cell = row[column];
    const std::optional<int64_t> value = wide         ? cell.Int64
                                         : cell.Int32 ? std::optional<int64_t>(*cell.Int32)
                                                      : std::nullopt;
    if (!value) Fail_Attribute(place, column, cell.Text);
    const uint64_t largest = (uint64_t{1} << (8 * width)) - 1;
    if (*value < 0 || static_cast<uint64_t>(*value) > largest) {
        throw Error(Number_Cell_Error(place.File, place.Section, place.Row, Attribute_Of(column),
                                      cell.Text, "0 to " + std::to_string(largest)));
    }
    Store(record + offset, width, static_cast<uint64_t>(*value));
}

// Fills one record from one row, field by field in the record's order.
void Fill_Record(const Map_Table_Layout& table, const Table_Row& row, const Row_Place& place,
                 uint8_t* record) {
    std::fill_n(record, Map_Record_Size, uint8_t{0});
    // The size, last of the fields, is read before the slots, whose rules use it.
    for (const Record_Field& field : table.Fields)
        Store_Field(field.Id, field.Offset, field.Width, field.Wide, row, place, record);
    // The slot rules use the size as stored in its byte.
    const size_t size = record[table.Size().Offset];
    for (size_t byte = 0; byte < table.Slots.size(); ++byte) {
        const Slot_Take& take = table.Slots[byte];
        if (size >= take.From_Size)
            Store_Field(Address_Column(byte + 1), Slot_Offset(take.Slot), Slot_Width, false, row,
                        place, record);
    }
    const bool on_change = table.Mode == Mode_Rule::On_Change && row.Text(Column::On_Change) == "Y";
    record[Mode_Offset] = Mode_Byte(table.Mode, on_change);
}

// The value a filled record holds in the field of `column`.
int Field_Value(const Map_Table_Layout& table, const uint8_t* record, Column column) {
    const Record_Field* field = table.Field_Of(column);
    int value = 0;
    for (size_t i = 0; field && i < field->Width; ++i)
        value |= record[field->Offset + i] << (8 * i);
    return value;
}

// Notes the object of an SDO server record (Index, SubIndex, NByte).
void Add_Object(const Map_Table_Layout& table, const uint8_t* record, Page_Row row,
                SDO_Object_Register& objects) {
    objects.Add(Field_Value(table, record, Column::Index),
                Field_Value(table, record, Column::SubIndex),
                Field_Value(table, record, Column::NByte), row);
}

// Fills the bank2 tables of a configuration table's two pages and stores
// their counts. A list with more rows than a page of the table holds was
// refused when the file was read (no page holds more than its bank2 table
// has records); SDO server rows whose objects the device's dictionary cannot
// hold are refused here (the object rules that refuse a table).
void Compile_Map_Table(size_t table_index, const Configuration& configuration, Bank2_Image& image) {
    const Table_Data& data = configuration.Table(table_index);
    const TableDesc& desc = *data.Table;
    const fs::path& file = configuration.Files().*Configuration_Tables[table_index].File;
    std::optional<SDO_Object_Register> objects;
    if (Has_Object_Rules(desc)) objects.emplace(2 * static_cast<size_t>(desc.Data_Rows));
    for (size_t page = 0; page < data.Pages.size(); ++page) {
        const size_t t = Map_Table_Of(table_index, page);
        const Map_Table_Layout& table = Map_Table_Layouts[t];
        const Table_Page& rows = data.Pages[page];
        for (size_t row = 0; row < rows.size(); ++row) {
            uint8_t* record = image.Bytes.data() + Map_Table_Offset(t) + row * Map_Record_Size;
            Fill_Record(table, rows[row], {file, table.Page_Desc().List_Element, row + 1}, record);
            image.Counts[t] = static_cast<uint32_t>(row + 1);
            if (objects) Add_Object(table, record, {page, row}, *objects);
        }
    }
    if (!objects) return;
    if (const Table_Finding* refused = First_Finding(objects->Findings(), Rule_Effect::Refused))
        throw Error(Path_Text(file.filename()) + ": " +
                    Finding_Text(*refused, Built_In_Catalogue()));
}

void Reset_Map_Tables(std::vector<uint8_t>& image) {
    for (size_t at = 0; at < DALI_Table_Offset; at += Map_Record_Size)
        std::copy(std::begin(Unused_Record), std::end(Unused_Record), image.begin() + at);
}

void Compile_DALI_Table(const DALI_Access& record, std::vector<uint8_t>& image) {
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
    const Table_Page page(layout.Page_Desc(), TableRows{cells});
    const fs::path file = layout.Source().Table.File_Name;
    Map_Record record{};
    try {
        Fill_Record(layout, page[0], {file, layout.Page_Desc().List_Element, 1}, record.data());
    } catch (const Error&) {
        return std::nullopt;
    }
    return record;
}

Bank2_Image Compile_Bank2(const Configuration& configuration) {
    Bank2_Image bank2;
    bank2.Bytes.assign(Bank2_Size, 0);
    Reset_Map_Tables(bank2.Bytes);
    Compile_DALI_Table(configuration.DALI(), bank2.Bytes);
    for (size_t t = 0; t < Configuration_Tables.size(); ++t)
        Compile_Map_Table(t, configuration, bank2);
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
