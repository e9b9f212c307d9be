#include "UData_Array_Map.h"

#include "analysis/MapPicture.h"
#include "analysis/MappingSheet.h"
#include "common/Errors.h"
#include "common/FileIo.h"

#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumarsel {

namespace {

constexpr int Title_Height = 69;
constexpr int Button_Panel_Height = 40;
constexpr int Cell = 14;
constexpr int Number_Margin = 40; // position numbers left of each row
constexpr int Legend_Line = 18;
constexpr int Side_Left = Number_Margin + Map_Columns * Cell + 24;
constexpr int Side_Width = 330;
constexpr int Save_Sheet_Width = 170; // room for the caption in German too

QColor Colour(Rgb c) {
    return QColor(c.Red, c.Green, c.Blue);
}

} // namespace

// Draws the cells and the legend; a click selects a cell.
class QtArray_Grid : public QWidget {
public:
    explicit QtArray_Grid(QWidget* parent) : QWidget(parent) {
        setObjectName("Grid_Array");
        setFixedSize(Number_Margin + Map_Columns * Cell + 1,
                     Map_Rows * Cell + 12 + Legend_Line * 4);
    }

    const Data_Array_Map* Map = nullptr;
    std::optional<size_t> Selected;
    std::vector<QString> Legend; // the six sources, then "Conflict"
    std::function<void(size_t)> Clicked;

    static QRect Cell_Rect(size_t position) {
        return {Number_Margin + static_cast<int>(position) % Map_Columns * Cell,
                static_cast<int>(position) / Map_Columns * Cell, Cell, Cell};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (Map == nullptr) return;
        QPainter painter(this);
        painter.setPen(QColor(96, 96, 96));
        for (int row = 0; row < Map_Rows; ++row)
            painter.drawText(QRect(0, row * Cell, Number_Margin - 4, Cell),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(row * Map_Columns));
        for (size_t p = 0; p < Array_Size; ++p) {
            const Cell_Look look = Look_Of(*Map, p);
            const QRect rect = Cell_Rect(p);
            painter.fillRect(rect.x(), rect.y(), Cell, Cell / 2, Colour(look.Upper));
            painter.fillRect(rect.x(), rect.y() + Cell / 2, Cell, Cell / 2, Colour(look.Lower));
            painter.setPen(QPen(look.Conflict ? Colour(Conflict_Frame) : QColor(Qt::white),
                                look.Conflict ? 2 : 1));
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        }
        if (Selected) {
            painter.setPen(QPen(Qt::black, 2));
            painter.drawRect(Cell_Rect(*Selected).adjusted(1, 1, -1, -1));
        }
        Paint_Legend(painter);
    }

    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        const int col = (at.x() - Number_Margin) / Cell;
        const int row = at.y() / Cell;
        if (at.x() < Number_Margin || col >= Map_Columns || row >= Map_Rows) return;
        if (Clicked) Clicked(static_cast<size_t>(row * Map_Columns + col));
    }

private:
    void Paint_Legend(QPainter& painter) {
        const int top = Map_Rows * Cell + 12;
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

TFData_Array_Map::TFData_Array_Map(const AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName("TFData_Array_Map");
    Apply_Window_Look(this);

    P_Title = new QWidget(this);
    P_Title->setObjectName("P_Title");
    P_Title->setFixedHeight(Title_Height);
    title_ = Make_Title_Area(P_Title, context.State.SW_Code);

    auto* content = new QWidget(this);
    Grid_Array = new QtArray_Grid(content);
    Grid_Array->move(8, 8);
    Grid_Array->Clicked = [this](size_t position) { Select_Position(position); };
    L_Rows = Make_Label(content, "L_Rows", Side_Left, 8, true);
    LB_Rows = new QListWidget(content);
    LB_Rows->setObjectName("LB_Rows");
    LB_Rows->setGeometry(Side_Left, 28, Side_Width, 150);
    L_Warnings = Make_Label(content, "L_Warnings", Side_Left, 190, true);
    LB_Warnings = new QListWidget(content);
    LB_Warnings->setObjectName("LB_Warnings");
    LB_Warnings->setGeometry(Side_Left, 210, Side_Width, Grid_Array->height() - 202);
    LB_Warnings->setWordWrap(true);
    LB_Warnings->setSpacing(2);
    // A warning about a position shows that position's rows.
    connect(LB_Warnings, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || static_cast<size_t>(row) >= map_.Warnings.size()) return;
        const int64_t position = map_.Warnings[static_cast<size_t>(row)].Position;
        if (position >= 0 && position < static_cast<int64_t>(Array_Size))
            Select_Position(static_cast<size_t>(position));
    });
    LB_Rows->setWordWrap(true);
    content->setFixedSize(Side_Left + Side_Width + 16, Grid_Array->height() + 16);

    P_Button = new QWidget(this);
    P_Button->setObjectName("P_Button");
    P_Button->setFixedHeight(Button_Panel_Height);
    Btn_Close = Make_Button(P_Button, "Btn_Close", 16, 6);
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::accept);
    Btn_Save_Sheet = Make_Button(P_Button, "Btn_Save_Sheet", 134, 6, Save_Sheet_Width);
    connect(Btn_Save_Sheet, &QPushButton::clicked, this, &TFData_Array_Map::Save_Mapping_Sheet);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(P_Title);
    layout->addWidget(content);
    layout->addWidget(P_Button);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Set_Lang();
}

void TFData_Array_Map::Set_Lang() {
    const auto& m = context_.Catalogue;
    setWindowTitle(Q(m[Map_Msg::Caption]));
    Set_Label(title_.L_SW_Desc, m[Map_Msg::Title]);
    Btn_Close->setText(Q(m[Map_Msg::Close]));
    Btn_Close->setToolTip(Q(m[Map_Msg::Close_Hint]));
    Set_Caption(Btn_Save_Sheet, m[Sheet_Msg::Save_Button], m[Sheet_Msg::Save_Hint]);
    Set_Label(L_Warnings, m[Map_Msg::Warnings]);
    Grid_Array->Legend.clear();
    for (size_t s = 0; s < Map_Source_Count; ++s)
        Grid_Array->Legend.push_back(Q(Source_Text(s, m)));
    Grid_Array->Legend.push_back(Q(m[Map_Msg::Conflict]));
    Fill_Warnings();
    if (selected_) Select_Position(*selected_);
}

void TFData_Array_Map::Show_Saved() {
    Configuration_Maps maps;
    try {
        maps = Read_Configuration_Maps(context_.State.Files);
    } catch (const Error& e) {
        context_.Boxes.Error(e.what());
        return;
    }
    Show_Maps(maps);
}

void TFData_Array_Map::Show_Maps(const Configuration_Maps& maps) {
    maps_ = maps;
    map_ = Build_Data_Array_Map(maps_);
    Grid_Array->Map = &map_;
    selected_.reset();
    Grid_Array->Selected.reset();
    L_Rows->clear();
    LB_Rows->clear();
    // The catalogue may have changed since the last showing.
    Set_Lang();
    exec();
}

void TFData_Array_Map::Fill_Warnings() {
    LB_Warnings->clear();
    for (const Map_Warning& warning : map_.Warnings)
        LB_Warnings->addItem(Q(Warning_Text(warning, context_.Catalogue)));
    if (map_.Warnings.empty()) LB_Warnings->addItem(Q(context_.Msg(Map_Msg::No_Conflicts)));
}

void TFData_Array_Map::Select_Position(size_t position) {
    const auto& m = context_.Catalogue;
    selected_ = position;
    Grid_Array->Selected = position;
    Grid_Array->update();
    const std::string number = std::to_string(position);
    LB_Rows->clear();
    const auto& uses = map_.Positions[position];
    Set_Label(L_Rows,
              Fill_In(m[uses.empty() ? Map_Msg::Nothing_At : Map_Msg::Rows_Behind], {number}));
    for (const Array_Use& use : uses)
        LB_Rows->addItem(Q(Use_Text(use, maps_, m)));
}

// Qt's own dialog on every platform, as for the EDS file; the sheet is
// always written whole, so replacing a file needs no question.
void TFData_Array_Map::Save_Mapping_Sheet() {
    const auto& m = context_.Catalogue;
    const ProgramState& state = context_.State;
    QFileDialog dialog(this, QString(), QString::fromStdU16String(state.Conf_Path.u16string()),
                       Q(m[Sheet_Msg::Save_Filter]));
    dialog.setObjectName("SaveDialog_Mapping_Sheet");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("md");
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const fs::path path(dialog.selectedFiles().front().toStdU16String());
    try {
        const Mapping_Sheet sheet = Saved_Mapping_Sheet(state.Files, state.Conf_Name, m);
        Write_File_Whole(path, Wants_CSV(path) ? Sheet_CSV(sheet, m) : Sheet_Markdown(sheet, m));
    } catch (const Error& e) {
        context_.Boxes.Error(e.what());
    }
}

QPoint TFData_Array_Map::Cell_Centre(size_t position) const {
    return QtArray_Grid::Cell_Rect(position).center();
}

} // namespace lumarsel
