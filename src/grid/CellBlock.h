#pragma once

#include "grid/EditorContext.h"
#include "grid/Grid.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// A block of cells as spreadsheets (LibreOffice Calc, Excel) put it on the
// clipboard and take it from there: one line per row, the cells of a row
// between tabs, a cell that holds a tab, a line end or begins with a quote
// between double quotes (a quote in it doubled).
using Cell_Block = std::vector<std::vector<std::string>>;

// The cells of columns first_col..last_col of rows first_row..last_row as
// clipboard text, each row ended with CR LF as Windows programs expect.
std::string Cells_As_Text(const Grid& grid, int first_col, int first_row, int last_col,
                          int last_row);

// The rows of a clipboard text: lines end with CR LF, LF or CR, one line end
// at its very end ends the last row. An empty text has no rows.
Cell_Block Block_Of_Text(std::string_view text);

// Pastes `text` with its first cell at (col, row), cell by cell as typed:
// a check-box cell takes "Y" for a y or Y, empty for nothing, "N" for the
// rest; column 0 (the row numbers, or the DALI list's labels) takes nothing.
// A row shorter than the block leaves the cells beyond it as they are. A
// block that does not fit below and right of (col, row) is refused with
// message 1722 and changes nothing. Returns true when cells were pasted.
bool Paste_Cells(const Editor_Context& context, Grid& grid, int col, int row,
                 std::string_view text);

} // namespace lumarsel
