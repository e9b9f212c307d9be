#pragma once

#include <string>
#include <vector>

namespace lumarsel {

// A table editor's grid as the row routines see it: row 0 holds the column
// titles, column 0 the row numbers, rows 1..Rows-1 and columns 1..Cols-1 the
// data. The row count never changes; an unused row has empty data cells.
// Cells are addressed (column, row), as the grid control does.
struct Grid {
    Grid() = default;
    Grid(int cols, int rows);

    int Cols = 0;
    int Rows = 0;
    std::vector<std::string> Cells; // row-major, Rows x Cols
    std::vector<bool> Checkbox;     // per column: a check-box column ("Y"/"N")
    int Col = 1;                    // current cell
    int Row = 1;

    std::string& Cell(int col, int row) { return Cells[static_cast<size_t>(row * Cols + col)]; }
    const std::string& Cell(int col, int row) const {
        return Cells[static_cast<size_t>(row * Cols + col)];
    }
    // Empties every data cell and numbers the data rows 1..Rows-1 in column 0.
    void Reset_Data();
};

} // namespace lumarsel
