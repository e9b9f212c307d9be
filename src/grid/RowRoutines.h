#pragma once

#include "grid/EditorContext.h"
#include "grid/Grid.h"

#include <functional>
#include <optional>
#include <string>

namespace lumarsel {

// Row routines shared by every table editor. The row clipboard is
// Editor_Context::Row_Clipboard; messages come from the catalogue and go
// through the context's message boxes.

// Replaces the clipboard with the data cells of `row`, in column order.
void Grid_Copy_Row(const Editor_Context& context, const Grid& grid, int row);

// Pastes the clipboard into `row`: message 902 when `copied` is false, 901
// when the clipboard does not fit the grid, question 900 before overwriting a
// row in use (check-box cells do not make a row in use).
void Grid_Paste_Row(const Editor_Context& context, Grid& grid, int row, bool copied);

// Opens an empty row at `row`, moving the rows below down by one. When the
// last row is in use its content would be lost: asks message 903 first and
// does nothing on No. Returns true when the row was inserted.
bool Grid_Insert_Row(const Editor_Context& context, int row, Grid& grid);

// Removes `row`, moving the rows below up by one and emptying the last row.
void Grid_Delete_Row(int row, Grid& grid);

// Enter-key navigation, active when Enable_Jump_Field_Tables is on and `key`
// is Enter (13): moves the current cell and sets `key` to 0 (consumed).
void Grid_Enter_Key(const Editor_Context& context, Grid& grid, int& key);

// Double-click on a cell: on the title row, with Double_Click_Auto_Size on,
// returns the width that fits the widest text of `col` (measured by
// `text_width`); otherwise nullopt (nothing to change).
std::optional<int> Grid_DblClick_Header(const Editor_Context& context, const Grid& grid, int row,
                                        int col,
                                        const std::function<int(const std::string&)>& text_width);

// True when `row` holds text other than blanks in a non-check-box data cell.
bool Row_In_Use(const Grid& grid, int row);

} // namespace lumarsel
