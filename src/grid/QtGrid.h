#pragma once

#include <QRect>
#include <QString>

class QTableView;

namespace lumarsel {

// The height of a grid row, title rows included.
inline constexpr int Grid_Row_Height = 21;

// The look and measures every table grid shares: Tahoma text 11 pixels high
// (bold titles), rows 21 high, a row-number column `number_width` wide
// whose title ("N") stands in the corner, and cell texts one pixel from the
// grid lines, so that the widths of the tables fit their values and titles.
// A cell whose text is cut shows the whole text as its tooltip. Tab leaves
// the grid; the arrow keys move between its cells.
void Apply_Grid_Look(QTableView* view, int number_width);

// The title of the row-number column, shown in the grid's corner.
void Set_Corner_Title(QTableView* view, const QString& title);

// The model cells a copy takes: the bounding box of the selected cells, or
// the current cell alone; empty when there is neither.
QRect Selected_Cells(const QTableView* view);

// Width a column needs to show `text` whole in a cell, grid line included.
int Cell_Width_For(const QTableView* view, const QString& text);
// Width a column needs to show its title `section` whole.
int Title_Width_For(const QTableView* view, int section);

} // namespace lumarsel
