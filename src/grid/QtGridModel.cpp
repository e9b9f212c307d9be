/*
 * Shows a grid to Qt's views and writes their edits straight back into it, keeping no copy of the
 * texts. Model indexes start at the first data cell, so each access adds 1 to row and column to
 * step over the titles and row numbers. The delegate knows the model only through its flags, check
 * state and setData: a click or key it accepts becomes a setData call, which changes the grid and
 * signals the views. Changes made to the grid directly stay unnoticed by the views until Refresh
 * is called.
 */
#include "QtGridModel.h"

#include "shell/QtLook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumarsel {
namespace {

Qt::CheckState Check_State(const std::string& text) {
    return text == "Y" ? Qt::Checked : Qt::Unchecked;
}

const QStyle* Style_Of(const QStyleOptionViewItem& option) {
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

// The check box's place: centred in the cell.
QRect Check_Rect(const QStyleOptionViewItem& option) {
    const QStyle* style = Style_Of(option);
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget),
                     style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget));
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, size, option.rect);
}

// Asks the flags rather than the model's own column list, so the delegate needs no knowledge of
// the model class.
bool Is_Checkable(const QModelIndex& index) {
    return index.flags().testFlag(Qt::ItemIsUserCheckable);
}

} // namespace

// The grid is held by reference and must outlive the model; `backgrounds` needs an entry for every
// grid column, because data() indexes it without a check.
QtGridModel::QtGridModel(Grid& grid, std::vector<QVariant> backgrounds, Hint_Source hints,
                         QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), backgrounds_(std::move(backgrounds)),
      hints_(std::move(hints)) {}

// A valid parent asks for the children of a cell, and a table's cells have none. A grid with Rows
// = 5 gives 4 model rows.
int QtGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.Rows - 1;
}

int QtGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.Cols - 1;
}

bool QtGridModel::Checkbox(const QModelIndex& index) const {
    return grid_.Checkbox[static_cast<size_t>(index.column() + 1)];
}

QVariant QtGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::string& text = grid_.Cell(index.column() + 1, index.row() + 1);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Without this a check-box cell would show its "Y" or "N" as text beside the box.
        if (Checkbox(index)) return {};
        return Q(text);
    case Qt::CheckStateRole:
        if (!Checkbox(index)) return {};
        return Check_State(text);
    case Qt::BackgroundRole:
        return backgrounds_[static_cast<size_t>(index.column() + 1)];
    default:
        return {};
    }
}

bool QtGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    std::string& text = grid_.Cell(index.column() + 1, index.row() + 1);
    if (Checkbox(index) && role == Qt::CheckStateRole) {
        // Anything but Checked is stored as "N", so a cell that was still empty never becomes
        // empty again through a toggle.
        text = value.toInt() == Qt::Checked ? "Y" : "N";
    } else if (!Checkbox(index) && role == Qt::EditRole) {
        text = S(value.toString());
    } else {
        return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

Qt::ItemFlags QtGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags common = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A check-box cell is not editable, so no text editor opens on it; the user-checkable flag is
    // also what makes the delegate draw and toggle a box there.
    return common | (Checkbox(index) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

QVariant QtGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole || section < 0 || section >= rowCount()) return {};
        return Q(grid_.Cell(0, section + 1));
    }
    if (section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return Q(grid_.Cell(section + 1, 0));
    if (role == Qt::ToolTipRole) {
        // The list is fetched on each request, so the tooltips follow whatever the source returns
        // at that time. It has no entry for the row-number column, hence `section` without the +
        // 1; a title beyond its end gets no tooltip.
        const std::vector<std::string>& hints = hints_();
        if (static_cast<size_t>(section) < hints.size())
            return Q(hints[static_cast<size_t>(section)]);
    }
    return {};
}

QModelIndex QtGridModel::Current_Index() const {
    // Grid cell column 1, row 1 becomes index (0, 0); a current cell outside the data area gives
    // an invalid index.
    return index(grid_.Row - 1, grid_.Col - 1);
}

void QtGridModel::Refresh() {
    // These signals announce new contents only. They are enough while the grid keeps its size;
    // added or removed rows would need the model's insert, remove or reset calls.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

void QtCheckBoxDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The box is drawn centred by paint(), not at the cell's left.
    option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
}

void QtCheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The base class paints the cell's background and selection first; the box has to come after
    // it or it would be covered.
    QStyledItemDelegate::paint(painter, option, index);
    if (!Is_Checkable(index)) return;
    QStyleOptionViewItem box(option);
    // The view's option names the view as its style object. The Windows
    // Vista style keeps a check box's last state on that object to animate
    // changes, so that every cell would be drawn from its neighbour's state.
    // A cell has no object of its own: drawn without one, it is not animated.
    box.styleObject = nullptr;
    box.rect = Check_Rect(option);
    box.state &= ~QStyle::State_HasFocus;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    box.state |= checked ? QStyle::State_On : QStyle::State_Off;
    Style_Of(option)->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter,
                                    option.widget);
}

// Toggles on the release of the left button, not on the press, so one click changes the value
// once. Press and double-click on the box are consumed without a change; a double-click therefore
// toggles twice, once per release. Clicks beside the box return false and leave the value alone.
bool QtCheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!Is_Checkable(index)) return QStyledItemDelegate::editorEvent(event, model, option, index);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton ||
            !Check_Rect(option).contains(mouse->position().toPoint()))
            return false;
        if (event->type() != QEvent::MouseButtonRelease) return true;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Going through setData keeps the "Y" / "N" form in one place and sends the change signal.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace lumarsel
