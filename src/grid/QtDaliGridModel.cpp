/*
 * Presents a Grid to a Qt view by turning model indexes into grid cells and reading them live, so
 * no text is kept here. Rows shift by one to skip the titles, while columns map straight across. A
 * tick goes through setData into the grid; changes made directly to the grid need Refresh before
 * the view is told of them.
 */
#include "QtDaliGridModel.h"

#include "shell/QtLook.h"

namespace lumarsel {

QtDaliGridModel::QtDaliGridModel(Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {}

int QtDaliGridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and table cells have no children. A grid of 5 rows gives 4 model
    // rows.
    return parent.isValid() ? 0 : grid_.Rows - 1;
}

int QtDaliGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.Cols;
}

bool QtDaliGridModel::Is_Checkbox(const QModelIndex& index) const {
    return grid_.Checkbox[static_cast<size_t>(index.column())];
}

QVariant QtDaliGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::string& text = grid_.Cell(index.column(), index.row() + 1);
    if (Is_Checkbox(index)) {
        if (role != Qt::CheckStateRole) return {};
        return text == "Y" ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::DisplayRole) return Q(text);
    return {};
}

bool QtDaliGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !Is_Checkbox(index) || role != Qt::CheckStateRole) return false;
    grid_.Cell(index.column(), index.row() + 1) = value.toInt() == Qt::Checked ? "Y" : "N";
    emit dataChanged(index, index, {role});
    return true;
}

Qt::ItemFlags QtDaliGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags common = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Is_Checkbox(index) ? common | Qt::ItemIsUserCheckable : common;
}

QVariant QtDaliGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= columnCount()) return {};
    return Q(grid_.Cell(section, 0));
}

void QtDaliGridModel::Refresh() {
    // These signals announce new contents, not a new shape, so the row and column counts must be
    // unchanged.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

} // namespace lumarsel
