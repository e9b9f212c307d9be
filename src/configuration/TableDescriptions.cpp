/*
 * Describes the columns, rules and message numbers of the three map tables, and tells which rows
 * of a grid are in use. Small builders make the columns, Page adds the lookup from column to cell,
 * and each table constant combines two pages. Message numbers run in one sequence from Base: 16
 * captions, the headers of both pages, the hints of both pages, the row error, one message per
 * rule, then the delete question. The rule numbers are given by hand while the others are computed
 * from the column counts, so adding or removing a column means renumbering the rules.
 */
#include "TableDescriptions.h"

#include "common/Text.h"

#include <algorithm>

namespace lumarsel {

const std::array<const char*, 8> Address_Attributes = {"Address_B1", "Address_B2", "Address_B3",
                                                       "Address_B4", "Address_B5", "Address_B6",
                                                       "Address_B7", "Address_B8"};

namespace {

// By Column.
constexpr const char* Column_Attributes[Column_Count] = {
    nullptr,      "Index",      "SubIndex",   "NByte",      "Device_ID",
    "Poll_Time",  "On_Change",  "COB-ID",     "Dimension",  "TimeOut",
    "Send_Time",  "Address_B1", "Address_B2", "Address_B3", "Address_B4",
    "Address_B5", "Address_B6", "Address_B7", "Address_B8", "Mnemonic"};

constexpr int Time_Max = 100000000;
// 1 + 1 + 6 + 6 + 2 = 16; the header messages start right after these.
constexpr int Caption_Block = 16; // caption, title, 6 button captions and hints, 2 tabs

// Must come first on each page, since loops over the data columns start at 1 to skip it.
ColumnDesc Number_Column() {
    return {
        Column::Row_Number, nullptr, 40, ColumnKind::Row_Number, false, RuleKind::None, 0, 0, 0, 0};
}

ColumnDesc Ranged(Column id, int width, ColumnKind kind, int64_t min, int64_t max, int message) {
    return {id, Attribute_Of(id), width, kind, false, RuleKind::Range, min, max, message, 0};
}

// Has its own rule kind, since a plain range of 1 to 4 would also accept 3.
ColumnDesc N_Byte(int width, int message) {
    return {Column::NByte,
            Attribute_Of(Column::NByte),
            width,
            ColumnKind::Identification,
            false,
            RuleKind::One_Two_Four,
            1,
            4,
            message,
            0};
}

// Without a rule it uses no message number, and Rule_Count leaves it out.
ColumnDesc On_Change(int width) {
    return {Column::On_Change,
            Attribute_Of(Column::On_Change),
            width,
            ColumnKind::Time,
            true,
            RuleKind::None,
            0,
            0,
            0,
            0};
}

ColumnDesc Mnemonic(int width) {
    return {Column::Mnemonic,
            Attribute_Of(Column::Mnemonic),
            width,
            ColumnKind::Mnemonic,
            false,
            RuleKind::None,
            0,
            0,
            0,
            0};
}

// Appends the byte-position columns Add Byte1..count, whose messages follow
// one another from `first_message`.
void Append_Byte_Positions(std::vector<ColumnDesc>& columns, int count, int width,
                           int first_message) {
    // With first_message 2454 and count 4, the columns get the messages 2454 to 2457.
    for (int byte = 1; byte <= count; ++byte) {
        const Column id = Address_Column(static_cast<size_t>(byte));
        columns.push_back({id, Attribute_Of(id), width, ColumnKind::Byte_Position, false,
                           RuleKind::Byte_Position, 0, Byte_Position_Limit - 1,
                           first_message + byte - 1, byte});
    }
}

PageDesc Page(const char* list_element, int count_column, std::vector<ColumnDesc> columns) {
    PageDesc page{list_element, count_column, std::move(columns), {}};
    // -1 marks a column without a cell, which Row_Number stays. On an SDO server page, Index at
    // column 1 becomes cell 0 and Mnemonic at column 8 becomes cell 7.
    page.Cells.fill(-1);
    for (size_t col = 1; col < page.Columns.size(); ++col)
        page.Cells[static_cast<size_t>(page.Columns[col].Id)] = static_cast<int8_t>(col - 1);
    return page;
}

// Both pages of the SDO server table have the same columns; `m` is the
// page's first rule message.
PageDesc SDO_Server_Page(const char* list_element, int m) {
    // Uses seven messages, m to m + 6: the read page has 2451 to 2457, so the write page starts at
    // 2458.
    std::vector<ColumnDesc> columns = {
        Number_Column(),
        Ranged(Column::Index, 65, ColumnKind::Identification, 0x2000, 0x5FFF, m),
        Ranged(Column::SubIndex, 61, ColumnKind::Identification, 0, 255, m + 1),
        N_Byte(55, m + 2),
    };
    Append_Byte_Positions(columns, 4, 80, m + 3);
    columns.push_back(Mnemonic(170));
    // 3 is the position of NByte, with the row number counted as 0.
    return Page(list_element, 3, columns);
}

// The SDO client pages share their first columns; the write page accepts a
// poll time of 0 and has an On Change box before the byte positions.
PageDesc SDO_Client_Page(const char* list_element, int m, bool write) {
    // Both pages use nine messages, m to m + 8, because On Change has none: 2361 to 2369 for
    // reading and 2370 to 2378 for writing.
    std::vector<ColumnDesc> columns = {
        Number_Column(),
        Ranged(Column::Device_ID, 60, ColumnKind::Identification, 1, 127, m),
        Ranged(Column::Index, 55, ColumnKind::Identification, 0x1000, 0xFFFF, m + 1),
        Ranged(Column::SubIndex, 60, ColumnKind::Identification, 0, 255, m + 2),
        N_Byte(45, m + 3),
        Ranged(Column::Poll_Time, 60, ColumnKind::Time, write ? 0 : 1, Time_Max, m + 4),
    };
    if (write) columns.push_back(On_Change(68));
    Append_Byte_Positions(columns, 4, 70, m + 5);
    columns.push_back(Mnemonic(write ? 95 : 163));
    return Page(list_element, 4, columns);
}

PageDesc PDO_Page(const char* list_element, int m, bool transmit) {
    // Uses eleven messages in both variants: m and m + 1, the byte positions from m + 2 to m + 9,
    // and the time column at m + 10.
    std::vector<ColumnDesc> columns = {
        Number_Column(),
        Ranged(Column::COB_ID, 65, ColumnKind::Identification, 0, 2047, m),
        Ranged(Column::Dimension, 65, ColumnKind::Identification, 1, 8, m + 1),
    };
    Append_Byte_Positions(columns, 8, 45, m + 2);
    if (transmit) {
        columns.push_back(Ranged(Column::Send_Time, 65, ColumnKind::Time, 0, Time_Max, m + 10));
        columns.push_back(On_Change(68));
        columns.push_back(Mnemonic(105));
    } else {
        columns.push_back(Ranged(Column::TimeOut, 65, ColumnKind::Time, 0, 65535, m + 10));
        columns.push_back(Mnemonic(173));
    }
    return Page(list_element, 2, columns);
}

int Column_Count_Of(const TableDesc& table, int page) {
    // Includes the row number, so a page has one data column fewer than this.
    return static_cast<int>(table.Pages[static_cast<size_t>(page)].Columns.size());
}

int Rule_Count(const TableDesc& table) {
    int count = 0;
    for (const PageDesc& page : table.Pages) {
        count += static_cast<int>(
            std::count_if(page.Columns.begin(), page.Columns.end(),
                          [](const ColumnDesc& column) { return column.Rule != RuleKind::None; }));
    }
    return count;
}

} // namespace

const char* Attribute_Of(Column column) {
    // Row_Number gives nullptr, so check for it before making a string of the result.
    return Column_Attributes[static_cast<size_t>(column)];
}

std::optional<Column> Column_Named(std::string_view attribute) {
    // Starts at 1 because entry 0 is null, and comparing a string_view with a null pointer is
    // undefined.
    for (size_t c = 1; c < Column_Count; ++c) {
        if (attribute == Column_Attributes[c]) return static_cast<Column>(c);
    }
    return std::nullopt;
}

// The first rule message must follow the row error: 2400 + 16 captions + 18 headers + 16 hints =
// 2450, hence 2451.
const TableDesc SDO_Server_Table = {
    "TFSet_SDO_Server_Access",
    SDO_Server_File_Name,
    "SDO_Server_CANopen",
    500,
    749,
    337,
    2400,
    {SDO_Server_Page("SDO_Read", 2451), SDO_Server_Page("SDO_Write", 2458)}};

// The same sum with 11 and 12 columns: 2300 + 16 + 23 + 21 = 2360 for the row error, hence 2361.
const TableDesc SDO_Client_Table = {
    "TFSet_SDO_Client_Access",
    SDO_Client_File_Name,
    "SDO_Client_CANopen",
    256,
    798,
    337,
    2300,
    {SDO_Client_Page("SDO_Read", 2361, false), SDO_Client_Page("SDO_Write", 2370, true)}};

const TableDesc PDO_Table = {
    "TFSet_PDO_Access",
    PDO_File_Name,
    "PDO_CANopen",
    30,
    798,
    337,
    2200,
    {PDO_Page("Receive_PDO", 2269, false), PDO_Page("Transmit_PDO", 2280, true)}};

// A table's position here is the index that Table_Index_Of returns, so reordering changes that
// index.
const std::array<Configuration_Table, Configuration_Table_Count> Configuration_Tables = {{
    {SDO_Server_Table,
     &ConfigurationFiles::SDO_Server_CANopen,
     {"SDO server read", "SDO server write"}},
    {SDO_Client_Table,
     &ConfigurationFiles::SDO_Client_CANopen,
     {"SDO client read", "SDO client write"}},
    {PDO_Table, &ConfigurationFiles::PDO_CANopen, {"receive PDO", "transmit PDO"}},
}};

size_t Table_Index_Of(const TableDesc& table) {
    for (size_t i = 0; i < Configuration_Tables.size(); ++i) {
        // Matched by address, not by content; a table that is not found gives 0, just as the first
        // entry does.
        if (&Configuration_Tables[i].Table == &table) return i;
    }
    return 0;
}

int TableDesc::Header_Msg(int page, int col) const {
    // `col` counts the row number as 0: on page 1 of the SDO server table, column 0 has 2400 + 16
    // + 9 = 2425.
    return Base + Caption_Block + (page == 0 ? 0 : Column_Count_Of(*this, 0)) + col;
}

int TableDesc::Hint_Msg(int page, int data_col) const {
    const int first = Base + Caption_Block + Column_Count_Of(*this, 0) + Column_Count_Of(*this, 1);
    // `data_col` starts at 1, as the row number has no hint: for the SDO server table, page 1,
    // column 1 has 2434 + 8 = 2442.
    return first + (page == 0 ? 0 : Column_Count_Of(*this, 0) - 1) + data_col - 1;
}

int TableDesc::Error_Row_Msg() const {
    return Hint_Msg(1, Column_Count_Of(*this, 1) - 1) + 1;
}

int TableDesc::Delete_Question_Msg() const {
    // The rule messages lie in between: 2450 + 14 + 1 = 2465 for the SDO server table.
    return Error_Row_Msg() + Rule_Count(*this) + 1;
}

bool Row_Used(const std::vector<std::string>& row) {
    // all_of is true for an empty text, so a row with an empty first cell is unused whatever its
    // other cells hold.
    return !row.empty() && !std::all_of(row[0].begin(), row[0].end(), Is_Blank_Or_Control);
}

TableRows Used_Rows(const TableRows& rows) {
    // Stops at the first unused row: of a used, a blank and a used row, only the first is
    // returned.
    const auto end = std::find_if_not(rows.begin(), rows.end(), Row_Used);
    return TableRows(rows.begin(), end);
}

bool Rows_Below_Gap(const TableRows& rows) {
    // Detects the rows that Used_Rows would leave out. Without an unused row `gap` is the end, and
    // the result is false.
    const auto gap = std::find_if_not(rows.begin(), rows.end(), Row_Used);
    return std::any_of(gap, rows.end(), Row_Used);
}

} // namespace lumarsel
