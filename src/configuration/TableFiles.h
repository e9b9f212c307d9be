#pragma once

#include "configuration/TableData.h"
#include "configuration/TableDescriptions.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// One row of a table file as the reading rules give it: the texts of the
// data columns 1..C-1 in order, "" for a missing attribute. The texts belong
// to the loaded document and live only during the visit.
using Row_View = std::vector<const char*>;

using Row_Visitor = std::function<void(size_t page, size_t row, const Row_View& cells)>;

// What a visit does with a list of more rows than a page of the table holds.
enum class Surplus_Rows {
    // Refuses the file before visiting any row, throwing lumarsel::Error with
    // Over_Full_Text: every reader of the saved files.
    Refused,
    // Visits one row more than a page holds, so that the caller can tell: the
    // editor, which shows what fits.
    One_Visited,
};

// What a visit reads of each row: the attributes of each page whose texts it
// gives, in that order (distinct names), and what it does with surplus rows.
// A reader that needs a few columns pays for those alone.
struct Row_Selection {
    std::array<std::vector<const char*>, 2> Attributes;
    Surplus_Rows Surplus = Surplus_Rows::Refused;
};

// Every data column of both pages, every row.
Row_Selection All_Columns(const TableDesc& table);

// Visits the rows of a table file without copying them, by the reading rules
// of every table reader: the first top-level element is the root, the first
// list element of each page's name holds its rows, and every element child
// of it is one row, in document order (page 1's, then page 2's); the first
// attribute of a name counts, a missing attribute reads as "", and a missing
// list as no rows. `visit` gets the page (0 or 1), the row's index in its
// page and its cells, and may throw to stop. Returns false, visiting
// nothing, when the file does not exist; throws lumarsel::Error naming the
// file when it cannot be loaded (see Load_Xml) and, by the selection, when a
// list holds more rows than a page.
bool Visit_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const Row_Selection& selection, const Row_Visitor& visit);

// Every data column of every row.
bool Visit_Table_File(const TableDesc& table, const std::filesystem::path& path,
                      const Row_Visitor& visit);

// The saved rows of a table file as every reader of the saved files takes
// them (check, the map, the sheet, the CSV export, the compiler, the EDS), by
// the reading rules of Visit_Table_File, each row's cells read once. A list
// with more rows than a page holds is refused whole (Over_Full_Text). A
// missing file gives Exists false and no rows. Throws lumarsel::Error as
// Read_Table_File does.
Table_Data Read_Table_Data(const TableDesc& table, const std::filesystem::path& path);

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

// The rows of a saved file as the editor would save them: the used run of
// each page of Read_Table_Rows, which it throws as.
TablePages Saved_Rows(const TableDesc& table, const std::filesystem::path& path);

// "<file>, <list> row <n>: <attribute> "<text>" is not a number from
// <expected>": the message of every reader of a table file (the EDS, the
// image compiler) for a cell whose number it cannot use. `row` is 1-based.
std::string Number_Cell_Error(const std::filesystem::path& path, const char* list, size_t row,
                              const char* attribute, std::string_view text,
                              std::string_view expected);

} // namespace lumarsel
