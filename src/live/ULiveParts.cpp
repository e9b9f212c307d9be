/*
 * Helpers the panes build on: cutting catalogue texts, passing frames to the bus, styling buttons
 * and tables, and formatting values. Captions flow from a catalogue entry through Part into
 * Set_Button_Text, which relies on the least width that Layout_Button stored on the button.
 * Wrapping_Label works as a loop with its layout: a new width leads to a new height hint.
 */
#include "ULiveParts.h"

#include "shell/QtLook.h"

#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>

namespace lumarsel {

// Walks past `part` bars, then takes the text up to the next bar or the end. For "Find|Looks
// again" and part 1, begin moves from 0 to 5 and the rest is returned; part 2 finds no second bar
// and gives an empty string.
std::string Part(const MessageCatalogue& catalogue, int index, int part) {
    const std::string& text = catalogue[index];
    size_t begin = 0;
    for (int k = 0; k < part; ++k) {
        begin = text.find('|', begin);
        if (begin == std::string::npos) return {};
        ++begin;
    }
    const size_t end = text.find('|', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Empty pieces are kept, so a piece's place in the list matches its number in Part.
QStringList Parts(const MessageCatalogue& catalogue, int index) {
    return Q(catalogue[index]).split('|');
}

// Without a link the frames are dropped silently; otherwise they go out in the order given.
void Live_Bus::Send(const std::vector<monitor::Can_Frame>& frames) const {
    if (Link == nullptr) return;
    for (const monitor::Can_Frame& frame : frames)
        Link->Send(frame);
}

bool Live_Bus::Scanning() const {
    return Monitor != nullptr && Monitor->Scan() != nullptr && !Monitor->Scan()->Done();
}

// The least width a button of the layouts keeps, whatever its caption.
constexpr const char* Least_Width = "lumarsel_least_width";

QPushButton* Layout_Button(QWidget* parent, const char* name, int width) {
    QPushButton* button = Make_Button(parent, name, 0, 0, width);
    // Kept as a property because Set_Button_Text overwrites the minimum width with each new
    // caption.
    button->setProperty(Least_Width, width);
    button->setMinimumWidth(width);
    button->setFixedHeight(28);
    return button;
}

// A control keeps the width of its caption, so that a layout short of room
// never cuts it: the window scrolls instead.
void Set_Button_Text(QAbstractButton* button, const std::string& caption, const std::string& hint) {
    button->setText(Q(caption));
    button->setToolTip(Q(hint));
    button->setMinimumWidth(0);
    // With a least width of 110, a caption needing 140 gives 140, and a later one needing 80 goes
    // back to 110. A button without the property counts as 0 and follows its caption alone.
    button->setMinimumWidth(
        std::max(button->property(Least_Width).toInt(), button->sizeHint().width()));
}

void Set_Button_Parts(QAbstractButton* button, const MessageCatalogue& catalogue, int index) {
    Set_Button_Text(button, Part(catalogue, index, 0), Part(catalogue, index, 1));
}

void Style_View(QTableView* view, const char* name) {
    view->setObjectName(name);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    // Rows of one height: a million of them cost no more than a few.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(21);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setFont(Grid_Font());
}

QVBoxLayout* Page_Column(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    return column;
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    // `digits` pads but never cuts: 5 with 4 digits gives "0x0005". The buffer has room for 13
    // digits.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Seconds_Text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds < 0 ? 0 : seconds);
    return text;
}

Wrapping_Label::Wrapping_Label(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    // Ignored lets the layout set any width whatever the hint says; Fixed holds the height to
    // sizeHint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize Wrapping_Label::sizeHint() const {
    // Before its first layout it has no width of its own: one line.
    const int lines_height =
        width() < Laid_Out_Width ? fontMetrics().height() : QLabel::heightForWidth(width());
    return {Laid_Out_Width, lines_height};
}

void Wrapping_Label::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Only a new width can change the line breaks, so a change of height alone asks for no further
    // layout.
    if (event->oldSize().width() != width()) updateGeometry();
}

void Set_Cell(QTableWidget* table, int row, int column, const std::string& text, bool with_tip) {
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    const QString shown = Q(text);
    // An unchanged cell is left alone, which spares the table a repaint on repeated refreshes.
    if (item->text() == shown) return;
    item->setText(shown);
    if (with_tip) item->setToolTip(shown);
}

} // namespace lumarsel
