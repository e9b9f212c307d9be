#pragma once

#include "grid/Grid.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <vector>

namespace lumarsel {

// A table editor's core grid as a Qt table model. Data cells (columns and rows
// 1 onward) are the model's cells; row 0 gives the horizontal header texts,
// column 0 the row numbers of the vertical header. Every text stays exactly
// as the user typed it; check-box columns keep "Y" / "N" (empty until first
// touched, shown unticked).
class QtGridModel : public QAbstractTableModel {
public:
    // The hint list of the editor's active page, one text per data column.
    using Hint_Source = std::function<const std::vector<std::string>&()>;

    // `backgrounds` holds each grid column's background, column 0 first; an
    // empty one leaves the view's own.
    QtGridModel(Grid& grid, std::vector<QVariant> backgrounds, Hint_Source hints, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The model cell of the grid's current cell.
    QModelIndex Current_Index() const;
    // The grid was changed by the core: every cell and header may differ.
    void Refresh();

private:
    bool Checkbox(const QModelIndex& index) const;

    Grid& grid_;
    std::vector<QVariant> backgrounds_;
    Hint_Source hints_;
};

// Draws check-box cells with the box centred and toggles them on a click on
// the box or on the space bar; other cells as usual.
class QtCheckBoxDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace lumarsel
