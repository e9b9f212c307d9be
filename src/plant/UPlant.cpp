/*
 * Shows a plant's units in a window and drives a background run over the chosen rows. Load fills
 * units_, summaries_ and the grid, which share the row as index; Run turns the selection into
 * jobs, and running_rows_ leads from a job's number back to its row. The runner gets no callback:
 * a timer polls its reports on the window's thread, so the runner's threads touch no widget. When
 * a poll finds the run finished, it joins the threads, sums up those rows again and refreshes the
 * check list. Load and Run return at once while Running holds, which keeps the row numbers valid.
 */
#include "UPlant.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "plant/PlantCheck.h"
#include "shell/QtPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace lumarsel {

namespace {

constexpr int Title_Height = 69;
constexpr int Button_Panel_Height = 40;
constexpr int Preferred_Width = 1180, Preferred_Height = 620;
// Left free of the screen's width and height: with 1024 available pixels the window gets min(1180,
// 1024 - 48) = 976.
constexpr int Frame_Allowance = 48;
constexpr int Reports_Ms = 100;
// Must match the number of enumerators in Column and of entries in the constructor's widths.
constexpr int Column_Count = 7;
// The order also picks the heading, as Set_Lang takes message Columns + c for column c.
enum Column {
    Unit_Column,
    Node_Column,
    Address_Column,
    Compile_Column,
    Update_Column,
    Result_Column,
    Progress_Column
};
constexpr int Update_Type_Messages[] = {815, 816, 817}; // in Update_Type order
constexpr int Msg_Update_Option = 814, Msg_Read_Back = 818, Msg_Read_Back_Hint = 833,
              Msg_Update_Option_Hint = 832;
constexpr const char* Firmware_File_Name = "Sim40718.sim";

// The position is 0, 0 because a layout places the button. The width is only a minimum, so a
// longer caption can widen it.
QPushButton* Layout_Button(QWidget* parent, const char* name, int width = 110) {
    QPushButton* button = Make_Button(parent, name, 0, 0, width);
    button->setMinimumWidth(width);
    button->setFixedHeight(28);
    return button;
}

// Whether a cell can be edited is settled when its item is first made; later calls change the text
// alone.
void Set_Cell(QTableWidget* table, int row, int column, const std::string& text,
              bool editable = false) {
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, column, item);
    }
    const QString shown = Q(text);
    // Polling rewrites the cells many times a second, so unchanged text is left alone to spare the
    // change signals and repaints.
    if (item->text() != shown) item->setText(shown);
}

void Set_Button(QAbstractButton* button, const std::string& caption, const std::string& hint) {
    button->setText(Q(caption));
    button->setToolTip(Q(hint));
}

} // namespace

// Builds the widgets without captions, then lets Set_Lang fill them in, so it must run after the
// last widget exists. Qt deletes the widgets and the timer through their parents.
TFPlant::TFPlant(const AppContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("TFPlant");
    // A window of its own beside the others, which stay usable while units
    // are compiled and updated.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);
    Apply_Window_Look(this);

    P_Title = Make_Panel(this, "P_Title", Title_Height);
    title_ = Make_Title_Area(P_Title, context.State.SW_Code);

    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(12, 6, 12, 6);
    rows->setSpacing(6);

    auto* folder_row = new QHBoxLayout;
    L_Folder = new QLabel(content);
    Style_Label(L_Folder, "L_Folder", 0, 0, true);
    E_Folder = new QLineEdit(content);
    E_Folder->setObjectName("E_Folder");
    Btn_Load = Layout_Button(content, "Btn_Load");
    folder_row->addWidget(L_Folder);
    folder_row->addWidget(E_Folder, 1);
    folder_row->addWidget(Btn_Load);
    rows->addLayout(folder_row);
    connect(Btn_Load, &QPushButton::clicked, this, &TFPlant::Load);
    connect(E_Folder, &QLineEdit::returnPressed, this, &TFPlant::Load);

    auto* lists = new QHBoxLayout;
    Grid_Units = new QTableWidget(0, Column_Count, content);
    Grid_Units->setObjectName("Grid_Units");
    // Chosen asks for selected rows, and Qt reports a row there only when all of it is selected.
    Grid_Units->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Units->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // These triggers act only on cells whose item is editable, which here are the addresses.
    Grid_Units->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    Grid_Units->verticalHeader()->hide();
    Grid_Units->verticalHeader()->setDefaultSectionSize(21);
    Grid_Units->setFont(Grid_Font());
    // The result takes what the fixed columns leave; the bar keeps its width.
    const int widths[] = {120, 60, 100, 135, 190, 0, 90};
    for (int c = 0; c < Column_Count; ++c)
        Grid_Units->setColumnWidth(c, widths[c]);
    Grid_Units->horizontalHeader()->setSectionResizeMode(Result_Column, QHeaderView::Stretch);
    Grid_Units->horizontalHeader()->setMinimumSectionSize(40);
    // The grid takes three parts of the width and the check list one.
    lists->addWidget(Grid_Units, 3);
    auto* check_column = new QVBoxLayout;
    L_Check = new QLabel(content);
    Style_Label(L_Check, "L_Check", 0, 0, true);
    List_Check = new QListWidget(content);
    List_Check->setObjectName("List_Check");
    List_Check->setWordWrap(true);
    List_Check->setFont(Grid_Font());
    check_column->addWidget(L_Check);
    check_column->addWidget(List_Check, 1);
    lists->addLayout(check_column, 1);
    rows->addLayout(lists, 1);

    auto* options = new QHBoxLayout;
    L_Update_Option = new QLabel(content);
    Style_Label(L_Update_Option, "L_Update_Option", 0, 0, true);
    CB_Update_Options = new QComboBox(content);
    CB_Update_Options->setObjectName("CB_Update_Options");
    CB_Read_Back = new QCheckBox(content);
    CB_Read_Back->setObjectName("CB_Read_Back");
    L_Parallel = new QLabel(content);
    Style_Label(L_Parallel, "L_Parallel", 0, 0, true);
    SE_Parallel = new QSpinBox(content);
    SE_Parallel->setObjectName("SE_Parallel");
    // The lower bound keeps Parallel from being 0, which the runner's constructor refuses.
    SE_Parallel->setRange(1, 64);
    SE_Parallel->setValue(4);
    // The list's type is spelled out because the widgets are of different classes and none could
    // be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{L_Update_Option, CB_Update_Options,
                                                      CB_Read_Back, L_Parallel, SE_Parallel})
        options->addWidget(w);
    options->addStretch(1);
    rows->addLayout(options);
    L_Summary = new QLabel(content);
    Style_Label(L_Summary, "L_Summary", 0, 0, false);
    rows->addWidget(L_Summary);

    P_Button = Make_Panel(this, "P_Button", Button_Panel_Height);
    auto* buttons = new QHBoxLayout(P_Button);
    buttons->setContentsMargins(16, 6, 16, 6);
    Btn_Compile = Layout_Button(P_Button, "Btn_Compile");
    Btn_Update = Layout_Button(P_Button, "Btn_Update");
    Btn_Stop = Layout_Button(P_Button, "Btn_Stop");
    Btn_Close = Layout_Button(P_Button, "Btn_Close");
    for (QPushButton* b : {Btn_Compile, Btn_Update, Btn_Stop})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(Btn_Close);
    connect(Btn_Compile, &QPushButton::clicked, this, &TFPlant::Compile_Chosen);
    connect(Btn_Update, &QPushButton::clicked, this, &TFPlant::Update_Chosen);
    connect(Btn_Stop, &QPushButton::clicked, this, &TFPlant::Stop);
    // accept hides the dialog and does not call Stop, so closing the window is no way to end a
    // run.
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(P_Title);
    layout->addWidget(content, 1);
    layout->addWidget(P_Button);
    resize(Preferred_Width, Preferred_Height);

    // Only made here; Run starts it, and the poll that finds the run finished stops it.
    Timer_Reports = new QTimer(this);
    Timer_Reports->setInterval(Reports_Ms);
    connect(Timer_Reports, &QTimer::timeout, this, &TFPlant::Take_Reports);
    Set_Lang();
    // Set_Lang has just filled the box and put back the index it found, which was -1 for an empty
    // box, so the default is chosen after it.
    CB_Update_Options->setCurrentIndex(static_cast<int>(Update_Type::Configuration));
    Enable_Buttons();
}

// The runner's threads finish their units first.
TFPlant::~TFPlant() = default;

// Can be called again for another language, even during a run: it rewrites the captions and rows
// and keeps the choices made. summaries_ must be as long as units_ by then.
void TFPlant::Set_Lang() {
    const auto& m = context_.Catalogue;
    setWindowTitle(Q(Fill_In(m[Plant_Msg::Caption], {S(E_Folder->text())})));
    Set_Label(title_.L_SW_Desc, m[Plant_Msg::Title]);
    L_Folder->setText(Q(m[Plant_Msg::Folder]));
    E_Folder->setToolTip(Q(m[Plant_Msg::Load_Hint]));
    Set_Button(Btn_Load, m[Plant_Msg::Load], m[Plant_Msg::Load_Hint]);
    QStringList headers;
    for (int c = 0; c < Column_Count; ++c)
        headers << Q(m[Plant_Msg::Columns + c]);
    Grid_Units->setHorizontalHeaderLabels(headers);
    // Header items exist only once the labels are set, so the tooltips come second.
    Grid_Units->horizontalHeaderItem(Unit_Column)->setToolTip(Q(m[Plant_Msg::Unit_Hint]));
    Grid_Units->horizontalHeaderItem(Address_Column)->setToolTip(Q(m[Plant_Msg::Address_Hint]));
    L_Check->setText(Q(m[Plant_Msg::Check_Title]));
    L_Update_Option->setText(Q(m[Msg_Update_Option]));
    // clear forgets the current index, so it is saved before and restored after the new texts are
    // in.
    const int type = CB_Update_Options->currentIndex();
    CB_Update_Options->clear();
    for (const int item : Update_Type_Messages)
        CB_Update_Options->addItem(Q(m[item]));
    CB_Update_Options->setCurrentIndex(type);
    CB_Update_Options->setToolTip(Q(m[Msg_Update_Option_Hint]));
    CB_Read_Back->setText(Q(m[Msg_Read_Back]));
    CB_Read_Back->setToolTip(Q(m[Msg_Read_Back_Hint]));
    L_Parallel->setText(Q(m[Plant_Msg::Parallel]));
    Set_Button(Btn_Compile, m[Plant_Msg::Compile], m[Plant_Msg::Compile_Hint]);
    Set_Button(Btn_Update, m[Plant_Msg::Update], m[Plant_Msg::Update_Hint]);
    Set_Button(Btn_Stop, m[Plant_Msg::Stop], m[Plant_Msg::Stop_Hint]);
    Set_Button(Btn_Close, m[Plant_Msg::Close], m[Plant_Msg::Close_Hint]);
    // The rows come first with the result from the history; the reports of a run, where there is
    // one, then replace that result.
    for (size_t row = 0; row < units_.size(); ++row)
        Show_Unit(row);
    if (runner_) {
        const std::vector<Unit_Report> reports = runner_->Reports();
        for (size_t job = 0; job < reports.size(); ++job)
            Show_Report(running_rows_[job], reports[job]);
    }
    Show_Check();
}

void TFPlant::Show_Plant() {
    // A window already open is only brought to the front: its folder, list and size stay as they
    // are.
    if (isVisible()) {
        if (isMinimized()) showNormal();
        raise();
        activateWindow();
        return;
    }
    // Only an empty folder field is filled and loaded, so opening the window again keeps the
    // earlier plant.
    if (E_Folder->text().isEmpty()) {
        Set_Edit_Text(E_Folder, Path_Text(context_.State.Projects_Dir));
        Load();
    }
    // The parent's screen decides the size, so the window fits the screen the user is working on.
    QScreen* at = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    if (at != nullptr) {
        const QRect room = at->availableGeometry();
        resize(std::min(Preferred_Width, room.width() - Frame_Allowance),
               std::min(Preferred_Height, room.height() - Frame_Allowance));
    }
    show();
    raise();
    activateWindow();
}

void TFPlant::Load() {
    if (Running()) return;
    std::vector<Plant_Unit> units;
    try {
        // Read into a local list: on an error the old plant, its grid and its reports stay
        // untouched.
        units = Plant_Units({Path_Of(E_Folder->text().trimmed())});
    } catch (const Error& error) {
        context_.Boxes.Error(error.what());
        return;
    }
    // The old runner's reports belong to the old rows; kept, Set_Lang would write them over the
    // new ones.
    runner_.reset();
    units_ = std::move(units);
    summaries_.clear();
    Grid_Units->setRowCount(static_cast<int>(units_.size()));
    for (size_t row = 0; row < units_.size(); ++row) {
        // Added before Show_Unit, which reads summaries_ at this row.
        summaries_.push_back(Summarize_Unit(units_[row]));
        Set_Cell(Grid_Units, int(row), Unit_Column, units_[row].Name);
        Grid_Units->item(int(row), Unit_Column)->setToolTip(Q(Path_Text(units_[row].Folder)));
        // The address is the one editable cell. Loading again puts back what the images give, over
        // anything typed.
        Set_Cell(Grid_Units, int(row), Address_Column, summaries_[row].Address, true);
        auto* bar = new QProgressBar(Grid_Units);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        // The table takes ownership of the bar and drops the one that was in the cell.
        Grid_Units->setCellWidget(int(row), Progress_Column, bar);
        Show_Unit(row);
    }
    L_Summary->clear();
    // Puts the new folder into the caption and, through Show_Check, checks the new units.
    Set_Lang();
}

// The two fixed results are compared whole and a failure by its beginning, since its reason
// follows in the same text. A result that matches none is shown as it stands.
std::string TFPlant::Result_Text(const std::optional<History_Entry>& update) const {
    const auto& m = context_.Catalogue;
    if (!update) return m[Plant_Msg::Never];
    if (update->Result == History_Started) return m[Plant_Msg::Interrupted];
    if (update->Result == History_Done) return m[Plant_Msg::Done];
    const std::string failed = History_Failed;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (update->Result.rfind(failed, 0) == 0)
        return Fill_In(m[Plant_Msg::Failed], {update->Result.substr(failed.size())});
    return update->Result;
}

// The unit's row as its images and history gave it at the last look.
void TFPlant::Show_Unit(size_t row) {
    const auto& m = context_.Catalogue;
    const Unit_Summary& summary = summaries_[row];
    const int r = static_cast<int>(row);
    Set_Cell(Grid_Units, r, Node_Column, summary.Node_ID ? std::to_string(*summary.Node_ID) : "");
    Set_Cell(Grid_Units, r, Compile_Column,
             summary.Last_Compile ? summary.Last_Compile->Time : m[Plant_Msg::Never]);
    Set_Cell(Grid_Units, r, Update_Column,
             summary.Last_Update ? summary.Last_Update->Time + ", " + summary.Last_Update->Device
                                 : m[Plant_Msg::Never]);
    // This overwrites the result of a run, so callers that want to keep that one must write it
    // again afterwards.
    Set_Cell(Grid_Units, r, Result_Column, Result_Text(summary.Last_Update));
}

void TFPlant::Show_Report(size_t row, const Unit_Report& report) {
    const auto& m = context_.Catalogue;
    // Indexed by the report's state, so the order must be that of Unit_State.
    const int messages[] = {Plant_Msg::Waiting, Plant_Msg::Compiling, Plant_Msg::Updating,
                            Plant_Msg::Done,    Plant_Msg::Failed,    Plant_Msg::Not_Started};
    const std::string text =
        Fill_In(m[messages[static_cast<size_t>(report.State)]], {report.Reason});
    const int r = static_cast<int>(row);
    Set_Cell(Grid_Units, r, Result_Column, text);
    // The tooltip shows the whole text where the column cuts it off.
    Grid_Units->item(r, Result_Column)->setToolTip(Q(text));
    if (auto* bar = qobject_cast<QProgressBar*>(Grid_Units->cellWidget(r, Progress_Column)))
        bar->setValue(static_cast<int>(report.Progress * 100 + 0.5));
}

void TFPlant::Show_Check() {
    List_Check->clear();
    // Without units the list stays empty; the line for a check that found nothing appears only
    // when there was something to check.
    if (units_.empty()) return;
    const Plant_Check check = Check_Plant(units_, context_.Catalogue);
    for (const std::string& line : check.Failures)
        List_Check->addItem(Q(line));
    for (const std::string& line : check.Warnings)
        List_Check->addItem(Q(line));
    if (check.Failures.empty() && check.Warnings.empty())
        List_Check->addItem(Q(context_.Catalogue[Plant_Msg::No_Shared_Identifier]));
}

std::vector<size_t> TFPlant::Chosen() const {
    std::vector<size_t> rows;
    for (const QModelIndex& index : Grid_Units->selectionModel()->selectedRows())
        rows.push_back(static_cast<size_t>(index.row()));
    // The selection need not come in row order; sorted, the units start from the top of the grid
    // down.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFPlant::Compile_Chosen() {
    Run(true, false);
}

void TFPlant::Update_Chosen() {
    Run(false, true);
}

// Each job gets the same two flags, so one run either compiles or updates the chosen units. A
// refusal on the way leaves the former run's reports and rows as they were.
void TFPlant::Run(bool compile, bool update) {
    if (Running()) return;
    const std::vector<size_t> rows = Chosen();
    // An empty selection is a warning and not taken to mean every unit.
    if (rows.empty()) return context_.Boxes.Warning(context_.Msg(Plant_Msg::Choose_Units));
    Plant_Options options;
    options.Parallel = static_cast<size_t>(SE_Parallel->value());
    options.Retries = 1;
    // The box lists the types in enum order, so its index converts directly.
    options.Type = static_cast<Update_Type>(CB_Update_Options->currentIndex());
    options.Read_Back = CB_Read_Back->isChecked();
    options.Firmware = context_.State.Master_Dir / Firmware_File_Name;
    // The updater is looked for only when it will be used; compiling works without it.
    if (update) {
        const auto updater = Updater_Program(context_.State.Exe_Dir, context_.State.Program_Dir);
        if (!updater)
            return context_.Boxes.Error("Cannot start " +
                                        Path_Text(context_.State.Exe_Dir / "Ethernet_Update"));
        options.Updater = *updater;
    }
    std::vector<Plant_Job> jobs;
    // The address is read from the grid and not from the summary, so what the user typed is what
    // gets used.
    for (const size_t row : rows)
        jobs.push_back({units_[row],
                        S(Grid_Units->item(int(row), Address_Column)->text().trimmed()), compile,
                        update});
    try {
        // The constructor throws when two updates name one address. The assignment then does not
        // happen, and the old runner stays with its matching running_rows_.
        runner_ = std::make_unique<Plant_Runner>(jobs, options, context_.Catalogue, Echo);
    } catch (const Error& error) {
        context_.Boxes.Error(error.what());
        return;
    }
    running_rows_ = rows;
    reported_ = false;
    L_Summary->clear();
    runner_->Start();
    // A first look at once, so the rows and buttons change without waiting for the timer.
    Take_Reports();
    Timer_Reports->start();
}

// Units in progress run on to their end, so polling continues; the button goes grey because a stop
// has been asked for.
void TFPlant::Stop() {
    if (runner_) runner_->Stop();
    Enable_Buttons();
}

void TFPlant::Take_Reports() {
    if (!runner_) return;
    // Read before the reports: asked afterwards, the run could end in between, and the last look
    // would show states from before the end.
    const bool finished = runner_->Finished();
    const std::vector<Unit_Report> reports = runner_->Reports();
    size_t done = 0, failed = 0, not_started = 0;
    for (size_t job = 0; job < reports.size(); ++job) {
        Show_Report(running_rows_[job], reports[job]);
        done += reports[job].State == Unit_State::Done;
        failed += reports[job].State == Unit_State::Failed;
        not_started += reports[job].State == Unit_State::Not_Started;
    }
    Enable_Buttons();
    // reported_ lets the closing steps below happen once per run.
    if (!finished || reported_) return;
    reported_ = true;
    Timer_Reports->stop();
    // The last thread sets the flag just before it leaves, so this join is short.
    runner_->Wait();
    Enable_Buttons();
    // The histories now hold what each unit got; the results stay as run.
    for (const size_t row : running_rows_) {
        summaries_[row] = Summarize_Unit(units_[row]);
        // Show_Unit replaces the result with the history's, so the run's own text is saved and put
        // back, with its failure reason.
        const std::string result = S(Grid_Units->item(int(row), Result_Column)->text());
        Show_Unit(row);
        Set_Cell(Grid_Units, int(row), Result_Column, result);
    }
    // The message's places are filled in this order: done, all, failed, not started.
    Set_Label(L_Summary, Fill_In(context_.Msg(Plant_Msg::Summary),
                                 {std::to_string(done), std::to_string(reports.size()),
                                  std::to_string(failed), std::to_string(not_started)}));
    Show_Check();
}

void TFPlant::Enable_Buttons() {
    const bool running = Running();
    Btn_Compile->setEnabled(!running);
    Btn_Update->setEnabled(!running);
    Btn_Load->setEnabled(!running);
    // running is tested first, so the runner is asked only during a run. After a stop the button
    // stays off, as a second one would change nothing.
    Btn_Stop->setEnabled(running && !runner_->Stopping());
}

} // namespace lumarsel
