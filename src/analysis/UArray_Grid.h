#pragma once

#include "analysis/DataArrayMap.h"
#include "analysis/MapPicture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace lumarsel {

// The data array's 1440 positions as cells coloured by the rows that use
// them, and the legend; a click or the arrow keys select a cell.
class QtArray_Grid : public QWidget {
public:
    static constexpr int Cell = 14;
    static constexpr int Number_Margin = 40; // position numbers left of each row
    static constexpr int Number_Line = 11;
    // Column numbers above the cells, on two staggered lines (even columns on
    // the upper), as two digits do not fit one cell's width.
    static constexpr int Column_Margin = 2 * Number_Line + 2;
    static constexpr int Number_Pixels = 9;
    static constexpr int Legend_Line = 18;

    static QColor Colour(Rgb c) { return QColor(c.Red, c.Green, c.Blue); }

    explicit QtArray_Grid(QWidget* parent) : QWidget(parent) {
        setObjectName("Grid_Array");
        setFixedSize(Width, Column_Margin + Map_Rows * Cell + 12 + Legend_Line * 4);
        setFocusPolicy(Qt::StrongFocus);
    }

    const Data_Array_Map* Map = nullptr;
    std::optional<size_t> Selected;
    std::vector<QString> Legend; // the six sources, then "Conflict"
    std::function<void(size_t)> Clicked;
    // A value seen at a position on the bus, for the Live window: the lower
    // half of a cell whose value is known shows it in grey, 0 white and 255
    // black.
    std::function<std::optional<uint8_t>(size_t)> Live_Value;

    static constexpr int Width = Number_Margin + Map_Columns * Cell + 1;

    static QRect Cell_Rect(size_t position) {
        return {Number_Margin + static_cast<int>(position) % Map_Columns * Cell,
                Column_Margin + static_cast<int>(position) / Map_Columns * Cell, Cell, Cell};
    }

protected:
    // A row's first position at its left and the column numbers on top: a
    // position is its row's number plus its column's.
    void Paint_Numbers(QPainter& painter) {
        painter.setPen(QColor(96, 96, 96));
        for (int row = 0; row < Map_Rows; ++row)
            painter.drawText(QRect(0, Column_Margin + row * Cell, Number_Margin - 4, Cell),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(row * Map_Columns));
        const QFont font = painter.font();
        QFont small = font;
        small.setPixelSize(Number_Pixels);
        painter.setFont(small);
        for (int col = 0; col < Map_Columns; ++col)
            painter.drawText(QRect(Number_Margin + col * Cell - Cell / 2, col % 2 * Number_Line,
                                   2 * Cell, Number_Line),
                             Qt::AlignHCenter | Qt::AlignBottom, QString::number(col));
        painter.setFont(font);
    }

    void paintEvent(QPaintEvent*) override {
        if (Map == nullptr) return;
        QPainter painter(this);
        Paint_Numbers(painter);
        for (size_t p = 0; p < Array_Size; ++p) {
            const Cell_Look look = Look_Of(*Map, p);
            const QRect rect = Cell_Rect(p);
            painter.fillRect(rect.x(), rect.y(), Cell, Cell / 2, Colour(look.Upper));
            const auto live = Live_Value ? Live_Value(p) : std::nullopt;
            painter.fillRect(rect.x(), rect.y() + Cell / 2, Cell, Cell / 2,
                             live ? QColor(255 - *live, 255 - *live, 255 - *live)
                                  : Colour(look.Lower));
            painter.setPen(QPen(look.Conflict ? Colour(Conflict_Frame) : QColor(Qt::white),
                                look.Conflict ? 2 : 1));
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        }
        if (Selected) {
            painter.setPen(QPen(Qt::black, 2));
            painter.drawRect(Cell_Rect(*Selected).adjusted(1, 1, -1, -1));
        }
        if (hasFocus()) {
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter.drawRect(Number_Margin - 2, Column_Margin - 2, Map_Columns * Cell + 3,
                             Map_Rows * Cell + 3);
        }
        Paint_Legend(painter);
    }

    void mousePressEvent(QMouseEvent* event) override {
        setFocus(Qt::MouseFocusReason);
        const QPoint at = event->position().toPoint();
        if (at.x() < Number_Margin || at.y() < Column_Margin) return;
        const int col = (at.x() - Number_Margin) / Cell;
        const int row = (at.y() - Column_Margin) / Cell;
        if (col >= Map_Columns || row >= Map_Rows) return;
        if (Clicked) Clicked(static_cast<size_t>(row * Map_Columns + col));
    }

    // The arrow keys move over the cells, Home and End to a row's ends; the
    // first key selects position 0.
    void keyPressEvent(QKeyEvent* event) override {
        const int at = Selected ? static_cast<int>(*Selected) : 0;
        const int col = at % Map_Columns;
        int next = at;
        switch (event->key()) {
        case Qt::Key_Left:
            next = col > 0 ? at - 1 : at;
            break;
        case Qt::Key_Right:
            next = col + 1 < Map_Columns ? at + 1 : at;
            break;
        case Qt::Key_Up:
            next = at >= Map_Columns ? at - Map_Columns : at;
            break;
        case Qt::Key_Down:
            next = at + Map_Columns < static_cast<int>(Array_Size) ? at + Map_Columns : at;
            break;
        case Qt::Key_Home:
            next = at - col;
            break;
        case Qt::Key_End:
            next = at - col + Map_Columns - 1;
            break;
        default:
            return QWidget::keyPressEvent(event);
        }
        if (Clicked) Clicked(static_cast<size_t>(Selected ? next : 0));
    }

    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    void Paint_Legend(QPainter& painter) {
        const int top = Column_Margin + Map_Rows * Cell + 12;
        for (size_t i = 0; i < Legend.size(); ++i) {
            const int x = Number_Margin + static_cast<int>(i / 4) * 230;
            const int y = top + static_cast<int>(i % 4) * Legend_Line;
            const bool conflict = i == Map_Source_Count;
            const Map_Source* source = conflict ? nullptr : &Map_Sources[i];
            painter.fillRect(x, y, 12, 12,
                             source ? QColor(source->Red, source->Green, source->Blue)
                                    : Colour(Unused_Cell));
            painter.setPen(
                QPen(conflict ? Colour(Conflict_Frame) : QColor(160, 160, 160), conflict ? 2 : 1));
            painter.drawRect(x, y, 12, 12);
            painter.setPen(QColor(96, 96, 96));
            painter.drawText(QRect(x + 18, y, 210, 13), Qt::AlignLeft | Qt::AlignVCenter,
                             Legend[i]);
        }
    }
};

} // namespace lumarsel
