/*
 * Copies, pastes, inserts and deletes whole rows of a grid, and moves its current cell. Contents
 * move between rows while column 0 stays, so the row numbers remain in order. Paste and insert
 * make all their checks and ask their question before the first cell is changed, so a refusal
 * leaves the grid as it was.
 */
#include "RowRoutines.h"

#include <algorithm>

namespace lumarsel {
namespace {

constexpr int Msg_Overwrite_Question = 900;
constexpr int Msg_Copy_Does_Not_Fit = 901;
constexpr int Msg_Nothing_Copied = 902;
constexpr int Msg_Insert_Loses_Last_Row = 903;
constexpr int Enter_Key = 13;

bool Valid_Data_Row(const Grid& grid, int row) {
    return row >= 1 && row < grid.Rows;
}

void Copy_Data_Cells(Grid& grid, int from_row, int to_row) {
    for (int col = 1; col < grid.Cols; ++col)
        grid.Cell(col, to_row) = grid.Cell(col, from_row);
}

void Empty_Data_Cells(Grid& grid, int row) {
    for (int col = 1; col < grid.Cols; ++col)
        grid.Cell(col, row).clear();
}

} // namespace

// `row` is not checked here or in Grid_Paste_Row, unlike in insert and delete; the caller must
// pass a row of the grid.
void Grid_Copy_Row(const Editor_Context& context, const Grid& grid, int row) {
    auto& clipboard = context.Row_Clipboard;
    clipboard.clear();
    for (int col = 1; col < grid.Cols; ++col)
        clipboard.push_back(grid.Cell(col, row));
}

void Grid_Paste_Row(const Editor_Context& context, Grid& grid, int row, bool copied) {
    const auto& clipboard = context.Row_Clipboard;
    if (!copied) {
        context.Error(Msg_Nothing_Copied);
        return;
    }
    if (static_cast<int>(clipboard.size()) != grid.Cols - 1) {
        context.Error(Msg_Copy_Does_Not_Fit);
        return;
    }
    if (Row_In_Use(grid, row) && !context.Boxes.Question(context.Msg(Msg_Overwrite_Question))) {
        return;
    }
    for (int col = 1; col < grid.Cols; ++col) {
        grid.Cell(col, row) = clipboard[static_cast<size_t>(col - 1)];
    }
}

bool Grid_Insert_Row(const Editor_Context& context, int row, Grid& grid) {
    if (!Valid_Data_Row(grid, row)) return false;
    if (Row_In_Use(grid, grid.Rows - 1) &&
        !context.Boxes.Question(context.Msg(Msg_Insert_Loses_Last_Row))) {
        return false;
    }
    // Works from the bottom up so that each row is copied before it is overwritten: with Rows = 5
    // and row = 2, 3 goes to 4, then 2 to 3, and row 2 is emptied.
    for (int r = grid.Rows - 2; r >= row; --r)
        Copy_Data_Cells(grid, r, r + 1);
    Empty_Data_Cells(grid, row);
    return true;
}

void Grid_Delete_Row(int row, Grid& grid) {
    if (!Valid_Data_Row(grid, row)) return;
    // Top down here, for the same reason. For the last row the loop does not run and the row is
    // only emptied.
    for (int r = row; r <= grid.Rows - 2; ++r)
        Copy_Data_Cells(grid, r + 1, r);
    Empty_Data_Cells(grid, grid.Rows - 1);
}

void Grid_Enter_Key(const Editor_Context& context, Grid& grid, int& key) {
    if (!context.Enable_Jump_Field_Tables || key != Enter_Key) return;
    if (grid.Col >= 1 && grid.Row >= 1) {
        if (grid.Col < grid.Cols - 1) {
            ++grid.Col;
        } else {
            // Past the last column it goes to the next row, and from the last row back to row 1:
            // with Cols = 4 and Rows = 3, (3, 2) leads to (1, 1).
            grid.Col = 1;
            grid.Row = grid.Row >= grid.Rows - 1 ? 1 : grid.Row + 1;
        }
    }
    key = 0;
}

std::optional<int> Grid_DblClick_Header(const Editor_Context& context, const Grid& grid, int row,
                                        int col,
                                        const std::function<int(const std::string&)>& text_width) {
    if (!context.Double_Click_Auto_Size || row != 0 || col < 0 || col >= grid.Cols) {
        return std::nullopt;
    }
    int widest = 0;
    // Starts at row 0 so that the title counts too.
    for (int r = 0; r < grid.Rows; ++r)
        widest = std::max(widest, text_width(grid.Cell(col, r)));
    return widest;
}

bool Row_In_Use(const Grid& grid, int row) {
    for (int col = 1; col < grid.Cols; ++col) {
        if (grid.Checkbox[static_cast<size_t>(col)]) continue;
        const std::string& text = grid.Cell(col, row);
        // Only spaces count as blank; a tab makes the row in use.
        if (text.find_first_not_of(' ') != std::string::npos) return true;
    }
    return false;
}

} // namespace lumarsel
