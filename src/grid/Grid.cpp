/*
 * Moves a table's texts between one row-major vector and a flat list of its data cells; reading
 * and writing both walk row by row, so a place in the list means the same cell both ways.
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

std::vector<std::string> Grid::Data_Cells() const {
    std::vector<std::string> cells;
    cells.reserve(Data_Cell_Count());
    for (int row = 1; row < Rows; ++row)
        for (int col = 1; col < Cols; ++col)
            cells.push_back(Cell(col, row));
    return cells;
}

size_t Grid::Set_Data_Cells(const std::vector<std::string>& cells, size_t from) {
    for (int row = 1; row < Rows; ++row)
        for (int col = 1; col < Cols; ++col)
            Cell(col, row) = cells[from++];
    return from;
}

// With Cols = 4 each row takes 3 places: place 7 is column 7 % 3 + 1 = 2, row 7 / 3 + 1 = 3.
std::pair<int, int> Grid::Data_Cell_At(size_t at) const {
    const auto per_row = static_cast<size_t>(Cols - 1);
    return {static_cast<int>(at % per_row) + 1, static_cast<int>(at / per_row) + 1};
}

} // namespace lumarsel
