/*
 * Draws chosen values from the monitor over time, and runs the pane of controls around that
 * drawing. The widget keeps no points of its own: at a repaint it asks its window for the time
 * range, given the current time from the Now callback, and reads the series through the Store
 * pointer. The pane sets that pointer in Reload, which therefore has to run whenever the bus gets
 * another monitor. Wheel, keys and buttons change the window and then ask for a repaint, and the
 * Zoomed callback brings the hold box back in line with the window. Adding and removing go to the
 * monitor's store first, after which the list box is filled again from it.
 */
#include "UPlot.h"

#include "analysis/DataArrayMap.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "shell/QtLook.h"
#include "shell/QtPaths.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QWheelEvent>
#include <cmath>

namespace lumarsel {
namespace {

using monitor::Micros;

// Margins of the plot's area: the value axis's numbers at its left, the
// time axis's below.
constexpr int Left_Margin = 64, Right_Margin = 12, Top_Margin = 8, Bottom_Margin = 22;
// A wheel's notch zooms by this much.
constexpr double Notch_Zoom = 0.8;

// Colours a reader tells apart, darker ones first on the light background.
const QColor Series_Colours[] = {{31, 119, 180}, {214, 39, 40},  {44, 160, 44}, {148, 103, 189},
                                 {255, 127, 14}, {23, 190, 207}, {140, 86, 75}, {227, 119, 194}};

// Six significant digits, with an exponent where that is shorter: 0.5 gives "0.5" and 12345678
// gives "1.23457e+07". This keeps the numbers narrow enough for the left margin.
QString Value_Text(double value) {
    return QString::number(value, 'g', 6);
}

} // namespace

// Strong focus lets a click or the Tab key give the widget the keyboard, without which
// keyPressEvent would not be reached. The white background comes from the palette together with
// the automatic fill, so paintEvent draws none itself.
Plot_Widget::Plot_Widget(QWidget* parent) : QWidget(parent) {
    setObjectName("Plot");
    setFocusPolicy(Qt::StrongFocus);
    // At this size the margins still leave an area of 164 by 90 pixels (240 - 64 - 12 and 120 - 8
    // - 22).
    setMinimumSize(240, 120);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
}

// The colour depends on the place in the store's list alone, so curve and legend agree by passing
// the same index. There are eight colours; the ninth series, index 8, takes the first one again.
QColor Plot_Widget::Colour(size_t series) {
    return Series_Colours[series % std::size(Series_Colours)];
}

// The part inside the margins, in the widget's coordinates: a widget of 640 by 300 gives an area
// at 64, 8 that is 564 wide and 270 high.
QRect Plot_Widget::Plot_Area() const {
    return rect().adjusted(Left_Margin, Top_Margin, -Right_Margin, -Bottom_Margin);
}

// Linear between the area's left edge and its width: with the edge at 64 and a width of 500, x =
// 314 is a share of 0.5, the middle of the range. A pointer over a margin gives a time outside the
// range, as the share is not clamped.
Micros Plot_Widget::Time_At(int x) const {
    const monitor::Plot_Range range = Shown();
    const QRect area = Plot_Area();
    // An area without width would divide by zero; the end of the range is taken instead.
    const double share =
        area.width() > 0 ? static_cast<double>(x - area.left()) / area.width() : 1.0;
    return range.From +
           Micros(std::llround(share * static_cast<double>((range.To - range.From).count())));
}

// The common way for wheel and keys. A factor below 1 shortens the range and one above 1 lengthens
// it, with the given time as the fixed point handed to the window. Zoomed may be unset, so it is
// tested before the call.
void Plot_Widget::Zoom(double factor, Micros at) {
    Window.Zoom(factor, at, Now());
    update();
    if (Zoomed) Zoomed();
}

void Plot_Widget::wheelEvent(QWheelEvent* event) {
    // Qt counts the wheel in eighths of a degree, and a usual notch is 15 degrees, hence 120.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) return;
    // Several notches in one event multiply: two forward give 0.8 * 0.8 = 0.64, one backward gives
    // 1 / 0.8 = 1.25.
    Zoom(std::pow(Notch_Zoom, notches), Time_At(static_cast<int>(event->position().x())));
    event->accept();
}

// The keys have no pointer to zoom around, so the middle of the shown range stays in place. Plus
// and minus use reciprocal factors (0.8 and 1.25), so that one undoes the scale of the other.
void Plot_Widget::keyPressEvent(QKeyEvent* event) {
    const monitor::Plot_Range range = Shown();
    const Micros middle = range.From + (range.To - range.From) / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
        return Zoom(Notch_Zoom, middle);
    case Qt::Key_Minus:
        return Zoom(1 / Notch_Zoom, middle);
    case Qt::Key_0:
        Window.Reset();
        update();
        if (Zoomed) Zoomed();
        return;
    default:
        // Keys not used here go to the base class, which ignores them so that the parent widget
        // can have them.
        QWidget::keyPressEvent(event);
    }
}

// Paints from back to front: frame, grid and axis numbers, curves, then the legend on top. The
// range is taken once at the start, so that the axes and the curves share it even though the clock
// runs on meanwhile.
void Plot_Widget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Grid_Font());
    const QRect area = Plot_Area();
    const monitor::Plot_Range range = Shown();
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(area);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // One pixel less at the right and bottom, as a rectangle's outline is drawn one pixel
        // beyond its width and height and would be cut off there.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // An empty list stands in for an absent store, so that both cases end in the same message
    // below.
    const std::vector<monitor::Series> none;
    const std::vector<monitor::Series>& series = Store != nullptr ? Store->All() : none;
    if (series.empty()) {
        painter.setPen(QColor(96, 96, 96));
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, Empty_Text);
        return;
    }
    const double span = static_cast<double>((range.To - range.From).count());
    // Maps a time to a fractional x, the inverse of Time_At. It divides by the span, so the range
    // must not be empty.
    const auto x_of = [&](Micros time) {
        return area.left() + area.width() * static_cast<double>((time - range.From).count()) / span;
    };
    // The time axis: round steps of the clock.
    const auto [times, step] = monitor::Time_Ticks(range, std::max(2, area.width() / 90));
    for (const Micros time : times) {
        const double x = x_of(time);
        painter.setPen(QColor(232, 232, 232));
        painter.drawLine(QPointF(x, area.top() + 1), QPointF(x, area.bottom()));
        painter.setPen(QColor(64, 64, 64));
        const QString text = Q(monitor::Time_Tick_Text(time, step));
        painter.drawText(QPointF(x - metrics.horizontalAdvance(text) / 2.0,
                                 area.bottom() + metrics.ascent() + 4),
                         text);
    }
    // Without values in the range there is no scale for the value axis, so painting ends here with
    // the time axis drawn but neither curves nor legend.
    const auto values = monitor::Values_In(series, range);
    if (!values) return;
    const auto [low, high] = *values;
    // Copies of low and high are captured by name, since C++17 does not let a lambda capture
    // structured bindings directly. The y axis points down, hence the subtraction: for low 0, high
    // 10, a bottom of 277 and a height of 270, the value 5 lands at 277 - 135 = 142. High must
    // differ from low.
    const auto y_of = [&, low = low, high = high](double value) {
        return area.bottom() - area.height() * (value - low) / (high - low);
    };
    for (const double value : monitor::Round_Ticks(low, high, std::max(2, area.height() / 30))) {
        const double y = y_of(value);
        painter.setPen(QColor(232, 232, 232));
        painter.drawLine(QPointF(area.left() + 1, y), QPointF(area.right(), y));
        painter.setPen(QColor(64, 64, 64));
        const QString text = Value_Text(value);
        painter.drawText(QPointF(area.left() - 4 - metrics.horizontalAdvance(text),
                                 y + metrics.ascent() / 2.0 - 1),
                         text);
    }
    // Each series as steps: a value holds until the next one comes.
    painter.setClipRect(area.adjusted(1, 1, 0, 0));
    for (size_t s = 0; s < series.size(); ++s) {
        const auto& points = series[s].Points;
        // The indices are half open: last is one past the final point, so points[last - 1] is
        // valid once the empty case is skipped.
        const auto [first, last] = monitor::Points_In(points, range);
        if (first == last) continue;
        // The limit is two points for a pixel column: with an area 564 wide, the 1129th point
        // switches to the condensed drawing.
        if (last - first > size_t(2 * area.width())) {
            // More points than pixels: each column's first, lowest, highest
            // and last value, as a line through all of them would draw, in
            // plain one-pixel lines, which need no joins.
            const auto columns = monitor::Plot_Columns(points, first, last, range, area.width());
            std::vector<QLineF> lines;
            lines.reserve(2 * columns.size());
            // Starting from the first column's own first value gives its joining line no length,
            // so nothing is drawn in from the left of it.
            double before = columns.front().First;
            int before_x = columns.front().Column;
            for (const monitor::Plot_Column& column : columns) {
                const double x = area.left() + column.Column;
                // Two lines for a column: one joins the last value of the column before to this
                // one's first, the other is the upright from lowest to highest. Short peaks
                // therefore stay visible however many points share the column.
                lines.emplace_back(area.left() + before_x, y_of(before), x, y_of(column.First));
                lines.emplace_back(x, y_of(column.Low), x, y_of(column.High));
                before = column.Last;
                before_x = column.Column;
            }
            // The last value still holds after its point, so it is drawn on to the end of the
            // range, but not into the future: with a last point at 8 s, a range to 10 s and the
            // clock at 9 s, the line stops at 9 s.
            if (points[last - 1].Time < range.To)
                lines.emplace_back(area.left() + before_x, y_of(before),
                                   x_of(std::min(range.To, Now())), y_of(before));
            painter.setRenderHint(QPainter::Antialiasing, false);
            // A pen of width 0 is cosmetic in Qt: one pixel wide under whatever scale the painter
            // has.
            painter.setPen(QPen(Colour(s), 0));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
            // Put back for the next series, which may take the smooth path below.
            painter.setRenderHint(QPainter::Antialiasing);
            continue;
        }
        QPainterPath path;
        path.moveTo(x_of(points[first].Time), y_of(points[first].Value));
        for (size_t k = first + 1; k < last; ++k) {
            const double x = x_of(points[k].Time);
            // Across at the old value, then up or down to the new one: from 5 at 1 s to 7 at 2 s
            // the path goes through (2 s, 5) to (2 s, 7).
            path.lineTo(x, y_of(points[k - 1].Value));
            path.lineTo(x, y_of(points[k].Value));
        }
        if (points[last - 1].Time < range.To)
            path.lineTo(x_of(std::min(range.To, Now())), y_of(points[last - 1].Value));
        painter.setPen(QPen(Colour(s), 1.5));
        painter.drawPath(path);
        // Dots mark the single points while there are few enough to tell apart.
        if (last - first < 200) {
            painter.setBrush(Colour(s));
            for (size_t k = first; k < last; ++k)
                painter.drawEllipse(QPointF(x_of(points[k].Time), y_of(points[k].Value)), 2, 2);
            // drawPath fills with the current brush, so a brush left set would fill the area under
            // the next series.
            painter.setBrush(Qt::NoBrush);
        }
    }
    painter.setClipping(false);
    // The legend, in the plot's upper left corner.
    const int line = metrics.height() + 2;
    // The box is as wide as the widest label plus 34 pixels: the text begins 30 pixels in, after
    // the colour sample at 6 to 24, and 4 remain at its right.
    int width = 0;
    for (const monitor::Series& one : series)
        width = std::max(width, metrics.horizontalAdvance(Q(one.Label)));
    const QRect legend(area.left() + 6, area.top() + 6, width + 34,
                       line * static_cast<int>(series.size()) + 6);
    painter.setPen(QColor(200, 200, 200));
    // Slightly transparent, so that curves behind the legend still show through faintly.
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRect(legend);
    painter.setBrush(Qt::NoBrush);
    for (size_t s = 0; s < series.size(); ++s) {
        const int y = legend.top() + 3 + line * static_cast<int>(s) + line / 2;
        painter.setPen(QPen(Colour(s), 2));
        painter.drawLine(legend.left() + 6, y, legend.left() + 24, y);
        painter.setPen(QColor(32, 32, 32));
        painter.drawText(QPoint(legend.left() + 30, y + metrics.ascent() / 2 - 1),
                         Q(series[s].Label));
    }
}

// Builds two rows of controls above the plot, which takes the remaining height. The texts are left
// to Set_Lang, and the series to Reload.
Live_Plot_Pane::Live_Plot_Pane(Live_Bus& bus, QWidget* parent) : QWidget(parent), bus_(bus) {
    setObjectName("P_Plot");
    auto* column = Page_Column(this);
    auto* add = new QHBoxLayout;
    L_Position = new QLabel(this);
    Style_Label(L_Position, "L_Plot_Position", 0, 0, false);
    SE_Position = new QSpinBox(this);
    SE_Position->setObjectName("SE_Plot_Position");
    SE_Position->setRange(0, static_cast<int>(Array_Size) - 1);
    L_Bytes = new QLabel(this);
    Style_Label(L_Bytes, "L_Plot_Bytes", 0, 0, false);
    SE_Bytes = new QSpinBox(this);
    SE_Bytes->setObjectName("SE_Plot_Bytes");
    // One to eight bytes, which also keeps the narrowing to uint8_t in Add_Positions without loss.
    SE_Bytes->setRange(1, 8);
    CB_Signed = new QCheckBox(this);
    CB_Signed->setObjectName("CB_Plot_Signed");
    Btn_Plot = Layout_Button(this, "Btn_Plot_Position", 80);
    CB_Series = new QComboBox(this);
    CB_Series->setObjectName("CB_Series");
    CB_Series->setMinimumWidth(120);
    CB_Series->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Btn_Remove = Layout_Button(this, "Btn_Plot_Remove", 80);
    for (QWidget* w : std::initializer_list<QWidget*>{L_Position, SE_Position, L_Bytes, SE_Bytes,
                                                      CB_Signed, Btn_Plot})
        add->addWidget(w);
    add->addWidget(CB_Series, 1);
    add->addWidget(Btn_Remove);
    column->addLayout(add);

    auto* view = new QHBoxLayout;
    CB_Hold = new QCheckBox(this);
    CB_Hold->setObjectName("CB_Plot_Hold");
    Btn_Reset = Layout_Button(this, "Btn_Plot_Reset");
    Btn_Save = Layout_Button(this, "Btn_Plot_Save");
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Hold, Btn_Reset, Btn_Save})
        view->addWidget(w);
    view->addStretch(1);
    column->addLayout(view);

    Plot = new Plot_Widget(this);
    // The plot asks for this at its repaints and zooms, so joining or leaving the bus takes effect
    // without setting it anew. With the wall clock, an old trace would lie far behind a window
    // that follows the present.
    Plot->Now = [this] {
        // A trace opened from a file, or a bus left: its last frame is now.
        if (bus_.Link == nullptr && bus_.Monitor != nullptr && bus_.Monitor->Frames().Size() > 0)
            return bus_.Monitor->Frames().At(bus_.Monitor->Frames().End() - 1).Time;
        return monitor::Wall_Now();
    };
    Plot->Zoomed = [this] {
        // Without the blocker the box would emit toggled, and its handler would call Hold or
        // Follow and so change the window that was just zoomed.
        const QSignalBlocker quiet(CB_Hold);
        CB_Hold->setChecked(!Plot->Window.Following());
    };
    column->addWidget(Plot, 1);

    connect(Btn_Plot, &QPushButton::clicked, this, &Live_Plot_Pane::Add_Positions);
    connect(Btn_Remove, &QPushButton::clicked, this, &Live_Plot_Pane::Remove);
    connect(CB_Hold, &QCheckBox::toggled, this, [this](bool hold) {
        if (hold)
            Plot->Window.Hold(Plot->Now());
        else
            Plot->Window.Follow();
        Plot->update();
    });
    connect(Btn_Reset, &QPushButton::clicked, this, [this] {
        Plot->Window.Reset();
        // Resetting the window tells nobody, so the hold box is brought in line by hand; this has
        // to follow the reset, as it reads the window's new state.
        Plot->Zoomed();
        Plot->update();
    });
    connect(Btn_Save, &QPushButton::clicked, this, &Live_Plot_Pane::Save);
}

// Puts the texts of the current catalogue on the controls. The labels are taken by place:
// position, bytes, signed. QStringList::value gives an empty string for a part that is absent,
// where an index operator would fail.
void Live_Plot_Pane::Set_Lang() {
    const auto& m = bus_.Context.Catalogue;
    const QStringList labels = Parts(m, Live_Text::Plot_Labels);
    L_Position->setText(labels.value(0));
    L_Bytes->setText(labels.value(1));
    const std::string hint = Part(m, Live_Text::Plot_Position, 1);
    Set_Button_Text(CB_Signed, S(labels.value(2)), hint);
    for (QWidget* w : std::initializer_list<QWidget*>{SE_Position, SE_Bytes})
        w->setToolTip(Q(hint));
    Set_Button_Parts(Btn_Plot, m, Live_Text::Plot_Position);
    Set_Button_Parts(Btn_Remove, m, Live_Text::Remove_Series);
    CB_Series->setToolTip(Q(Part(m, Live_Text::Remove_Series, 1)));
    Set_Button_Parts(CB_Hold, m, Live_Text::Hold_Plot);
    Set_Button_Parts(Btn_Reset, m, Live_Text::Reset_Zoom);
    Set_Button_Parts(Btn_Save, m, Live_Text::Save_Plot);
    Plot->Empty_Text = Q(Part(m, Live_Text::Plot_Empty, 0));
    Plot->setToolTip(Q(Part(m, Live_Text::Plot_Empty, 1)));
    Plot->update();
}

// The plot holds a bare pointer into the monitor, so it is replaced here, or set to null, when the
// monitor changes. The list box follows at once because its entries mirror that store.
void Live_Plot_Pane::Reload() {
    Plot->Store = bus_.Monitor != nullptr ? &bus_.Monitor->Series() : nullptr;
    Fill_Series();
}

void Live_Plot_Pane::Update() {
    Plot->update();
}

// Lists the labels in the store's order. Remove relies on this: it passes the box's index on as
// the series' index, so the box must be filled again after a change to the store.
void Live_Plot_Pane::Fill_Series() {
    const QSignalBlocker quiet(CB_Series);
    CB_Series->clear();
    if (Plot->Store != nullptr) {
        for (const monitor::Series& series : Plot->Store->All())
            CB_Series->addItem(Q(series.Label));
    }
    // Selects the last entry; with an empty list this is -1, Qt's value for no selection.
    CB_Series->setCurrentIndex(CB_Series->count() - 1);
    Btn_Remove->setEnabled(CB_Series->count() > 0);
    Plot->update();
}

// The bounds in the label are inclusive: position 20 with 4 bytes names 20 and 23, and a single
// byte has a wording of its own with one number.
void Live_Plot_Pane::Add_Positions() {
    if (bus_.Monitor == nullptr) return;
    const int first = SE_Position->value(), bytes = SE_Bytes->value();
    // The legend in the window's language: "positions 10-11".
    const std::string label =
        bytes == 1 ? Fill_In(Part(bus_.Context.Catalogue, Live_Text::Position_Series, 0),
                             {std::to_string(first)})
                   : Fill_In(Part(bus_.Context.Catalogue, Live_Text::Position_Series, 1),
                             {std::to_string(first), std::to_string(first + bytes - 1)});
    bus_.Monitor->Series().Add(monitor::Series_Source::Positions(first, static_cast<uint8_t>(bytes),
                                                                 CB_Signed->isChecked()),
                               label);
    Fill_Series();
}

void Live_Plot_Pane::Add_Object(uint8_t node, uint16_t index, uint8_t sub_index,
                                const std::string& label) {
    if (bus_.Monitor == nullptr) return;
    bus_.Monitor->Series().Add(monitor::Series_Source::Object(node, index, sub_index), label);
    Fill_Series();
}

void Live_Plot_Pane::Remove() {
    // With nothing selected the index is -1, which would turn into a huge number when cast to
    // size_t.
    if (bus_.Monitor == nullptr || CB_Series->currentIndex() < 0) return;
    bus_.Monitor->Series().Remove(static_cast<size_t>(CB_Series->currentIndex()));
    Fill_Series();
}

// The points as CSV, or the plot as a PNG picture, by the file's ending
// (or the kind of file chosen in the dialog); Qt's own dialog on every
// platform.
void Live_Plot_Pane::Save() {
    if (bus_.Monitor == nullptr) return;
    const auto& m = bus_.Context.Catalogue;
    QFileDialog dialog(this, QString(), Q_Path(bus_.Context.State.Conf_Path),
                       Q(Part(m, Live_Text::Save_Plot, 2)));
    dialog.setObjectName("SaveDialog_Plot");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix("csv");
    // Keeps the ending given to a name typed without one in step with the kind chosen in the
    // dialog.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains("*.png") ? "png" : "csv");
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::filesystem::path path = Path_Of(dialog.selectedFiles().front());
    // Lower case for the comparison, so "Plot.PNG" counts as a picture. Other endings are refused
    // before a file is touched.
    const QString ending = Q(path.extension().string()).toLower();
    if (ending != ".csv" && ending != ".png")
        return bus_.Context.Boxes.Error(
            Fill_In(m[Live_Text::Not_A_Plot_Name], {Path_Text(path.filename())}));
    try {
        if (ending == ".csv") {
            Write_File_Whole(path, bus_.Monitor->Series().Csv());
        } else {
            // The picture is encoded in memory first, so both kinds are written by the same
            // function and its errors reach the same handler. The buffer writes into this array,
            // which must outlive it.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // Renders the widget as it stands, at its present size and zoom; the CSV above takes
            // no window.
            Plot->grab().save(&buffer, "PNG");
            Write_File_Whole(path, std::string_view(png.constData(), size_t(png.size())));
        }
    } catch (const Error& e) {
        bus_.Context.Boxes.Error(e.what());
    }
}

} // namespace lumarsel
