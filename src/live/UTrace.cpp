/*
 * Shows the monitor's recorded CAN frames as a table with filters, and saves them to or opens them
 * from trace files. The model holds no frames: its view lists the numbers of those that pass the
 * filter, and the cells are made from the monitor's ring when the table asks for them. The pane
 * passes timely changes on through Update, which tells the table just the rows lost and gained,
 * while another monitor, filter or file goes through a full reset. The line below the table is
 * written by Show_Counts, which has to run after the model is up to date because it reads the
 * model's row count.
 */
#include "UTrace.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "shell/QtLook.h"
#include "shell/QtPaths.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>

namespace lumarsel {
namespace {

using monitor::Direction;
using monitor::Micros;

// The order ties several places together: the column widths, the headers from the catalogue, and
// Cell, which decodes a frame for columns from Node on. A new column has to be put in all of them.
enum Trace_Column { Time, Way, Identifier, Length, Data, Node, Service, Meaning };
// One width for each column but the last, Meaning, as the constructor's loop stops before it.
constexpr int Column_Widths[] = {112, 34, 72, 50, 150, 42, 74};

// The time of day in the local time zone, to the microsecond.
QString Time_Text(Micros time) {
    const int64_t us = time.count();
    // Rounds down for times before zero as well, where plain division would round towards zero: -1
    // us gives second -1 and a rest of 999999 us, so the fraction printed below is not negative.
    const int64_t seconds = (us >= 0 ? us : us - 999999) / 1000000;
    const auto local = monitor::Local_Time(seconds);
    // A time that has no local time of day is shown as plain seconds instead.
    if (!local) return Q(monitor::Seconds_Text(time));
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%06lld", local->Hour, local->Minute,
                  local->Second, static_cast<long long>(us - seconds * 1000000));
    return text;
}

// Bytes as two hex digits parted by blanks, such as "01 A0 FF". A remote frame asks for data and
// carries none, so it shows a letter. The second bound stops at eight bytes even if the length
// says more.
QString Data_Text(const monitor::Can_Frame& frame) {
    if (frame.Remote) return QStringLiteral("R");
    QString text;
    for (size_t k = 0; k < frame.Length && k < 8; ++k) {
        if (k > 0) text += ' ';
        text += QString::asprintf("%02X", unsigned(frame.Data[k]));
    }
    return text;
}

} // namespace

Trace_Model::Trace_Model(QObject* parent) : QAbstractTableModel(parent) {}

// Takes a pointer without owning it; null is allowed and gives an empty table. The caller must set
// another one before the monitor goes away.
void Trace_Model::Set_Monitor(monitor::Monitor* monitor) {
    monitor_ = monitor;
    view_.Set_Filter(view_.Filter());
    Reset();
}

void Trace_Model::Set_Filter(const monitor::Trace_Filter& filter) {
    view_.Set_Filter(filter);
    Reset();
}

void Trace_Model::Set_Headers(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, Column_Count - 1);
}

// Starts the table over from the frames now held. The row count changes between the begin and end
// calls, as Qt requires, and views drop their selection and scroll state with it.
void Trace_Model::Reset() {
    beginResetModel();
    view_.Set_Filter(view_.Filter());
    if (monitor_ != nullptr) view_.Update(monitor_->Frames(), monitor_->Decoder());
    rows_ = monitor_ != nullptr ? static_cast<int>(view_.Size()) : 0;
    // The largest number stands for "nothing decoded yet". Without this, a frame that got the same
    // number as an earlier one could be shown with the earlier one's words.
    decoded_ = UINT64_MAX;
    endResetModel();
}

// The view takes the ring's changes at once; the table is told of the rows
// it lost at the front, then of those it gained at the end.
void Trace_Model::Update() {
    if (monitor_ == nullptr) return;
    const auto dropped = static_cast<int>(view_.Update(monitor_->Frames(), monitor_->Decoder()));
    decoded_ = UINT64_MAX;
    // All rows the table knew are gone, perhaps with others it was never told of: 100 told and 250
    // dropped would make a removal beyond the table's end, so it is reset instead. The second test
    // keeps an empty table that lost nothing from being reset at each call.
    if (dropped >= rows_ && dropped > 0) {
        beginResetModel();
        rows_ = static_cast<int>(view_.Size());
        endResetModel();
        return;
    }
    if (dropped > 0) {
        beginRemoveRows({}, 0, dropped - 1);
        rows_ -= dropped;
        endRemoveRows();
    }
    // Compared after the removal has been taken off rows_, so the difference is exactly the rows
    // added at the end.
    const int size = static_cast<int>(view_.Size());
    if (size > rows_) {
        beginInsertRows({}, rows_, size - 1);
        rows_ = size;
        endInsertRows();
    }
}

// Answers with the count last announced, not the view's size, which may already be ahead of it in
// the middle of Update. A valid parent has no rows, since the table has no tree below its cells.
int Trace_Model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int Trace_Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column_Count;
}

QVariant Trace_Model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= headers_.size())
        return {};
    return headers_[section];
}

// Goes from row to frame number through the view, then to the frame.
QVariant Trace_Model::data(const QModelIndex& index, int role) const {
    if (monitor_ == nullptr || !index.isValid() || index.row() >= rows_) return {};
    const uint64_t number = view_.Number(static_cast<size_t>(index.row()));
    // The ring may have let go of a frame since the last Update while the table still has its row;
    // such a row stays blank until then.
    if (!monitor_->Frames().Holds(number)) return {};
    if (role == Qt::DisplayRole) return Cell(number, index.column());
    // The meaning can be longer than its column, and the table does not wrap, so its full text is
    // offered as a tooltip.
    if (role == Qt::ToolTipRole && index.column() == Meaning) return Cell(number, Meaning);
    return {};
}

QString Trace_Model::Cell(uint64_t number, int column) const {
    const monitor::Trace& trace = monitor_->Frames();
    const monitor::Can_Frame& frame = trace.Frame(number);
    if (column >= Node) {
        // Keeps the decoding of one frame, so that the node, service and meaning cells of a row
        // share a single Decode when they are drawn one after the other. The columns before Node
        // need none.
        if (decoded_ != number) {
            decoding_ = monitor_->Decode(number);
            decoded_ = number;
        }
    }
    switch (static_cast<Trace_Column>(column)) {
    case Time:
        return Time_Text(trace.At(number).Time);
    case Way:
        return trace.At(number).Way == Direction::Sent ? QStringLiteral("Tx")
                                                       : QStringLiteral("Rx");
    case Identifier:
        // A standard identifier has 11 bits and fits three hex digits, an extended one has 29 bits
        // and takes eight: 181 against 00000181.
        return QString::asprintf(frame.Extended ? "%08X" : "%03X", unsigned(frame.Id));
    case Length:
        return QString::number(frame.Length);
    case Data:
        return Data_Text(frame);
    case Node:
        // Node 0 stands for no single node, and its cell is left empty.
        return decoding_.Class.Node != 0 ? QString::number(decoding_.Class.Node) : QString();
    case Service:
        return Q(monitor::Service_Name(decoding_.Class.What));
    case Meaning:
        return Q(decoding_.Text);
    }
    return {};
}

// Builds the filter row, the buttons, the table and the line of counts, in this order from top to
// bottom. The texts come later from Set_Lang and the frames from Reload.
Live_Trace_Pane::Live_Trace_Pane(Live_Bus& bus, QWidget* parent) : QWidget(parent), bus_(bus) {
    setObjectName("P_Trace");
    auto* column = Page_Column(this);
    auto* filters = new QHBoxLayout;
    // Makes one filter field with its label and stores both in the members passed by reference.
    // editingFinished comes with the Enter key and also when the field loses the focus, so
    // Apply_Filter runs without a button.
    const auto field = [&](QLabel*& label, QLineEdit*& edit, const char* label_name,
                           const char* edit_name, int width) {
        label = new QLabel(this);
        Style_Label(label, label_name, 0, 0, false);
        edit = new QLineEdit(this);
        edit->setObjectName(edit_name);
        edit->setMinimumWidth(width);
        filters->addWidget(label);
        filters->addWidget(edit, 1);
        connect(edit, &QLineEdit::editingFinished, this, &Live_Trace_Pane::Apply_Filter);
    };
    field(L_Nodes, E_Nodes, "L_Nodes", "E_Nodes", 50);
    field(L_Services, E_Services, "L_Services", "E_Services", 70);
    field(L_Ids, E_Ids, "L_Ids", "E_Ids", 80);
    column->addLayout(filters);

    auto* buttons = new QHBoxLayout;
    CB_Pause = new QCheckBox(this);
    CB_Pause->setObjectName("CB_Trace_Pause");
    Btn_Clear = Layout_Button(this, "Btn_Trace_Clear", 80);
    Btn_Save = Layout_Button(this, "Btn_Trace_Save");
    Btn_Open = Layout_Button(this, "Btn_Trace_Open");
    buttons->addWidget(CB_Pause);
    for (QPushButton* button : {Btn_Clear, Btn_Save, Btn_Open})
        buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);

    Model = new Trace_Model(this);
    View_Trace = new QTableView(this);
    Style_View(View_Trace, "View_Trace");
    View_Trace->setModel(Model);
    View_Trace->setWordWrap(false);
    View_Trace->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < Trace_Model::Column_Count - 1; ++c)
        View_Trace->setColumnWidth(c, Column_Widths[c]);
    column->addWidget(View_Trace, 1);
    L_Counts = new Wrapping_Label(this);
    Style_Label(L_Counts, "L_Trace_Counts", 0, 0, false);
    column->addWidget(L_Counts);

    connect(CB_Pause, &QCheckBox::toggled, this, [this](bool paused) {
        // Pausing acts on the monitor's ring, not on the table; without a monitor the box just
        // keeps its state, which Reload hands to the next one.
        if (bus_.Monitor != nullptr) bus_.Monitor->Frames().Set_Paused(paused);
        Show_Counts();
    });
    connect(Btn_Clear, &QPushButton::clicked, this, [this] {
        if (bus_.Monitor == nullptr) return;
        // The ring is emptied first, then the model reset to match it, and the counts come last
        // since they read both. The note on an opened file goes too, as its frames are no longer
        // there.
        bus_.Monitor->Frames().Clear();
        opened_.clear();
        Model->Reset();
        Show_Counts();
    });
    connect(Btn_Save, &QPushButton::clicked, this, &Live_Trace_Pane::Save);
    connect(Btn_Open, &QPushButton::clicked, this, &Live_Trace_Pane::Open);
}

// Headers and labels are taken by place, so the catalogue's parts must keep the order of the
// columns and of the three fields. The counts are written again because they are words of the
// catalogue too.
void Live_Trace_Pane::Set_Lang() {
    const auto& m = bus_.Context.Catalogue;
    Model->Set_Headers(Parts(m, Live_Text::Trace_Columns));
    const QStringList labels = Parts(m, Live_Text::Filter_Labels);
    QLabel* const label_of[] = {L_Nodes, L_Services, L_Ids};
    for (int k = 0; k < 3; ++k)
        label_of[k]->setText(labels.value(k));
    for (QLineEdit* edit : {E_Nodes, E_Services, E_Ids})
        edit->setToolTip(Q(m[Live_Text::Filter_Hint]));
    Set_Button_Parts(CB_Pause, m, Live_Text::Pause);
    Set_Button_Parts(Btn_Clear, m, Live_Text::Clear);
    Set_Button_Parts(Btn_Save, m, Live_Text::Save_Trace);
    Set_Button_Parts(Btn_Open, m, Live_Text::Open_Trace);
    Show_Counts();
}

void Live_Trace_Pane::Reload() {
    Model->Set_Monitor(bus_.Monitor);
    // Another monitor does not know of the pause box, so its state is passed on.
    if (bus_.Monitor != nullptr) bus_.Monitor->Frames().Set_Paused(CB_Pause->isChecked());
    Show_Counts();
}

void Live_Trace_Pane::Update() {
    const QScrollBar* bar = View_Trace->verticalScrollBar();
    // A table scrolled to its end follows the frames as they come.
    const bool following = bar->value() == bar->maximum();
    const int rows = Model->rowCount();
    Model->Update();
    if (Model->rowCount() > rows) opened_.clear(); // the bus's frames now
    if (following) View_Trace->scrollToBottom();
    Show_Counts();
}

// Takes the three fields; one that does not read is said and changes nothing.
void Live_Trace_Pane::Apply_Filter() {
    const std::string nodes = S(E_Nodes->text()), services = S(E_Services->text()),
                      ids = S(E_Ids->text());
    monitor::Trace_Filter filter;
    const auto node_list = monitor::Parse_Node_List(nodes);
    const auto service_list = monitor::Parse_Service_List(services);
    const auto id_range = monitor::Parse_Id_Range(ids);
    const std::string& hint = bus_.Context.Msg(Live_Text::Filter_Hint);
    // Forgets the message of the last attempt. If several fields do not read, the later test
    // overwrites the earlier, so the message names the last bad one.
    problem_.clear();
    if (!node_list) problem_ = Fill_In(bus_.Context.Msg(Live_Text::Bad_Filter), {nodes, hint});
    if (!service_list)
        problem_ = Fill_In(bus_.Context.Msg(Live_Text::Bad_Filter), {services, hint});
    if (!id_range) problem_ = Fill_In(bus_.Context.Msg(Live_Text::Bad_Filter), {ids, hint});
    if (problem_.empty()) {
        // The three results may be read here because an empty message means that all of them
        // parsed.
        filter.Nodes = *node_list;
        filter.Services = *service_list;
        filter.Id_Low = id_range->first;
        filter.Id_High = id_range->second;
        // Leaving a field without a change ends up here as well. Comparing first spares the table
        // a reset, which would lose the reader's place and selection.
        const monitor::Trace_Filter& now = Model->View().Filter();
        if (filter.Nodes != now.Nodes || filter.Services != now.Services ||
            filter.Id_Low != now.Id_Low || filter.Id_High != now.Id_High) {
            Model->Set_Filter(filter);
            View_Trace->scrollToBottom();
        }
    }
    Show_Counts();
}

// A filter problem takes the whole line and hides the counts until Apply_Filter finds all three
// fields readable. Otherwise the line gives the rows shown, the frames held and those counted
// while paused, after the note on an opened file if there is one. Without a monitor the last two
// are 0.
void Live_Trace_Pane::Show_Counts() {
    if (!problem_.empty()) {
        L_Counts->setText(Q(problem_));
        return;
    }
    const monitor::Trace* trace = bus_.Monitor != nullptr ? &bus_.Monitor->Frames() : nullptr;
    const std::string counts = Fill_In(
        bus_.Context.Msg(Live_Text::Trace_Counts),
        {std::to_string(Model->rowCount()), std::to_string(trace != nullptr ? trace->Size() : 0),
         std::to_string(trace != nullptr ? trace->Counted_While_Paused() : 0)});
    L_Counts->setText(Q(opened_.empty() ? counts : opened_ + " " + counts));
}

// The frames shown, in the format the file's name gives; Qt's own dialog on
// every platform.
void Live_Trace_Pane::Save() {
    if (bus_.Monitor == nullptr) return;
    const auto& m = bus_.Context.Catalogue;
    QFileDialog dialog(this, QString(), Q_Path(bus_.Context.State.Conf_Path),
                       Q(Part(m, Live_Text::Save_Trace, 2)));
    dialog.setObjectName("SaveDialog_Trace");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::filesystem::path path = Path_Of(dialog.selectedFiles().front());
    // The name decides the format, and an unknown ending is reported before anything is written.
    const auto format = monitor::Trace_Format_Of_Path(path);
    if (!format)
        return bus_.Context.Boxes.Error(
            Fill_In(Part(m, Live_Text::Save_Trace, 3), {Path_Text(path.filename())}));
    try {
        // Passing the view limits the file to the frames that pass the current filter.
        bus_.Monitor->Save_Trace(path, *format, &Model->View());
    } catch (const Error& e) {
        bus_.Context.Boxes.Error(e.what());
    }
}

// A trace file in place of the bus, put in words by the open configuration.
void Live_Trace_Pane::Open() {
    if (bus_.Monitor == nullptr) return;
    const auto& m = bus_.Context.Catalogue;
    QFileDialog dialog(this, QString(), Q_Path(bus_.Context.State.Conf_Path),
                       Q(Part(m, Live_Text::Save_Trace, 2)));
    dialog.setObjectName("OpenDialog_Trace");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::filesystem::path path = Path_Of(dialog.selectedFiles().front());
    // The bus is left before the file is read, so that live frames do not mix with those of the
    // trace. It comes after the dialog, so cancelling keeps the connection.
    if (bus_.Leave) bus_.Leave();
    try {
        const monitor::Trace_Read_Result read = bus_.Monitor->Open_Trace(path);
        // Kept for Show_Counts: the file's name, the frames read, the number passed over and, if
        // there was one, the first of these in brackets.
        opened_ =
            Fill_In(m[Live_Text::Trace_Opened],
                    {Path_Text(path.filename()), std::to_string(read.Frames),
                     std::to_string(read.Passed_Over),
                     read.First_Passed_Over.empty() ? "" : " (" + read.First_Passed_Over + ")"});
    } catch (const Error& e) {
        // The steps below run after a failure too: the bus has been left by then, so the table and
        // the counts are brought up to date in either case.
        opened_.clear();
        bus_.Context.Boxes.Error(e.what());
    }
    Model->Reset();
    // A file is read from its beginning, while the live table keeps to its end.
    View_Trace->scrollToTop();
    Show_Counts();
    // Told last, when this pane already shows the new frames.
    if (bus_.Changed) bus_.Changed();
}

} // namespace lumarsel
