#pragma once

#include "canopen_maps/MapTables.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace lumarsel {

// One row of a table file as the reading rules give it: the texts of the
// data columns 1..C-1 in order, "" for a missing attribute. The texts belong
// to the loaded document and live only during the visit.
using Row_View = std::vector<const char*>;

// Visits the rows of a table file without copying them, by the same reading
// rules as Read_Table_File: page 1's rows, then page 2's, each in document
// order; `visit` gets the page (0 or 1), the row's index in its page and its
// cells, and may throw to stop. Returns false, visiting nothing, when the
// file does not exist; throws lumarsel::Error with the parser's message when
// it is not well-formed XML.
bool Visit_Table_File(
    const TableDesc& table, const std::filesystem::path& path,
    const std::function<void(size_t page, size_t row, const Row_View& cells)>& visit);

} // namespace lumarsel
