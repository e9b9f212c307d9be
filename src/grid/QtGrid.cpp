#include "QtGrid.h"

#include "shell/QtLook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QTableView>
#include <QToolTip>

namespace lumarsel {
namespace {

// The grid control's cells keep their text close to the lines; the widths
// of the tables are chosen for that.
constexpr int Cell_Text_Margin = 1;
constexpr int Title_Margin = 2;

class Grid_Style : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // The item text margin is this metric plus one.
        if (metric == PM_FocusFrameHMargin) return Cell_Text_Margin - 1;
        if (metric == PM_HeaderMargin) return Title_Margin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle* Shared_Grid_Style() {
    static QPointer<Grid_Style> style;
    if (style.isNull()) {
        style = new Grid_Style;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

// Hovering a cell whose text is cut shows the whole text.
class Cut_Text_Tooltip : public QObject {
public:
    explicit Cut_Text_Tooltip(QTableView* view) : QObject(view), view_(view) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = view_->indexAt(help->pos());
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty() || Cell_Width_For(view_, text) <= view_->columnWidth(index.column()))
            return false;
        QToolTip::showText(help->globalPos(), text, view_->viewport(), view_->visualRect(index));
        return true;
    }

private:
    QTableView* view_;
};

QLabel* Corner_Label(const QTableView* view) {
    return view->findChild<QLabel*>("L_Corner");
}

} // namespace

void Apply_Grid_Look(QTableView* view, int number_width) {
    view->setFont(Grid_Font());
    // Tab leaves the grid for the next control, so that the keyboard reaches
    // the buttons; the arrow keys move between cells.
    view->setTabKeyNavigation(false);
    QHeaderView* numbers = view->verticalHeader();
    QHeaderView* titles = view->horizontalHeader();
    for (QWidget* widget : {static_cast<QWidget*>(view), static_cast<QWidget*>(numbers),
                            static_cast<QWidget*>(titles)})
        widget->setStyle(Shared_Grid_Style());
    numbers->setFixedWidth(number_width);
    numbers->setMinimumSectionSize(Grid_Row_Height);
    numbers->setDefaultSectionSize(Grid_Row_Height);
    numbers->setSectionResizeMode(QHeaderView::Fixed);
    titles->setFixedHeight(Grid_Row_Height);
    titles->setFont(Grid_Font(11, true));
    view->viewport()->installEventFilter(new Cut_Text_Tooltip(view));

    // The corner button above the row numbers draws an empty title; a label
    // on it, letting clicks through, shows the column's title.
    if (auto* corner = view->findChild<QAbstractButton*>()) {
        auto* label = new QLabel(corner);
        label->setObjectName("L_Corner");
        label->setAlignment(Qt::AlignCenter);
        label->setFont(Grid_Font(11, true));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(corner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
    }
}

void Set_Corner_Title(QTableView* view, const QString& title) {
    if (QLabel* label = Corner_Label(view)) label->setText(title);
}

QRect Selected_Cells(const QTableView* view) {
    QRect cells;
    if (view->selectionModel() == nullptr) return cells;
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
        cells |= QRect(index.column(), index.row(), 1, 1);
    const QModelIndex current = view->currentIndex();
    if (cells.isEmpty() && current.isValid()) cells = QRect(current.column(), current.row(), 1, 1);
    return cells;
}

int Cell_Width_For(const QTableView* view, const QString& text) {
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int grid_line = view->showGrid() ? 1 : 0;
    return view->fontMetrics().horizontalAdvance(text) + 2 * margin + grid_line;
}

int Title_Width_For(const QTableView* view, int section) {
    return view->horizontalHeader()->sectionSizeHint(section);
}

} // namespace lumarsel
