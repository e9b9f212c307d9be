#include "UMapping_Table_Editor.h"

#include "analysis/UData_Array_Map.h"
#include "common/Errors.h"
#include "grid/QtGrid.h"
#include "grid/QtGridModel.h"
#include "grid/RowRoutines.h"
#include "spreadsheet/EditorCsv.h"
#include "spreadsheet/QtCsvFolder.h"
#include "spreadsheet/TableCsv.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace lumarsel {
namespace {

constexpr int Title_Height = 69;
constexpr int Button_Panel_Height = 40;
constexpr int Button_Top = 6;
// At the right of the title area of the narrowest editor (749 wide).
constexpr int Data_Array_Map_Left = 623;
// The spreadsheet buttons stand left of it, in the same row.
constexpr int Export_Csv_Left = 387;
constexpr int Import_Csv_Left = 505;
// The character code of Enter, as the row routines expect it.
constexpr int Enter_Char = 13;

bool Is_Enter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Each kind of column has its colour, so that identification, byte
// positions and times stand apart.
QVariant Column_Background(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::Identification:
        return QColor(224, 250, 254);
    case ColumnKind::Byte_Position:
        return QColor(252, 214, 244);
    case ColumnKind::Time:
        return QColor(168, 255, 168);
    case ColumnKind::Mnemonic:
        return QColor(Qt::white);
    case ColumnKind::Row_Number:
        break;
    }
    return {};
}

std::vector<QVariant> Column_Backgrounds(const std::vector<ColumnDesc>& columns) {
    std::vector<QVariant> backgrounds;
    for (const ColumnDesc& column : columns)
        backgrounds.push_back(Column_Background(column.Kind));
    return backgrounds;
}

} // namespace

TFMapping_Table_Editor::TFMapping_Table_Editor(const TableDesc& table, const AppContext& context,
                                               QWidget* parent)
    : QDialog(parent), context_(context), file_(Configuration_Tables[Table_Index_Of(table)].File),
      editor_(table, context) {
    setObjectName(table.Form_Class);
    Apply_Window_Look(this);
    setFont(Grid_Font());
    resize(table.Client_Width, table.Client_Height);

    P_Title = Make_Panel(this, "P_Title", Title_Height);
    title_ = Make_Title_Area(P_Title, context.State.SW_Code);
    title_.L_SW_Desc->setFont(Window_Font(11, true));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    sga = Make_Grid(0, "sga");
    sgb = Make_Grid(1, "sgb");
    // The page chosen takes the keys at its current cell, so that what the
    // user types next lands there, not on the page tab.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        editor_.Active_Page = page;
        if (QTableView* grid = grids_[static_cast<size_t>(page)]) grid->setFocus();
    });

    P_Button = Make_Panel(this, "P_Button", Button_Panel_Height);
    Btn_OK = Make_Button(P_Button, "Btn_OK", 16, Button_Top);
    Btn_Cancel = Make_Button(P_Button, "Btn_Cancel", 134, Button_Top);
    Btn_DelRow = Make_Row_Button("Btn_DelRow", 252, &MapEditor::Btn_DelRow_Click);
    Btn_InsRow = Make_Row_Button("Btn_InsRow", 370, &MapEditor::Btn_InsRowClick);
    Btn_CopyRow = Make_Row_Button("Btn_CopyRow", 488, &MapEditor::Btn_CopyRowClick);
    Btn_PasteRow = Make_Row_Button("Btn_PasteRow", 606, &MapEditor::Btn_PasteRowClick);
    connect(Btn_OK, &QPushButton::clicked, this, &TFMapping_Table_Editor::Btn_OKClick);
    // The map of the rows being edited, to see their conflicts before OK.
    Btn_Data_Array_Map = Make_Button(P_Title, "Btn_Data_Array_Map", Data_Array_Map_Left, 20);
    FData_Array_Map = new TFData_Array_Map(context, this);
    connect(Btn_Data_Array_Map, &QPushButton::clicked, this,
            &TFMapping_Table_Editor::Show_Data_Array_Map);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    Btn_Export_Csv = Make_Button(P_Title, "Btn_Export_Csv", Export_Csv_Left, 20);
    Btn_Import_Csv = Make_Button(P_Title, "Btn_Import_Csv", Import_Csv_Left, 20);
    connect(Btn_Export_Csv, &QPushButton::clicked, this,
            &TFMapping_Table_Editor::Btn_Export_CsvClick);
    connect(Btn_Import_Csv, &QPushButton::clicked, this,
            &TFMapping_Table_Editor::Btn_Import_CsvClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(P_Title);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(P_Button);

    // Every change of the grids passes their models: each is a step to undo.
    for (QtGridModel* model : models_)
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { editor_.Record_Edit(); });
    Add_Undo_Keys(
        this, [this] { Show_Step(editor_.Undo()); }, [this] { Show_Step(editor_.Redo()); });

    Set_Lang();
}

QTableView* TFMapping_Table_Editor::Make_Grid(int page, const char* name) {
    auto* view = new QTableView(PageControl1);
    view->setObjectName(name);
    const std::vector<ColumnDesc>& columns =
        editor_.Table().Pages[static_cast<size_t>(page)].Columns;
    // Header hints always follow the page being shown.
    auto hints = [this]() -> const std::vector<std::string>& {
        return editor_.Hints(editor_.Active_Page);
    };
    view->setItemDelegate(new QtCheckBoxDelegate(view));
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Apply_Grid_Look(view, columns.front().Width);
    QHeaderView* titles = view->horizontalHeader();
    // The model reaches the view at the first showing (Attach_Model): laying
    // out hundreds of rows for six grids would otherwise slow every start.
    models_[static_cast<size_t>(page)] =
        new QtGridModel(editor_.Page(page), Column_Backgrounds(columns), hints, view);
    connect(titles, &QHeaderView::sectionDoubleClicked, this,
            [this, page](int section) { DblClickCell(page, section); });
    view->installEventFilter(this);

    PageControl1->addTab(view, QString());
    grids_[static_cast<size_t>(page)] = view;
    return view;
}

void TFMapping_Table_Editor::Attach_Model(int page) {
    QTableView* view = grids_[static_cast<size_t>(page)];
    if (view->model() != nullptr) return;
    view->setModel(models_[static_cast<size_t>(page)]);
    const std::vector<ColumnDesc>& columns =
        editor_.Table().Pages[static_cast<size_t>(page)].Columns;
    for (size_t col = 1; col < columns.size(); ++col)
        view->setColumnWidth(static_cast<int>(col) - 1, columns[col].Width);
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, page](const QModelIndex& current) {
                if (!current.isValid()) return;
                Grid& grid = editor_.Page(page);
                grid.Col = current.column() + 1;
                grid.Row = current.row() + 1;
            });
}

QPushButton* TFMapping_Table_Editor::Make_Row_Button(const char* name, int left,
                                                     void (MapEditor::*click)()) {
    QPushButton* button = Make_Button(P_Button, name, left, Button_Top);
    connect(button, &QPushButton::clicked, this, [this, click] {
        (editor_.*click)();
        Refresh_Views();
    });
    return button;
}

// The grids' models read the editor's grids: the views go first, while the
// editor is still there (members go before the widget's children).
TFMapping_Table_Editor::~TFMapping_Table_Editor() {
    delete PageControl1;
}

void TFMapping_Table_Editor::Set_Lang() {
    const TableDesc& table = editor_.Table();
    setWindowTitle(Q(context_.Msg(table.Caption_Msg())));
    Set_Label(title_.L_SW_Desc, context_.Msg(table.Title_Msg()));
    const std::array<QPushButton*, 6> buttons{Btn_OK,     Btn_Cancel,  Btn_DelRow,
                                              Btn_InsRow, Btn_CopyRow, Btn_PasteRow};
    for (size_t i = 0; i < buttons.size(); ++i) {
        buttons[i]->setText(Q(context_.Msg(table.Button_Caption_Msg(static_cast<int>(i)))));
        buttons[i]->setToolTip(Q(context_.Msg(table.Button_Hint_Msg(static_cast<int>(i)))));
    }
    for (int page = 0; page < 2; ++page)
        PageControl1->setTabText(page, Q(context_.Msg(table.Tab_Msg(page))));
    Btn_Data_Array_Map->setText(Q(context_.Msg(Map_Msg::Open_Button)));
    Btn_Data_Array_Map->setToolTip(Q(context_.Msg(Map_Msg::Open_Hint)));
    Btn_Export_Csv->setText(Q(context_.Msg(Csv_Msg::Export_Caption)));
    Btn_Export_Csv->setToolTip(Q(context_.Msg(Csv_Msg::Export_Hint)));
    Btn_Import_Csv->setText(Q(context_.Msg(Csv_Msg::Import_Caption)));
    Btn_Import_Csv->setToolTip(Q(context_.Msg(Csv_Msg::Import_Hint)));
    editor_.Set_Lang();
    for (int page = 0; page < 2; ++page)
        Set_Corner_Title(grids_[static_cast<size_t>(page)], Q(editor_.Page(page).Cell(0, 0)));
    Refresh_Views();
}

void TFMapping_Table_Editor::Show_Data_Array_Map() {
    Configuration_Maps maps;
    try {
        maps = Read_Configuration_Maps(context_.State.Files);
    } catch (const Error& e) {
        context_.Boxes.Error(e.what());
        return;
    }
    maps.Tables[Table_Index_Of(editor_.Table())] = Editor_Pages(editor_.Page(0), editor_.Page(1));
    FData_Array_Map->Show_Maps(maps);
}

void TFMapping_Table_Editor::Btn_Export_CsvClick() {
    With_Csv_Folder(this, context_, [this](const fs::path& folder) {
        Export_Editor_Csv(editor_, folder, context_.Catalogue);
    });
}

// The rows land in the grids; OK saves them as usual, Cancel drops them.
void TFMapping_Table_Editor::Btn_Import_CsvClick() {
    With_Csv_Folder(this, context_, [this](const fs::path& folder) {
        Import_Editor_Csv(editor_, folder, context_.Catalogue);
    });
    Refresh_Views();
}

void TFMapping_Table_Editor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored by the system keeps what the user typed; only a
    // showing by the program starts again from the file.
    if (event->spontaneous()) return;
    Attach_Model(0);
    Attach_Model(1);
    editor_.FormShow(context_.State.Files.*file_);
    PageControl1->setCurrentIndex(0);
    Refresh_Views();
    Show_Current_Cell(0);
    Show_Current_Cell(1);
    sga->setFocus();
}

void TFMapping_Table_Editor::reject() {
    // A cell still being edited hands its text to the grid first (moving the
    // focus away closes its editor), so that it counts as a change.
    QWidget* focus = QApplication::focusWidget();
    for (QTableView* grid : grids_)
        if (focus != nullptr && focus != grid && grid->isAncestorOf(focus)) grid->setFocus();
    if (editor_.May_Leave_Without_Saving()) QDialog::reject();
}

bool TFMapping_Table_Editor::eventFilter(QObject* watched, QEvent* event) {
    for (int page = 0; page < 2; ++page) {
        if (watched != grids_[static_cast<size_t>(page)]) continue;
        if (Is_Enter(event)) return KeyPress(page);
        if (event->type() != QEvent::KeyPress) break;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            Copy_Selection(page);
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            Paste_Clipboard();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The selected cells, or the current one, as a spreadsheet takes them.
void TFMapping_Table_Editor::Copy_Selection(int page) {
    const QTableView* view = grids_[static_cast<size_t>(page)];
    const QRect cells = Selected_Cells(view);
    if (cells.isEmpty()) return;
    // Model cells are the grid's data cells, one column and row on.
    QGuiApplication::clipboard()->setText(Q(editor_.Copy_Cells(
        cells.left() + 1, cells.top() + 1, cells.right() + 1, cells.bottom() + 1)));
}

// A block from a spreadsheet, from the current cell on.
void TFMapping_Table_Editor::Paste_Clipboard() {
    if (editor_.Paste_Cells(S(QGuiApplication::clipboard()->text()))) Refresh_Views();
}

// Shows the cell where an undo or redo changed the grids.
void TFMapping_Table_Editor::Show_Step(const std::optional<MapEditor::Cell_Place>& place) {
    if (!place) return;
    Refresh_Views();
    PageControl1->setCurrentIndex(place->Page);
    Grid& grid = editor_.Page(place->Page);
    grid.Col = place->Col;
    grid.Row = place->Row;
    Show_Current_Cell(place->Page);
}

void TFMapping_Table_Editor::Btn_OKClick() {
    if (editor_.Btn_OK_Click(context_.State.Files.*file_))
        accept();
    else
        Refresh_Views(); // OK may have shown the file as another program saved it
}

void TFMapping_Table_Editor::DblClickCell(int page, int section) {
    QTableView* view = grids_[static_cast<size_t>(page)];
    // Measured as the grid shows them: cell texts with their margins, and
    // the title in its bold font.
    const auto width = Grid_DblClick_Header(
        context_, editor_.Page(page), 0, section + 1,
        [view](const std::string& text) { return Cell_Width_For(view, Q(text)); });
    if (width) view->setColumnWidth(section, std::max(*width, Title_Width_For(view, section)));
}

bool TFMapping_Table_Editor::KeyPress(int page) {
    int key = Enter_Char;
    Grid_Enter_Key(context_, editor_.Page(page), key);
    if (key != 0) return false;
    // Queued, so that an editor closed by this Enter first hands its text to
    // the grid and goes; the view then follows the grid's new current cell.
    QMetaObject::invokeMethod(
        this, [this, page] { Show_Current_Cell(page); }, Qt::QueuedConnection);
    return true;
}

void TFMapping_Table_Editor::Show_Current_Cell(int page) {
    const size_t p = static_cast<size_t>(page);
    grids_[p]->setCurrentIndex(models_[p]->Current_Index());
    grids_[p]->scrollTo(models_[p]->Current_Index());
}

void TFMapping_Table_Editor::Refresh_Views() {
    for (QtGridModel* model : models_)
        model->Refresh();
}

} // namespace lumarsel
