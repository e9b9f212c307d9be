/*
 * Runs the modal window that shows which rows use each position of the data array. Show_Maps
 * copies the rows it is given, builds the map from them and renews the texts before the window
 * opens; Show_Saved reads the saved files first and then takes the same way. A click in the grid
 * and a picked warning both end in Select_Position, which lists the rows behind one position. The
 * selection is held twice, here and in the grid for painting, and the two are set and reset
 * together.
 */
#include "UData_Array_Map.h"

#include "analysis/UArray_Grid.h"

#include "analysis/MapPicture.h"
#include "analysis/MappingSheet.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "shell/QtPaths.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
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
// The grid sits 8 pixels from the left edge, so 24 leaves a gap of 16 between it and the
// right-hand column.
constexpr int Side_Left = QtArray_Grid::Width + 24;
constexpr int Side_Width = 330;
constexpr int Save_Sheet_Width = 170; // room for the caption in German too

} // namespace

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
    // The grid only reports a click or key; it does not move its own selection. Select_Position
    // does that, so the frame in the grid and the list of rows stay in step.
    Grid_Array->Clicked = [this](size_t position) { Select_Position(position); };
    L_Rows = Make_Label(content, "L_Rows", Side_Left, 8, true);
    LB_Rows = new QListWidget(content);
    LB_Rows->setObjectName("LB_Rows");
    LB_Rows->setGeometry(Side_Left, 28, Side_Width, 150);
    L_Warnings = Make_Label(content, "L_Warnings", Side_Left, 190, true);
    LB_Warnings = Make_Warning_List(content, "LB_Warnings");
    CB_Show_Information = new QCheckBox(content);
    CB_Show_Information->setObjectName("CB_Show_Information");
    LB_Information = Make_Warning_List(content, "LB_Information");
    connect(CB_Show_Information, &QCheckBox::toggled, this, &TFData_Array_Map::Lay_Out_Warnings);
    // The check box signal comes only on a change, so the first layout is asked for here, once
    // both lists and the box exist.
    Lay_Out_Warnings();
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
    // Comes last because it writes into the labels, lists and buttons made above.
    Set_Lang();
}

// A list of warnings or information; picking one shows the rows behind the
// position it names.
QListWidget* TFData_Array_Map::Make_Warning_List(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setWordWrap(true);
    list->setSpacing(2);
    // The lambda compares the list with LB_Warnings when the signal comes, not now: the member is
    // assigned only after this function returns.
    connect(list, &QListWidget::currentRowChanged, this, [this, list](int row) {
        const std::vector<size_t>& shown = list == LB_Warnings ? warnings_ : informations_;
        // Row -1 means no current row. The "no conflicts" line is a row with no entry in
        // warnings_, so picking it must also end here.
        if (row < 0 || static_cast<size_t>(row) >= shown.size()) return;
        const int64_t position = map_.Warnings[shown[static_cast<size_t>(row)]].Position;
        // A warning may carry a position outside the array; picking it leaves the selection as it
        // was.
        if (position >= 0 && position < static_cast<int64_t>(Array_Size))
            Select_Position(static_cast<size_t>(position));
    });
    return list;
}

// The warnings take the whole column unless the information is shown below
// them.
void TFData_Array_Map::Lay_Out_Warnings() {
    const int bottom = Grid_Array->y() + Grid_Array->height();
    const int box_height = 20;
    const bool informations = CB_Show_Information->isChecked();
    // With bottom at 610 and the information hidden, the warnings end at 586 and the box fills 588
    // to 608. With it shown, the warnings end at 410, the box starts at 412 and the information
    // runs from 434 to 610.
    const int warnings_bottom = informations ? 210 + (bottom - 210) / 2 : bottom - box_height - 4;
    LB_Warnings->setGeometry(Side_Left, 210, Side_Width, warnings_bottom - 210);
    CB_Show_Information->setGeometry(Side_Left, warnings_bottom + 2, Side_Width, box_height);
    LB_Information->setGeometry(Side_Left, warnings_bottom + box_height + 4, Side_Width,
                                bottom - warnings_bottom - box_height - 4);
    LB_Information->setVisible(informations);
}

void TFData_Array_Map::Set_Lang() {
    const auto& m = context_.Catalogue;
    setWindowTitle(Q(m[Map_Msg::Caption]));
    Set_Label(title_.L_SW_Desc, m[Map_Msg::Title]);
    Btn_Close->setText(Q(m[Map_Msg::Close]));
    Btn_Close->setToolTip(Q(m[Map_Msg::Close_Hint]));
    Set_Caption(Btn_Save_Sheet, m[Sheet_Msg::Save_Button], m[Sheet_Msg::Save_Hint]);
    Set_Label(L_Warnings, m[Map_Msg::Warnings]);
    CB_Show_Information->setToolTip(Q(m[Map_Msg::Show_Information_Hint]));
    // The grid tells an entry by its index: the sources must come first, in the order of
    // Map_Sources, and the conflict entry directly after them, or texts and colours no longer
    // match.
    Grid_Array->Legend.clear();
    for (size_t s = 0; s < Map_Source_Count; ++s)
        Grid_Array->Legend.push_back(Q(Source_Text(s, m)));
    Grid_Array->Legend.push_back(Q(m[Map_Msg::Conflict]));
    Fill_Warnings();
    // The row texts are in the catalogue's language too, so a selection is made again to rebuild
    // them.
    if (selected_)
        Select_Position(*selected_);
    else
        Show_Pick_Hint();
}

// Before a cell is picked, the rows' list says how to pick one.
void TFData_Array_Map::Show_Pick_Hint() {
    L_Rows->clear();
    LB_Rows->clear();
    auto* hint = new QListWidgetItem(Q(context_.Msg(Map_Msg::Pick_Hint)), LB_Rows);
    // Without flags the hint can be neither selected nor focused, so it does not pass for a row of
    // the map.
    hint->setFlags(Qt::NoItemFlags);
}

void TFData_Array_Map::Show_Saved() {
    // Read into a local, so that a failed read leaves the map held so far untouched.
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
    // The rows are kept beside the map because Select_Position needs both: a use found in the map
    // is put into words with the help of its rows.
    maps_ = maps;
    map_ = Build_Data_Array_Map(maps_);
    // The grid does not own the map. It points at this member, which is refilled in place at each
    // showing, so the pointer holds as long as the window does.
    Grid_Array->Map = &map_;
    // Must come before Set_Lang, which would otherwise select the old position again in the new
    // map.
    selected_.reset();
    Grid_Array->Selected.reset();
    // The catalogue may have changed since the last showing.
    Set_Lang();
    exec();
}

// Warnings and information in lists of their own, so that a conflict is
// never buried under information about single bytes.
void TFData_Array_Map::Fill_Warnings() {
    // Sorts the indexes, not the warnings themselves. If warnings 0 and 2 are conflicts and 1 is
    // information, the lists hold {0, 2} and {1}, and row 1 of the upper list leads back to
    // warning 2.
    warnings_.clear();
    informations_.clear();
    for (size_t i = 0; i < map_.Warnings.size(); ++i)
        (map_.Warnings[i].Information() ? informations_ : warnings_).push_back(i);
    for (auto [list, shown] :
         {std::pair{LB_Warnings, &warnings_}, {LB_Information, &informations_}}) {
        list->clear();
        for (size_t i : *shown)
            list->addItem(Q(Warning_Text(map_.Warnings[i], context_.Catalogue)));
    }
    // Added to the list only; warnings_ stays empty, which is how a pick of this line is told from
    // a real warning.
    if (warnings_.empty()) LB_Warnings->addItem(Q(context_.Msg(Map_Msg::No_Conflicts)));
    CB_Show_Information->setText(Q(
        Fill_In(context_.Msg(Map_Msg::Show_Information), {std::to_string(informations_.size())})));
}

// The position must be below Array_Size, as it indexes the map unchecked. The grid's clicks and
// keys and the warning lists keep to that range.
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
    QFileDialog dialog(this, QString(), Q_Path(state.Conf_Path), Q(m[Sheet_Msg::Save_Filter]));
    dialog.setObjectName("SaveDialog_Mapping_Sheet");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending gets .md and so becomes Markdown; CSV has to be asked for by
    // typing .csv.
    dialog.setDefaultSuffix("md");
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const fs::path path = Path_Of(dialog.selectedFiles().front());
    try {
        const Mapping_Sheet sheet = Saved_Mapping_Sheet(state.Files, state.Conf_Name, m);
        // The whole text is made before the file is written, so a configuration that is refused
        // leaves an existing file as it was.
        Write_File_Whole(path, Wants_CSV(path) ? Sheet_CSV(sheet, m) : Sheet_Markdown(sheet, m));
    } catch (const Error& e) {
        context_.Boxes.Error(e.what());
    }
}

QPoint TFData_Array_Map::Cell_Centre(size_t position) const {
    // Position 0 has its corner at x 40, y 24 and is 14 pixels wide and high, which gives the
    // centre 46, 30.
    return QtArray_Grid::Cell_Rect(position).center();
}

} // namespace lumarsel
