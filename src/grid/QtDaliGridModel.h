#pragma once

#include "grid/Grid.h"

#include <QAbstractTableModel>

namespace lumarsel {

// The DALI device grid as a Qt table model: one model row per device, the
// read-only label in column 0 and the Enable check box ("Y" / "N") in
// column 1; row 0 of the grid gives the column headers.
class QtDaliGridModel : public QAbstractTableModel {
public:
    QtDaliGridModel(Grid& grid, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The grid was changed by the core: every cell and header may differ.
    void Refresh();

private:
    bool Is_Checkbox(const QModelIndex& index) const;

    Grid& grid_;
};

} // namespace lumarsel
