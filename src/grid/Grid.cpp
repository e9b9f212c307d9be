/*
 * Sizes the row-major store once; a reset then rewrites rows 1 onward, leaving titles, check-box
 * flags and current cell alone.
 */
#include "Grid.h"

namespace lumarsel {

Grid::Grid(int cols, int rows)
    : Cols(cols), Rows(rows), Cells(static_cast<size_t>(cols * rows)),
      Checkbox(static_cast<size_t>(cols), false) {}

void Grid::Reset_Data() {
    for (int row = 1; row < Rows; ++row) {
        Cell(0, row) = std::to_string(row);
        for (int col = 1; col < Cols; ++col)
            Cell(col, row).clear();
    }
}

} // namespace lumarsel
