#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/ProgramState.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// The three CANopen map tables (SDO server, SDO client, PDO) are described
// by data: the editor window, its captions, the validation and the file
// reading and writing all follow these descriptions.

// What a column holds; it decides the column's colour.
enum class ColumnKind { Row_Number, Identification, Byte_Position, Time, Mnemonic };

enum class RuleKind {
    None,          // free text, or a check box: never checked
    Range,         // reads as Min..Max
    One_Two_Four,  // reads as 1, 2 or 4
    Byte_Position, // reads as 0..1439, checked when Byte_Number <= the count column's value
};

struct ColumnDesc {
    const char* Attribute; // attribute in the file; nullptr for the row-number column
    int Width;
    ColumnKind Kind;
    bool Checkbox;
    RuleKind Rule;
    int64_t Min;
    int64_t Max;
    int Message;     // catalogue number of the rule's message (0: no rule)
    int Byte_Number; // 1.. for byte-position columns, else 0
};

struct PageDesc {
    const char* List_Element;        // "SDO_Read", ...
    int Count_Column;                // column holding N Byte / Dimension (byte-position condition)
    std::vector<ColumnDesc> Columns; // column 0 (row numbers) first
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
// wherever the tables are counted (Configuration_Maps, the texts naming them).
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

// One page's rows, each the texts of the data columns 1..C-1 in order.
using TableRows = std::vector<std::vector<std::string>>;
using TablePages = std::array<TableRows, 2>;

// A row is used when its column 1 holds more than blanks and control
// characters; a page's content is the run of used rows from the first row.
bool Row_Used(const std::vector<std::string>& row);
TableRows Used_Rows(const TableRows& rows);
// True when a used row stands below the first unused row (it would be lost).
bool Rows_Below_Gap(const TableRows& rows);

struct TableFile {
    bool Exists = false;
    // The rows of each list element in document order, at most Data_Rows + 1:
    // more than Data_Rows means the file holds more rows than a page.
    TablePages Pages;
};

// Reads a table file as the editor shows it, by the reading rules (first
// top-level element is the root, first list element of each name, every
// element child of a list is one row, missing attributes give empty cells;
// see Visit_Table_File, which reads it). A missing file gives Exists false.
// Throws lumarsel::Error naming the file when it cannot be read, is too long
// or too large for memory, or is not well-formed XML.
TableFile Read_Table_File(const TableDesc& table, const std::filesystem::path& path);

// The rows of a saved file as every reader of the saved files takes them
// (check, the map, the sheet, the CSV export, the compiler, the EDS): every
// row of each list. A list with more rows than a page of the table holds is
// refused whole, throwing lumarsel::Error with Over_Full_Text; otherwise
// throws as Read_Table_File. A missing file gives empty pages.
TablePages Read_Table_Rows(const TableDesc& table, const std::filesystem::path& path);

// "SDO_Server_CANopen.xml: SDO_Read holds more than 500 rows, the most a page
// of the table holds": the one message of every reader for such a list.
std::string Over_Full_Text(const TableDesc& table, size_t page, const std::filesystem::path& path);

// Writes the whole file: root, both list elements with one row element per
// given row (every attribute, texts as typed), then the version comment; no
// XML declaration. Throws lumarsel::Error when it cannot be written.
void Write_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const TablePages& used_rows);

// The bytes Write_Table_File writes for these rows.
std::string Table_File_Text(const TableDesc& table, const TablePages& used_rows);

// The first failing rule of the used rows, where it is and its error box's
// text ("Error row " + row + message [+ 1439]).
struct Rule_Failure {
    size_t Page;   // 0 or 1
    size_t Row;    // index in the page's rows
    size_t Column; // the column (1..C-1) whose rule failed
    std::string Text;
};
std::optional<Rule_Failure> First_Rule_Failure(const TableDesc& table, const TablePages& used_rows,
                                               const MessageCatalogue& catalogue);

// Validates the used rows of both pages: the cell rules, page 1 first, rules
// in column order, then the object rules that refuse a table (TableRules.h).
// Returns the text of the first failure's error box ("Error row " + row +
// message [+ 1439], or the finding's text naming its rows) or nullopt when
// the table passes.
std::optional<std::string> Controllo_dati(const TableDesc& table, const TablePages& used_rows,
                                          const MessageCatalogue& catalogue);

// The rows of a saved file as the editor would save them: the used run of
// each page of Read_Table_Rows, which it throws as.
TablePages Saved_Rows(const TableDesc& table, const std::filesystem::path& path);

// The editor's check of a saved file.
struct Table_Check {
    // The error box's text of the rows the editor would save, validated as
    // OK does; the reading error for a file that cannot be read or that
    // holds more rows than a page.
    std::optional<std::string> Failure;
    // For a table that passes: "Warning: " and the text of each finding that
    // keeps the EDS writer from describing it.
    std::vector<std::string> Warnings;
};
// A missing file passes.
Table_Check Check_Table_File(const TableDesc& table, const std::filesystem::path& path,
                             const MessageCatalogue& catalogue);

// Catalogue numbers of the texts that name a row of a map table, of the
// object rules (TableRules.h) and of the warnings of check.
namespace Table_Msg {
constexpr int Table_Names = 1560; // 1560..1562 in Configuration_Tables order
constexpr int Row_Reference = 1563;
constexpr int Warning = 1564;
constexpr int SDO_Sizes_Differ = 1570;
constexpr int SDO_Object_Repeated = 1579;
constexpr int SDO_Sub_Zero_And_Others = 1690;
constexpr int SDO_Reserved_Sub_Index = 1691;
constexpr int Save_Not_Described = 1692; // %1 the findings
} // namespace Table_Msg

// "SDO server, SDO in Write, row 1": row `row` (0-based) of a page of the
// table at `table` in Configuration_Tables.
std::string Table_Row_Text(size_t table, size_t page, size_t row,
                           const MessageCatalogue& catalogue);

// A row of a table: its page and its place there, both 0-based.
struct Page_Row {
    size_t Page = 0;
    size_t Row = 0;
};

// "<file>, <list> row <n>: <attribute> "<text>" is not a number from
// <expected>": the message of every reader of a table file (the EDS, the
// image compiler) for a cell whose number it cannot use. `row` is 1-based.
std::string Number_Cell_Error(const std::filesystem::path& path, const char* list, size_t row,
                              const char* attribute, std::string_view text,
                              std::string_view expected);

} // namespace lumarsel
