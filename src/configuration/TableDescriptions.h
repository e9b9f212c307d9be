#pragma once

#include "configuration/ConfigurationFiles.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// The three CANopen map tables (SDO server, SDO client, PDO) are described
// by data: the editor window, its captions, the validation, the reading and
// writing of the files and every reader of the saved rows follow these
// descriptions.

// Every column a map table has, by what it holds: readers name a column by
// this, never by its attribute's text.
enum class Column : uint8_t {
    Row_Number, // the editors' first column, in no file
    Index,
    SubIndex,
    NByte,
    Device_ID,
    Poll_Time,
    On_Change,
    COB_ID,
    Dimension,
    TimeOut,
    Send_Time,
    Address_B1,
    Address_B2,
    Address_B3,
    Address_B4,
    Address_B5,
    Address_B6,
    Address_B7,
    Address_B8,
    Mnemonic,
};
constexpr size_t Column_Count = static_cast<size_t>(Column::Mnemonic) + 1;

// The column's attribute in the files ("COB-ID"); nullptr for Row_Number.
const char* Attribute_Of(Column column);
// The column whose attribute is `attribute`, if any.
std::optional<Column> Column_Named(std::string_view attribute);
// The column of data byte `byte` (1 to 8).
constexpr Column Address_Column(size_t byte) {
    return static_cast<Column>(static_cast<size_t>(Column::Address_B1) + byte - 1);
}

// What a column holds; it decides the column's colour.
enum class ColumnKind { Row_Number, Identification, Byte_Position, Time, Mnemonic };

enum class RuleKind {
    None,          // free text, or a check box: never checked
    Range,         // reads as Min..Max
    One_Two_Four,  // reads as 1, 2 or 4
    Byte_Position, // reads as 0..1439, checked when Byte_Number <= the count column's value
};

struct ColumnDesc {
    Column Id;
    const char* Attribute; // Attribute_Of(Id): the attribute in the file
    int Width;
    ColumnKind Kind;
    bool Checkbox;
    RuleKind Rule;
    int64_t Min;
    int64_t Max;
    int Message;     // catalogue number of the rule's message (0: no rule)
    int Byte_Number; // 1.. for byte-position columns, else 0
};

// A text column is read as it stands; the others are numbers (or, the
// check boxes, "Y" for ticked).
constexpr bool Is_Number_Column(Column column) {
    return column != Column::Mnemonic && column != Column::On_Change &&
           column != Column::Row_Number;
}

struct PageDesc {
    const char* List_Element;        // "SDO_Read", ...
    int Count_Column;                // column holding N Byte / Dimension (byte-position condition)
    std::vector<ColumnDesc> Columns; // column 0 (row numbers) first
    // The cell (data column - 1) of each column the page has, -1 for one it
    // lacks; by Column.
    std::array<int8_t, Column_Count> Cells;

    bool Has(Column column) const { return Cells[static_cast<size_t>(column)] >= 0; }
    // The cell of a column the page has.
    size_t Cell(Column column) const {
        return static_cast<size_t>(Cells[static_cast<size_t>(column)]);
    }
    size_t Cell_Count() const { return Columns.size() - 1; }
};

struct TableDesc {
    const char* Form_Class; // "TFSet_SDO_Server_Access", ...
    const char* File_Name;  // "SDO_Server_CANopen.xml", ...
    const char* Root;       // "SDO_Server_CANopen", ...
    int Data_Rows;          // 500 / 256 / 30
    int Client_Width;
    int Client_Height;
    int Base; // first catalogue number of the editor's block
    std::array<PageDesc, 2> Pages;

    // Catalogue numbers derived from Base in the editor block's order:
    // caption, title, 6 button captions, 6 button hints, 2 tab captions, the
    // headers of page 1 then page 2 (column 0 included), the hints of page 1
    // then page 2 (data columns), "Error row ", the rule messages, and last
    // the delete question.
    int Caption_Msg() const { return Base; }
    int Title_Msg() const { return Base + 1; }
    int Button_Caption_Msg(int button) const { return Base + 2 + button; }
    int Button_Hint_Msg(int button) const { return Base + 8 + button; }
    int Tab_Msg(int page) const { return Base + 14 + page; }
    int Header_Msg(int page, int col) const;
    int Hint_Msg(int page, int data_col) const; // data_col 1..C-1
    int Error_Row_Msg() const;
    int Delete_Question_Msg() const;
};

extern const TableDesc SDO_Server_Table;
extern const TableDesc SDO_Client_Table;
extern const TableDesc PDO_Table;

// The configuration's map tables, each with the file that holds it, in the
// order their pages stand in bank2.bin. A table's place here is its number
// wherever the tables are counted (the model's tables, the texts naming them).
struct Configuration_Table {
    const TableDesc& Table;
    std::filesystem::path ConfigurationFiles::*File;
    // How the images' dump names the device table each page fills.
    std::array<const char*, 2> Page_Names;
};
constexpr size_t Configuration_Table_Count = 3;
extern const std::array<Configuration_Table, Configuration_Table_Count> Configuration_Tables;
// Where a table stands in Configuration_Tables.
size_t Table_Index_Of(const TableDesc& table);

// The attributes of data bytes 1 to 8, in order.
extern const std::array<const char*, 8> Address_Attributes;

// Upper bound of every byte position (positions 0..1439 of the data array).
constexpr int Byte_Position_Limit = 1440;

// One page's rows as texts, each the texts of the data columns 1..C-1 in
// order: what an editor's grid holds and what the writers write.
using TableRows = std::vector<std::vector<std::string>>;
using TablePages = std::array<TableRows, 2>;

// A row is used when its column 1 holds more than blanks and control
// characters; a page's content is the run of used rows from the first row.
bool Row_Used(const std::vector<std::string>& row);
TableRows Used_Rows(const TableRows& rows);
// True when a used row stands below the first unused row (it would be lost).
bool Rows_Below_Gap(const TableRows& rows);

} // namespace lumarsel
