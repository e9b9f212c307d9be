#include "UDALI_Access.h"

#include "common/Errors.h"
#include "grid/QtDaliGridModel.h"
#include "grid/QtGrid.h"
#include "grid/QtGridModel.h"
#include "spreadsheet/EditorCsv.h"
#include "spreadsheet/QtCsvFolder.h"
#include "spreadsheet/TableCsv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace lumarsel {
namespace {

constexpr int Client_Width = 880;
constexpr int Client_Height = 496;
// The two panels keep their heights and the grid gets the rest: 496 - 69 - 40 leaves 387 pixels at
// the opening size.
constexpr int Title_Height = 69;
constexpr int Button_Panel_Height = 40;
constexpr int Button_Top = 6;
constexpr int Header_Height = 22;
constexpr int Label_Width = 200;
constexpr int Enable_Width = 90;

// The buttons of the button panel with their caption and hint messages.
struct Button_Place {
    // A pointer to member lets one table drive both the creation of the buttons and their texts in
    // Set_Lang.
    QPushButton* TFDALI_Access::*button;
    const char* name;
    // Left edges step by 118, so a seventh button would start at 724.
    int left;
    int caption;
    int hint;
};
const Button_Place Button_Places[] = {
    {&TFDALI_Access::Btn_OK, "Btn_OK", 16, 602, 606},
    {&TFDALI_Access::Btn_Cancel, "Btn_Cancel", 134, 603, 607},
    {&TFDALI_Access::Btn_SelectAll, "Btn_SelectAll", 252, 604, 608},
    {&TFDALI_Access::Btn_ClearAll, "Btn_ClearAll", 370, 605, 609},
    {&TFDALI_Access::Btn_Export_Csv, "Btn_Export_Csv", 488, Csv_Msg::Export_Caption,
     Csv_Msg::DALI_Export_Hint},
    {&TFDALI_Access::Btn_Import_Csv, "Btn_Import_Csv", 606, Csv_Msg::Import_Caption,
     Csv_Msg::DALI_Import_Hint},
};

} // namespace

TFDALI_Access::TFDALI_Access(const AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context), editor_(context) {
    setObjectName("TFDALI_Access");
    Apply_Window_Look(this);
    resize(Client_Width, Client_Height);

    P_Title = Make_Panel(this, "P_Title", Title_Height);
    title_ = Make_Title_Area(P_Title, context.State.SW_Code);
    Create_Grid();
    P_Button = Make_Panel(this, "P_Button", Button_Panel_Height);
    for (const Button_Place& place : Button_Places)
        this->*place.button = Make_Button(P_Button, place.name, place.left, Button_Top);
    connect(Btn_OK, &QPushButton::clicked, this, &TFDALI_Access::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFDALI_Access::reject);
    connect(Btn_Export_Csv, &QPushButton::clicked, this, &TFDALI_Access::Btn_Export_CsvClick);
    connect(Btn_Import_Csv, &QPushButton::clicked, this, &TFDALI_Access::Btn_Import_CsvClick);
    connect(Btn_SelectAll, &QPushButton::clicked, this, [this] {
        editor_.Btn_SelectAllClick();
        model_->Refresh();
    });
    connect(Btn_ClearAll, &QPushButton::clicked, this, [this] {
        editor_.Btn_ClearAllClick();
        model_->Refresh();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(P_Title);
    layout->addWidget(ACG_DALI_Device, 1);
    layout->addWidget(P_Button);

    // Every change of the ticks passes the model: each is a step to undo.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { editor_.Record_Edit(); });
    Add_Undo_Keys(
        this, [this] { Show_Step(editor_.Undo()); }, [this] { Show_Step(editor_.Redo()); });

    Set_Lang();
}

// The grid's model reads the editor's grid: the view goes first, while the
// editor is still there (members go before the widget's children).
TFDALI_Access::~TFDALI_Access() {
    delete ACG_DALI_Device;
}

void TFDALI_Access::Create_Grid() {
    ACG_DALI_Device = new QTableView(this);
    ACG_DALI_Device->setObjectName("ACG_DALI_Device");
    ACG_DALI_Device->setFont(Grid_Font());
    model_ = new QtDaliGridModel(editor_.Device_Grid(), ACG_DALI_Device);
    ACG_DALI_Device->setModel(model_);
    // Draws the Enable boxes centred and toggles them on a click or Space.
    ACG_DALI_Device->setItemDelegate(new QtCheckBoxDelegate(ACG_DALI_Device));
    ACG_DALI_Device->setSelectionMode(QAbstractItemView::ContiguousSelection);
    ACG_DALI_Device->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the buttons; the arrow keys move between cells
    // and Space ticks, as in the map editors, whose row height it shares.
    ACG_DALI_Device->setTabKeyNavigation(false);
    ACG_DALI_Device->verticalHeader()->hide();
    ACG_DALI_Device->verticalHeader()->setMinimumSectionSize(Grid_Row_Height);
    ACG_DALI_Device->verticalHeader()->setDefaultSectionSize(Grid_Row_Height);
    ACG_DALI_Device->horizontalHeader()->setFixedHeight(Header_Height);
    ACG_DALI_Device->setColumnWidth(DaliEditor::Label_Col, Label_Width);
    ACG_DALI_Device->setColumnWidth(DaliEditor::Enable_Col, Enable_Width);
    ACG_DALI_Device->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ACG_DALI_Device->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ACG_DALI_Device->installEventFilter(this);
    connect(ACG_DALI_Device->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) return;
                Grid& grid = editor_.Device_Grid();
                grid.Col = current.column();
                grid.Row = current.row() + 1;
            });
}

void TFDALI_Access::Set_Lang() {
    const MessageCatalogue& m = context_.Catalogue;
    setWindowTitle(Q(m[600]));
    Set_Label(title_.L_SW_Desc, m[601]);
    for (const Button_Place& place : Button_Places) {
        (this->*place.button)->setText(Q(m[place.caption]));
        (this->*place.button)->setToolTip(Q(m[place.hint]));
    }
    editor_.Set_Lang();
    // Comes after the editor's Set_Lang, so that the view shows the texts it put in the grid.
    model_->Refresh();
}

void TFDALI_Access::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored by the system keeps what the user ticked; only a
    // showing by the program starts again from the file.
    if (!event->spontaneous()) FormShow();
}

void TFDALI_Access::FormShow() {
    // Only the first showing centres the window; later ones leave it where the user moved it.
    if (!shown_before_) Centre_On_Screen();
    shown_before_ = true;
    editor_.FormShow(context_.State.Files.DALI_Access);
    model_->Refresh();
    const Grid& grid = editor_.Device_Grid();
    // Needs the reloaded grid and undoes the row shift: Row 1 selects view row 0, and
    // currentChanged then writes the same Row 1 back.
    ACG_DALI_Device->setCurrentIndex(model_->index(grid.Row - 1, grid.Col));
    ACG_DALI_Device->setFocus();
}

void TFDALI_Access::Centre_On_Screen() {
    // The frame includes the title bar and borders, so the window is centred as a whole.
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

void TFDALI_Access::Btn_OKClick() {
    if (editor_.Btn_OKClick(context_.State.Files.DALI_Access))
        accept();
    else
        model_->Refresh(); // OK may have shown the file as another program saved it
}

void TFDALI_Access::Btn_Export_CsvClick() {
    With_Csv_Folder(this, context_, [this](const fs::path& folder) {
        // Works from the editor rather than the file, so ticks not yet saved are exported too.
        Export_DALI_Editor_Csv(editor_, folder, context_.Catalogue);
    });
}

// The ticks land in the grid; OK saves them as usual, Cancel drops them.
void TFDALI_Access::Btn_Import_CsvClick() {
    With_Csv_Folder(this, context_, [this](const fs::path& folder) {
        Import_DALI_Editor_Csv(editor_, folder, context_.Catalogue);
    });
    // Stands outside the callback, so it does not depend on the callback having run.
    model_->Refresh();
}

// Ctrl+C copies the selected cells and Ctrl+V pastes a block from the
// current cell on, as spreadsheets do.
bool TFDALI_Access::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ACG_DALI_Device || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
        const QRect cells = Selected_Cells(ACG_DALI_Device);
        // The model's cells are the grid's, labels in column 0.
        if (!cells.isEmpty())
            QGuiApplication::clipboard()->setText(Q(editor_.Copy_Cells(
                cells.left(), cells.top() + 1, cells.right(), cells.bottom() + 1)));
        return true;
    }
    if (key->matches(QKeySequence::Paste)) {
        if (editor_.Paste_Cells(S(QGuiApplication::clipboard()->text()))) model_->Refresh();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Shows the device where an undo or redo changed the ticks.
void TFDALI_Access::Show_Step(const std::optional<int>& row) {
    if (!row) return;
    model_->Refresh();
    const QModelIndex cell = model_->index(*row - 1, DaliEditor::Enable_Col);
    ACG_DALI_Device->setCurrentIndex(cell);
    ACG_DALI_Device->scrollTo(cell);
}

void TFDALI_Access::reject() {
    // The base class is named explicitly, since a plain reject() would call this override again
    // without end.
    if (editor_.May_Leave_Without_Saving()) QDialog::reject();
}

} // namespace lumarsel
