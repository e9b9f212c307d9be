#include "MapTables.h"

#include "MapRowView.h"
#include "TableRules.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "common/Text.h"
#include "common/Xml.h"

#include <algorithm>
#include <new>
#include <pugixml.hpp>

namespace lumarsel {

const std::array<const char*, 8> Address_Attributes = {"Address_B1", "Address_B2", "Address_B3",
                                                       "Address_B4", "Address_B5", "Address_B6",
                                                       "Address_B7", "Address_B8"};

namespace {

constexpr int Time_Max = 100000000;
constexpr int Caption_Block = 16; // caption, title, 6 button captions and hints, 2 tabs

ColumnDesc Number_Column() {
    return {nullptr, 40, ColumnKind::Row_Number, false, RuleKind::None, 0, 0, 0, 0};
}

ColumnDesc Ranged(const char* attribute, int width, ColumnKind kind, int64_t min, int64_t max,
                  int message) {
    return {attribute, width, kind, false, RuleKind::Range, min, max, message, 0};
}

ColumnDesc N_Byte(int width, int message) {
    return {"NByte", width, ColumnKind::Identification, false, RuleKind::One_Two_Four, 1, 4,
            message, 0};
}

ColumnDesc On_Change(int width) {
    return {"On_Change", width, ColumnKind::Time, true, RuleKind::None, 0, 0, 0, 0};
}

ColumnDesc Mnemonic(int width) {
    return {"Mnemonic", width, ColumnKind::Mnemonic, false, RuleKind::None, 0, 0, 0, 0};
}

// Appends the byte-position columns Add Byte1..count, whose messages follow
// one another from `first_message`.
void Append_Byte_Positions(std::vector<ColumnDesc>& columns, int count, int width,
                           int first_message) {
    for (int byte = 1; byte <= count; ++byte) {
        columns.push_back({Address_Attributes[byte - 1], width, ColumnKind::Byte_Position, false,
                           RuleKind::Byte_Position, 0, Byte_Position_Limit - 1,
                           first_message + byte - 1, byte});
    }
}

// Both pages of the SDO server table have the same columns; `m` is the
// page's first rule message.
PageDesc SDO_Server_Page(const char* list_element, int m) {
    std::vector<ColumnDesc> columns = {
        Number_Column(),
        Ranged("Index", 65, ColumnKind::Identification, 0x2000, 0x5FFF, m),
        Ranged("SubIndex", 61, ColumnKind::Identification, 0, 255, m + 1),
        N_Byte(55, m + 2),
    };
    Append_Byte_Positions(columns, 4, 80, m + 3);
    columns.push_back(Mnemonic(170));
    return {list_element, 3, columns};
}

// The SDO client pages share their first columns; the write page accepts a
// poll time of 0 and has an On Change box before the byte positions.
PageDesc SDO_Client_Page(const char* list_element, int m, bool write) {
    std::vector<ColumnDesc> columns = {
        Number_Column(),
        Ranged("Device_ID", 60, ColumnKind::Identification, 1, 127, m),
        Ranged("Index", 55, ColumnKind::Identification, 0x1000, 0xFFFF, m + 1),
        Ranged("SubIndex", 60, ColumnKind::Identification, 0, 255, m + 2),
        N_Byte(45, m + 3),
        Ranged("Poll_Time", 60, ColumnKind::Time, write ? 0 : 1, Time_Max, m + 4),
    };
    if (write) columns.push_back(On_Change(68));
    Append_Byte_Positions(columns, 4, 70, m + 5);
    columns.push_back(Mnemonic(write ? 95 : 163));
    return {list_element, 4, columns};
}

PageDesc PDO_Page(const char* list_element, int m, bool transmit) {
    std::vector<ColumnDesc> columns = {
        Number_Column(),
        Ranged("COB-ID", 65, ColumnKind::Identification, 0, 2047, m),
        Ranged("Dimension", 65, ColumnKind::Identification, 1, 8, m + 1),
    };
    Append_Byte_Positions(columns, 8, 45, m + 2);
    if (transmit) {
        columns.push_back(Ranged("Send_Time", 65, ColumnKind::Time, 0, Time_Max, m + 10));
        columns.push_back(On_Change(68));
        columns.push_back(Mnemonic(105));
    } else {
        columns.push_back(Ranged("TimeOut", 65, ColumnKind::Time, 0, 65535, m + 10));
        columns.push_back(Mnemonic(173));
    }
    return {list_element, 2, columns};
}

int Column_Count(const TableDesc& table, int page) {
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

const std::string& Cell_Of(const std::vector<std::string>& row, int col) {
    static const std::string empty;
    const auto index = static_cast<size_t>(col - 1);
    return index < row.size() ? row[index] : empty;
}

// Whether the cell of `column` in `row` passes the column's rule; a byte
// position beyond the row's byte count is not checked.
bool Passes(const PageDesc& page, const ColumnDesc& column, int col,
            const std::vector<std::string>& row) {
    const int64_t value = Int_Or_Minus_One(Cell_Of(row, col));
    const bool in_range = value >= column.Min && value <= column.Max;
    switch (column.Rule) {
    case RuleKind::Range:
        return in_range;
    case RuleKind::One_Two_Four:
        return value == 1 || value == 2 || value == 4;
    case RuleKind::Byte_Position:
        return in_range || column.Byte_Number > Int_Or_Minus_One(Cell_Of(row, page.Count_Column));
    case RuleKind::None:
        break;
    }
    return true;
}

} // namespace

const TableDesc SDO_Server_Table = {
    "TFSet_SDO_Server_Access",
    SDO_Server_File_Name,
    "SDO_Server_CANopen",
    500,
    749,
    337,
    2400,
    {SDO_Server_Page("SDO_Read", 2451), SDO_Server_Page("SDO_Write", 2458)}};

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
        if (&Configuration_Tables[i].Table == &table) return i;
    }
    return 0;
}

int TableDesc::Header_Msg(int page, int col) const {
    return Base + Caption_Block + (page == 0 ? 0 : Column_Count(*this, 0)) + col;
}

int TableDesc::Hint_Msg(int page, int data_col) const {
    const int first = Base + Caption_Block + Column_Count(*this, 0) + Column_Count(*this, 1);
    return first + (page == 0 ? 0 : Column_Count(*this, 0) - 1) + data_col - 1;
}

int TableDesc::Error_Row_Msg() const {
    return Hint_Msg(1, Column_Count(*this, 1) - 1) + 1;
}

int TableDesc::Delete_Question_Msg() const {
    return Error_Row_Msg() + Rule_Count(*this) + 1;
}

bool Row_Used(const std::vector<std::string>& row) {
    return !row.empty() && !std::all_of(row[0].begin(), row[0].end(), Is_Blank_Or_Control);
}

TableRows Used_Rows(const TableRows& rows) {
    const auto end = std::find_if_not(rows.begin(), rows.end(), Row_Used);
    return TableRows(rows.begin(), end);
}

bool Rows_Below_Gap(const TableRows& rows) {
    const auto gap = std::find_if_not(rows.begin(), rows.end(), Row_Used);
    return std::any_of(gap, rows.end(), Row_Used);
}

TableFile Read_Table_File(const TableDesc& table, const std::filesystem::path& path) {
    TableFile file;
    Row_Selection selection = All_Columns(table);
    // One row more than a page holds tells that there are too many.
    selection.Surplus = Surplus_Rows::One_Visited;
    try {
        file.Exists = Visit_Table_File(
            table, path, selection, [&file](size_t page, size_t, const Row_View& cells) {
                file.Pages[page].emplace_back(cells.begin(), cells.end());
            });
    } catch (const std::bad_alloc&) {
        throw Not_Enough_Memory(path);
    }
    return file;
}

TablePages Read_Table_Rows(const TableDesc& table, const std::filesystem::path& path) {
    TablePages pages;
    try {
        Visit_Table_File(table, path, All_Columns(table),
                         [&pages](size_t page, size_t, const Row_View& cells) {
                             pages[page].emplace_back(cells.begin(), cells.end());
                         });
    } catch (const std::bad_alloc&) {
        throw Not_Enough_Memory(path);
    }
    return pages;
}

std::string Over_Full_Text(const TableDesc& table, size_t page, const std::filesystem::path& path) {
    return Path_Text(path.filename()) + ": " + table.Pages[page].List_Element +
           " holds more than " + std::to_string(table.Data_Rows) +
           " rows, the most a page of the table holds";
}

std::string Table_File_Text(const TableDesc& table, const TablePages& used_rows) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(table.Root);
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        const PageDesc& desc = table.Pages[page];
        pugi::xml_node list = root.append_child(desc.List_Element);
        for (const auto& cells : used_rows[page]) {
            pugi::xml_node row = list.append_child("row");
            for (size_t col = 1; col < desc.Columns.size(); ++col) {
                row.append_attribute(desc.Columns[col].Attribute) =
                    Cell_Of(cells, static_cast<int>(col)).c_str();
            }
        }
    }
    Append_Version_Comment(doc);
    return Xml_Text(doc, false);
}

void Write_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const TablePages& used_rows) {
    const Configuration_Lock lock(path.parent_path(), Lock_Kind::Exclusive);
    Write_File_Whole(path, Table_File_Text(table, used_rows));
}

std::optional<Rule_Failure> First_Rule_Failure(const TableDesc& table, const TablePages& used_rows,
                                               const MessageCatalogue& catalogue) {
    for (size_t page = 0; page < table.Pages.size(); ++page) {
        const PageDesc& desc = table.Pages[page];
        const TableRows& rows = used_rows[page];
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t col = 1; col < desc.Columns.size(); ++col) {
                const ColumnDesc& column = desc.Columns[col];
                if (Passes(desc, column, static_cast<int>(col), rows[r])) continue;
                std::string text = catalogue[table.Error_Row_Msg()] + std::to_string(r + 1) +
                                   catalogue[column.Message];
                if (column.Rule == RuleKind::Byte_Position) text += std::to_string(column.Max);
                return Rule_Failure{page, r, col, text};
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Controllo_dati(const TableDesc& table, const TablePages& used_rows,
                                          const MessageCatalogue& catalogue) {
    if (auto failure = First_Rule_Failure(table, used_rows, catalogue)) return failure->Text;
    const auto findings = Table_Findings(table, used_rows);
    if (const Table_Finding* refused = First_Finding(findings, Rule_Effect::Refused))
        return Finding_Text(*refused, catalogue);
    return std::nullopt;
}

TablePages Saved_Rows(const TableDesc& table, const std::filesystem::path& path) {
    TablePages rows = Read_Table_Rows(table, path);
    for (TableRows& page : rows)
        page = Used_Rows(page);
    return rows;
}

Table_Check Check_Table_File(const TableDesc& table, const std::filesystem::path& path,
                             const MessageCatalogue& catalogue) {
    TablePages used;
    try {
        used = Saved_Rows(table, path);
    } catch (const Error& error) {
        return {std::string(error.what()), {}};
    }
    if (auto failure = Controllo_dati(table, used, catalogue)) return {failure, {}};
    Table_Check check;
    for (const Table_Finding& finding : Table_Findings(table, used)) {
        check.Warnings.push_back(catalogue[Table_Msg::Warning] + ": " +
                                 Finding_Text(finding, catalogue));
    }
    return check;
}

std::string Table_Row_Text(size_t table, size_t page, size_t row,
                           const MessageCatalogue& catalogue) {
    const TableDesc& desc = Configuration_Tables[table].Table;
    return Fill_In(catalogue[Table_Msg::Row_Reference],
                   {catalogue[Table_Msg::Table_Names + static_cast<int>(table)],
                    catalogue[desc.Tab_Msg(static_cast<int>(page))], std::to_string(row + 1)});
}

std::string Number_Cell_Error(const std::filesystem::path& path, const char* list, size_t row,
                              const char* attribute, std::string_view text,
                              std::string_view expected) {
    return Path_Text(path.filename()) + ", " + list + " row " + std::to_string(row) + ": " +
           attribute + " \"" + std::string(text) + "\" is not a number from " +
           std::string(expected);
}

} // namespace lumarsel
