#pragma once

#include "canopen_maps/MapTables.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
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

} // namespace lumarsel
