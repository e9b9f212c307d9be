#pragma once

#include <string>
#include <utility>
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

    // The data cells (columns and rows 1 onward), row by row: what an
    // editor's undo keeps of the grid.
    std::vector<std::string> Data_Cells() const;
    // Puts cells[from..] into the data cells, row by row; returns the place
    // in `cells` after the last one taken.
    size_t Set_Data_Cells(const std::vector<std::string>& cells, size_t from);
    // The (column, row) of place `at` of Data_Cells().
    std::pair<int, int> Data_Cell_At(size_t at) const;
    size_t Data_Cell_Count() const { return static_cast<size_t>((Cols - 1) * (Rows - 1)); }
};

} // namespace lumarsel
