#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/ProgramState.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Reads a table file by the reading rules (first top-level element is the
// root, first list element of each name, every element child of a list is
// one row, missing attributes give empty cells; see Visit_Table_File, which
// reads it). A missing file gives Exists false.
// Throws lumarsel::Error naming the file when it cannot be read, is too long
// or too large for memory, or is not well-formed XML.
TableFile Read_Table_File(const TableDesc& table, const std::filesystem::path& path);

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

// Validates the used rows of both pages, page 1 first, rules in column
// order; returns the text of the first failure's error box ("Error row " +
// row + message [+ 1439]) or nullopt when every row passes.
std::optional<std::string> Controllo_dati(const TableDesc& table, const TablePages& used_rows,
                                          const MessageCatalogue& catalogue);

// The rows of a saved file as the editor would show and save them: the used
// run of the first Data_Rows rows of each page. Throws as Read_Table_File.
TablePages Saved_Rows(const TableDesc& table, const std::filesystem::path& path);

// The editor's check of a saved file: the rows the editor would show (at most
// Data_Rows per page), validated as OK does, and for the SDO server table
// then searched for an object the EDS cannot describe (SDO_Object_Clash_Text).
// Returns the error box's text, the reading error for a file that cannot be
// read as XML, or nullopt when the file passes (a missing file passes).
std::optional<std::string> Check_Table_File(const TableDesc& table,
                                            const std::filesystem::path& path,
                                            const MessageCatalogue& catalogue);

// Catalogue numbers of the texts that name a row of a map table and an
// object that the SDO server table holds twice.
namespace Table_Msg {
constexpr int Table_Names = 1560; // 1560..1562 in Configuration_Tables order
constexpr int Row_Reference = 1563;
constexpr int SDO_Sizes_Differ = 1570;
constexpr int SDO_Object_Repeated = 1579;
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

// Two rows of the SDO server table giving one object (index and sub-index)
// that the device's description can hold only once: two rows of one page, or
// a row of each page with different sizes. A row of each page with one size
// is one object that the master reads and writes.
struct SDO_Object_Clash {
    int Index = 0;
    int Sub_Index = 0;
    std::array<Page_Row, 2> Rows; // the earlier row first
};

// The objects of the SDO server rows met so far.
class SDO_Object_Register {
public:
    // Notes the row's object; returns its clash with a row met before.
    std::optional<SDO_Object_Clash> Add(int index, int sub_index, int size, Page_Row row);
    // The first row met on `page` with the object.
    std::optional<Page_Row> Row_On(int index, int sub_index, size_t page) const;

private:
    struct Seen {
        int Size;
        Page_Row Row;
    };
    std::unordered_map<int64_t, std::array<std::optional<Seen>, 2>> objects_;
};

// The first clash among the used rows of both pages (page 1 first), which
// have passed the editor's rules.
std::optional<SDO_Object_Clash> First_SDO_Object_Clash(const TablePages& used_rows);

// "SDO server index 0x2000 sub-index 1 is used with different sizes: <row>;
// <row>", or "... is mapped more than once on one page: ...".
std::string SDO_Object_Clash_Text(const SDO_Object_Clash& clash, const MessageCatalogue& catalogue);

// "<file>, <list> row <n>: <attribute> "<text>" is not a number from
// <expected>": the message of every reader of a table file (the EDS, the
// image compiler) for a cell whose number it cannot use. `row` is 1-based.
std::string Number_Cell_Error(const std::filesystem::path& path, const char* list, size_t row,
                              const char* attribute, std::string_view text,
                              std::string_view expected);

} // namespace lumarsel
