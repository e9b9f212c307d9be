/*
 * Lists the objects of the monitor's object table, and reads, writes, polls and plots them; it
 * also sends single CAN frames. Objects_Model keeps the numbers of the table rows that pass the
 * find text, and Object_Row and Row_Of translate between a shown row and an object row. The pane
 * turns its selection into object rows, has the object table make a job for each and queues the
 * jobs on the link; results are then read from the table's state at a later Refresh. Reload has to
 * follow a change of monitor, since the model holds a pointer to it.
 */
#include "UObjects.h"

#include "common/IntegerText.h"
#include "shell/QtLook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cctype>

namespace lumarsel {
namespace {

namespace Data_Type = monitor::Data_Type;

// The order is shared with Column_Widths, the header texts and Objects_Model::Column_Count. The
// columns from Decimal_Column to Age_Column have to stay together at the end, because
// Refresh_Values reports them as one range.
enum Object_Column {
    Index_Column,
    Sub_Column,
    Name_Column,
    Type_Column,
    Access_Column,
    Decimal_Column,
    Hex_Column,
    Text_Column,
    Age_Column
};
// Eight widths for nine columns: the last one, the age, is given none.
constexpr int Column_Widths[] = {60, 66, 200, 96, 48, 100, 100, 110};

// The types an object typed by hand may have, the most common first.
constexpr uint16_t Typed_Types[] = {
    Data_Type::Unsigned32, Data_Type::Unsigned16,     Data_Type::Unsigned8,
    Data_Type::Integer32,  Data_Type::Integer16,      Data_Type::Integer8,
    Data_Type::Unsigned64, Data_Type::Integer64,      Data_Type::Real32,
    Data_Type::Real64,     Data_Type::Visible_String, Data_Type::Octet_String,
    Data_Type::Boolean,    Data_Type::Domain};

std::string Lower(std::string text) {
    // The character is taken as unsigned because std::tolower is undefined for negative values
    // other than EOF, which a plain char beyond ASCII may be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A type code without a known name is shown as its number in four hexadecimal digits.
std::string Type_Name(uint16_t code) {
    const monitor::Data_Type_Info* type = monitor::Data_Type_Of(code);
    return type != nullptr ? type->Name : Hex(code, 4);
}

// "0x2000.1", "0x2000 1", "0x2000 sub 1" read as an index and a sub-index
// (0 when left out); nullopt for anything else.
std::optional<std::pair<uint16_t, uint8_t>> Object_Numbers(std::string text) {
    // Lower case first, so that "SUB" is found as well. "0x2000SUB1" becomes "0x2000 1", which
    // splits into the words "0x2000" and "1".
    text = Lower(text);
    for (const std::string separator : {"sub", ".", ":", ","}) {
        for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator))
            text.replace(at, separator.size(), " ");
    }
    std::vector<std::string> words;
    // At the last word `end` is npos: substr then takes the rest of the text, and the next search
    // from npos finds nothing and ends the loop.
    for (size_t at = text.find_first_not_of(' '); at != std::string::npos;
         at = text.find_first_not_of(' ', at)) {
        const size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    if (words.empty() || words.size() > 2) return std::nullopt;
    const auto index = Parse_Int64(words[0]);
    const auto sub = words.size() == 2 ? Parse_Int64(words[1]) : std::optional<int64_t>(0);
    // The ranges are checked before the casts, which would otherwise turn 0x12000 into the valid
    // index 0x2000.
    if (!index || !sub || *index < 0 || *index > 0xFFFF || *sub < 0 || *sub > 0xFF)
        return std::nullopt;
    return std::pair(static_cast<uint16_t>(*index), static_cast<uint8_t>(*sub));
}

} // namespace

Objects_Model::Objects_Model(QObject* parent, const AppContext& context)
    : QAbstractTableModel(parent), context_(context) {}

// The row numbers belong to one monitor's table, so they are collected again at once. With nullptr
// the model is empty.
void Objects_Model::Set_Monitor(monitor::Monitor* monitor) {
    monitor_ = monitor;
    Refresh_Rows();
}

void Objects_Model::Set_Headers(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, Column_Count - 1);
}

void Objects_Model::Set_Find(const std::string& text) {
    // Compared in lower case, so a change of case alone does not reset the model, which would cost
    // the view its selection.
    if (Lower(text) == find_) return;
    find_ = Lower(text);
    Refresh_Rows();
}

// The mnemonic comes first. Otherwise an entry is named with its object before it, as
// "Object.Entry", unless the object type is 0x7, the object has no name, or both names are the
// same. The caller has to make sure that a monitor is set.
std::string Objects_Model::Name(size_t object_row) const {
    const monitor::Object_Row& row = monitor_->Objects().Rows()[object_row];
    if (!row.Mnemonic.empty()) return row.Mnemonic;
    const monitor::Od_Entry& entry = row.Entry;
    if (entry.Object_Type == 0x7 || entry.Object_Name.empty() || entry.Name == entry.Object_Name)
        return entry.Name;
    return entry.Object_Name + "." + entry.Name;
}

bool Objects_Model::Found(size_t object_row) const {
    if (find_.empty()) return true;
    const monitor::Object_Row& row = monitor_->Objects().Rows()[object_row];
    // The sub-index is written in decimal here, so sub-index 16 is found by ".16". The find text
    // may match any part of this string.
    const std::string numbers = Lower(Hex(row.Entry.Index, 4) + " " + Hex(row.Entry.Index, 4) +
                                      "." + std::to_string(row.Entry.Sub_Index));
    return Lower(Name(object_row)).find(find_) != std::string::npos ||
           Lower(row.Entry.Object_Name).find(find_) != std::string::npos ||
           numbers.find(find_) != std::string::npos;
}

void Objects_Model::Refresh_Rows() {
    // The row list may change only between the begin and end calls, or the view would work with
    // indexes that no longer fit. The reset clears the view's selection without a selectionChanged
    // signal, so the pane calls its own Refresh afterwards.
    beginResetModel();
    rows_.clear();
    if (monitor_ != nullptr) {
        for (size_t r = 0; r < monitor_->Objects().Rows().size(); ++r) {
            if (Found(r)) rows_.push_back(r);
        }
    }
    endResetModel();
}

void Objects_Model::Refresh_Values() {
    // Without rows the last index would be row -1, so nothing is reported. Only the value and age
    // columns are; the others change with a reset of the model.
    if (!rows_.empty())
        emit dataChanged(index(0, Decimal_Column),
                         index(static_cast<int>(rows_.size()) - 1, Age_Column));
}

// Gives -1 for an object the find text leaves out, which Go_To_Object uses to tell that it is
// hidden.
int Objects_Model::Row_Of(size_t object_row) const {
    const auto at = std::find(rows_.begin(), rows_.end(), object_row);
    return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

int Objects_Model::rowCount(const QModelIndex& parent) const {
    // A flat table: a cell has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int Objects_Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column_Count;
}

QVariant Objects_Model::headerData(int section, Qt::Orientation orientation, int role) const {
    // Until Set_Headers has run the list is empty, and every section falls out here.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= headers_.size())
        return {};
    return headers_[section];
}

QVariant Objects_Model::data(const QModelIndex& index, int role) const {
    if (monitor_ == nullptr || !index.isValid() || index.row() >= rowCount()) return {};
    // The tooltip is the cell's own text, so text cut off by a narrow column can still be read.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return Cell(Object_Row(index.row()), index.column());
}

// Makes the text when the view asks for it, so rows out of sight cost no formatting.
QString Objects_Model::Cell(size_t object_row, int column) const {
    const monitor::Object_Table& objects = monitor_->Objects();
    const monitor::Od_Entry& entry = objects.Rows()[object_row].Entry;
    const monitor::Object_State& state = objects.State(object_row);
    switch (static_cast<Object_Column>(column)) {
    case Index_Column:
        return Q(Hex(entry.Index, 4));
    case Sub_Column:
        return QString::number(entry.Sub_Index);
    case Name_Column:
        return Q(Name(object_row));
    case Type_Column:
        return Q(Type_Name(entry.Data_Type));
    case Access_Column:
        return monitor::Access_Name(entry.Access_Type);
    case Decimal_Column:
        // A failure hides any earlier value. The reading text appears only while there is no value
        // yet; during a later read the old value stays, so polling does not make the cell flicker.
        if (!state.Failure.empty())
            return Q(Fill_In(context_.Msg(Live_Msg::Failed), {state.Failure}));
        if (state.Pending && !state.Value) return Q(context_.Msg(Live_Msg::Reading));
        return Q(objects.Texts(object_row).Decimal);
    case Hex_Column:
        return Q(objects.Texts(object_row).Hexadecimal);
    case Text_Column:
        return Q(objects.Texts(object_row).Text);
    case Age_Column:
        // Nothing has come back yet, neither a value nor a failure, so there is no time to count
        // from.
        if (!state.Value && state.Failure.empty()) return {};
        return Q(Seconds_Text(static_cast<double>((monitor::Wall_Now() - state.At).count()) / 1e6));
    }
    return {};
}

Live_Objects_Pane::Live_Objects_Pane(Live_Bus& bus, QWidget* parent) : QWidget(parent), bus_(bus) {
    setObjectName("P_Objects");
    auto* column = Page_Column(this);
    auto* find = new QHBoxLayout;
    L_Find = new QLabel(this);
    Style_Label(L_Find, "L_Find", 0, 0, false);
    E_Find = new QLineEdit(this);
    E_Find->setObjectName("E_Find");
    L_Object = new QLabel(this);
    Style_Label(L_Object, "L_Object", 0, 0, false);
    E_Object = new QLineEdit(this);
    E_Object->setObjectName("E_Object");
    E_Object->setMaximumWidth(110);
    CB_Type = new QComboBox(this);
    CB_Type->setObjectName("CB_Type");
    // The type code goes along as item data, from which Go_To_Object takes it.
    for (uint16_t type : Typed_Types)
        CB_Type->addItem(Q(Type_Name(type)), type);
    find->addWidget(L_Find);
    find->addWidget(E_Find, 1);
    find->addWidget(L_Object);
    find->addWidget(E_Object);
    find->addWidget(CB_Type);
    column->addLayout(find);

    Model = new Objects_Model(this, bus.Context);
    View_Objects = new QTableView(this);
    Style_View(View_Objects, "View_Objects");
    View_Objects->setModel(Model);
    View_Objects->setWordWrap(false);
    for (int c = 0; c < Objects_Model::Column_Count - 1; ++c)
        View_Objects->setColumnWidth(c, Column_Widths[c]);
    column->addWidget(View_Objects, 1);

    auto* buttons = new QHBoxLayout;
    Btn_Read = Layout_Button(this, "Btn_Read", 80);
    Btn_Read_All = Layout_Button(this, "Btn_Read_All", 80);
    E_Value = new QLineEdit(this);
    E_Value->setObjectName("E_Value");
    E_Value->setMinimumWidth(80);
    Btn_Write = Layout_Button(this, "Btn_Write", 80);
    CB_Poll = new QCheckBox(this);
    CB_Poll->setObjectName("CB_Poll");
    SE_Poll = new QSpinBox(this);
    SE_Poll->setObjectName("SE_Poll");
    // The range has to be set before the value, because a spin box starts with a maximum of 99 and
    // would cut 1000 down to that.
    SE_Poll->setRange(100, 600000);
    SE_Poll->setSingleStep(100);
    // A stored text that is no number gives 1000 ms, and a number outside the range is moved to
    // its nearest end, 50 to 100. The valueChanged handler is connected further down, so this does
    // not write the setting back.
    SE_Poll->setValue(Parse_Int32(bus.Context.State.Live_Poll_Ms).value_or(1000));
    Btn_Plot = Layout_Button(this, "Btn_Plot_Object", 80);
    buttons->addWidget(Btn_Read);
    buttons->addWidget(Btn_Read_All);
    buttons->addWidget(E_Value, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{Btn_Write, CB_Poll, SE_Poll, Btn_Plot})
        buttons->addWidget(w);
    column->addLayout(buttons);

    auto* frame = new QHBoxLayout;
    L_Frame = new QLabel(this);
    Style_Label(L_Frame, "L_Frame", 0, 0, false);
    CB_PDO = new QComboBox(this);
    CB_PDO->setObjectName("CB_PDO");
    // The width follows the minimum length below and not the longest item, so a long PDO mnemonic
    // does not widen the pane.
    CB_PDO->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CB_PDO->setMinimumContentsLength(12);
    E_Frame = new QLineEdit(this);
    E_Frame->setObjectName("E_Frame");
    Btn_Send = Layout_Button(this, "Btn_Send", 80);
    frame->addWidget(L_Frame);
    frame->addWidget(CB_PDO);
    frame->addWidget(E_Frame, 1);
    frame->addWidget(Btn_Send);
    column->addLayout(frame);

    Timer_Poll = new QTimer(this);
    connect(Timer_Poll, &QTimer::timeout, this, &Live_Objects_Pane::Poll);
    // This also runs when Go_To_Object clears the field from code, and has rebuilt the rows by the
    // time clear() returns.
    connect(E_Find, &QLineEdit::textChanged, this, [this](const QString& text) {
        Model->Set_Find(S(text));
        Refresh();
    });
    connect(E_Object, &QLineEdit::editingFinished, this, &Live_Objects_Pane::Go_To_Object);
    connect(Btn_Read, &QPushButton::clicked, this, &Live_Objects_Pane::Read_Selected);
    connect(Btn_Read_All, &QPushButton::clicked, this, &Live_Objects_Pane::Read_All);
    connect(Btn_Write, &QPushButton::clicked, this, &Live_Objects_Pane::Write_Selected);
    connect(E_Value, &QLineEdit::returnPressed, this, &Live_Objects_Pane::Write_Selected);
    // The view gets its selection model from setModel, so this has to come after it; another
    // setModel would bring a new selection model without this connection.
    connect(View_Objects->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Live_Objects_Pane::Refresh);
    connect(CB_Poll, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            Timer_Poll->start(SE_Poll->value());
        else
            Timer_Poll->stop();
    });
    // Stores the period for the next time. A running timer is started again with the new period,
    // while a stopped one stays stopped.
    connect(SE_Poll, qOverload<int>(&QSpinBox::valueChanged), this, [this](int ms) {
        bus_.Context.State.Live_Poll_Ms = std::to_string(ms);
        if (Timer_Poll->isActive()) Timer_Poll->start(ms);
    });
    connect(Btn_Plot, &QPushButton::clicked, this, [this] {
        // Plot_Object is set from outside and may be empty.
        if (bus_.Monitor == nullptr || !Plot_Object) return;
        for (size_t row : Selected()) {
            const monitor::Od_Entry& entry = bus_.Monitor->Objects().Rows()[row].Entry;
            Plot_Object(bus_.Node, entry.Index, entry.Sub_Index, Model->Name(row));
        }
    });
    // The activated signal comes from the user's choice alone, so filling the list in Reload
    // leaves the frame field as it is.
    connect(CB_PDO, qOverload<int>(&QComboBox::activated), this, &Live_Objects_Pane::Put_PDO);
    connect(E_Frame, &QLineEdit::returnPressed, this, &Live_Objects_Pane::Send_Frame);
    connect(Btn_Send, &QPushButton::clicked, this, &Live_Objects_Pane::Send_Frame);
}

void Live_Objects_Pane::Set_Lang() {
    const auto& m = bus_.Context.Catalogue;
    Model->Set_Headers(Parts(m, Live_Text::Object_Columns));
    L_Find->setText(Q(Part(m, Live_Text::Find_Object, 0)));
    E_Find->setToolTip(Q(Part(m, Live_Text::Find_Object, 1)));
    L_Object->setText(Q(Part(m, Live_Text::Typed_Object, 0)));
    E_Object->setToolTip(Q(Part(m, Live_Text::Typed_Object, 1)));
    CB_Type->setToolTip(Q(Part(m, Live_Text::Typed_Object, 1)));
    Set_Button_Text(Btn_Read, m[Live_Msg::Read], m[Live_Msg::Read_Hint]);
    Set_Button_Text(Btn_Read_All, m[Live_Msg::Read_All], m[Live_Msg::Read_All_Hint]);
    Set_Button_Text(Btn_Write, m[Live_Msg::Write], m[Live_Msg::Write_Hint]);
    E_Value->setToolTip(Q(m[Live_Msg::Write_Hint]));
    Set_Button_Text(CB_Poll, m[Live_Msg::Poll], m[Live_Msg::Poll_Hint]);
    SE_Poll->setToolTip(Q(m[Live_Msg::Poll_Hint]));
    Set_Button_Parts(Btn_Plot, m, Live_Text::Plot_Object);
    L_Frame->setText(Q(Part(m, Live_Text::Send_Frame, 0)));
    Set_Button_Text(Btn_Send, Part(m, Live_Text::Send_Frame, 1), Part(m, Live_Text::Send_Frame, 2));
    E_Frame->setToolTip(Q(Part(m, Live_Text::Send_Frame, 2)));
    CB_PDO->setToolTip(Q(Part(m, Live_Text::Send_Frame, 3)));
    // Failed and Reading are catalogue texts made in the cells, so the values are shown again.
    Refresh();
}

void Live_Objects_Pane::Reload(const std::vector<Live_Receive_PDO>& receive_pdos) {
    receive_pdos_ = receive_pdos;
    // Before the Refresh below, which uses the model's rows together with the bus's monitor; both
    // have to speak of the same object table.
    Model->Set_Monitor(bus_.Monitor);
    CB_PDO->clear();
    // An empty first item means no PDO, so item n stands for receive_pdos_[n - 1]. The label
    // counts from 1: Row 0 is shown as "RPDO 1".
    CB_PDO->addItem(QString());
    for (const Live_Receive_PDO& pdo : receive_pdos_)
        CB_PDO->addItem(Q("RPDO " + std::to_string(pdo.Row + 1) +
                          (pdo.Mnemonic.empty() ? "" : " " + pdo.Mnemonic) + " (" +
                          Hex(pdo.COB_ID, 3) + ")"));
    Refresh();
}

// Reads and writes go by SDO through the link, and not while the scan asks
// the nodes on SDO channels of its own.
bool Live_Objects_Pane::Can_Ask() const {
    return bus_.Link != nullptr && bus_.Connected && bus_.Monitor != nullptr && !bus_.Scanning();
}

void Live_Objects_Pane::Refresh() {
    Model->Refresh_Values();
    const bool ask = Can_Ask();
    Btn_Read->setEnabled(ask);
    Btn_Read_All->setEnabled(ask);
    const std::vector<size_t> selected = Selected();
    // `ask` is tested first because it implies a monitor, and the size before front(), which needs
    // a selected row.
    Btn_Write->setEnabled(ask && selected.size() == 1 &&
                          bus_.Monitor->Objects().Rows()[selected.front()].Entry.Writable());
    Btn_Plot->setEnabled(bus_.Monitor != nullptr && !selected.empty());
    // Sending a frame needs only the connection, not Can_Ask, so it stays possible during a scan.
    Btn_Send->setEnabled(bus_.Link != nullptr && bus_.Connected);
}

std::vector<size_t> Live_Objects_Pane::Selected() const {
    std::vector<size_t> rows;
    if (bus_.Monitor == nullptr) return rows;
    for (const QModelIndex& index : View_Objects->selectionModel()->selectedRows())
        rows.push_back(Model->Object_Row(index.row()));
    // Object table order, whatever order the rows were selected in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// An object typed by hand: its row of the dictionary, or one of its own
// with the type chosen, selected.
void Live_Objects_Pane::Go_To_Object() {
    // The editingFinished signal also comes when the field loses focus, so an empty field is
    // passed over without a message.
    if (bus_.Monitor == nullptr || E_Object->text().trimmed().isEmpty()) return;
    const std::string text = S(E_Object->text().trimmed());
    const auto numbers = Object_Numbers(text);
    if (!numbers)
        return bus_.Context.Boxes.Error(
            Fill_In(bus_.Context.Msg(Live_Text::Not_An_Object), {text}));
    const size_t row = bus_.Monitor->Objects().Row_For(
        numbers->first, numbers->second, static_cast<uint16_t>(CB_Type->currentData().toUInt()));
    // Row_For may have added a row, which the model does not know of until its rows are collected
    // again.
    Model->Refresh_Rows();
    int shown = Model->Row_Of(row);
    if (shown < 0) { // left out by the find text: shown whatever it says
        // Clearing runs the textChanged handler at once, which empties the find text and collects
        // all rows, so the second Row_Of finds the object.
        E_Find->clear();
        shown = Model->Row_Of(row);
    }
    View_Objects->selectRow(shown);
    View_Objects->scrollTo(Model->index(shown, 0));
    Refresh();
}

void Live_Objects_Pane::Read_Selected() {
    if (!Can_Ask()) return;
    const std::vector<size_t> selected = Selected();
    if (selected.empty()) return bus_.Context.Error(Live_Msg::Choose_Object);
    // Queueing does not wait for an answer; the Refresh below can show no more than that the reads
    // are under way.
    for (size_t row : selected)
        bus_.Link->Queue(bus_.Monitor->Objects().Read_Job(row));
    Refresh();
}

// Every readable object the table shows.
void Live_Objects_Pane::Read_All() {
    if (!Can_Ask()) return;
    monitor::Object_Table& objects = bus_.Monitor->Objects();
    // Goes through the shown rows, so the find text also limits what is read and polled. An object
    // still waiting for its answer is passed over and not queued twice.
    for (int r = 0; r < Model->rowCount(); ++r) {
        const size_t row = Model->Object_Row(r);
        if (objects.Rows()[row].Entry.Readable() && !objects.State(row).Pending)
            bus_.Link->Queue(objects.Read_Job(row));
    }
    Refresh();
}

// Polls only once the last round is answered, so that a slow node never
// collects a queue of reads.
void Live_Objects_Pane::Poll() {
    // The timer keeps running when asking is not possible, so polling goes on by itself once a
    // scan is over or the connection is back.
    if (!Can_Ask()) return;
    for (int r = 0; r < Model->rowCount(); ++r) {
        // One waiting object holds back the whole round. At a period of 100 ms with answers that
        // take 350 ms, a round begun at 100 ms is answered at 450; the ticks at 200, 300 and 400
        // do nothing, and the next round begins at 500.
        if (bus_.Monitor->Objects().State(Model->Object_Row(r)).Pending) return;
    }
    Read_All();
}

void Live_Objects_Pane::Write_Selected() {
    if (!Can_Ask()) return;
    const std::vector<size_t> selected = Selected();
    monitor::Object_Table& objects = bus_.Monitor->Objects();
    // Checked here as well as in Refresh, because Return in the value field gets here without the
    // button.
    if (selected.size() != 1 || !objects.Rows()[selected.front()].Entry.Writable())
        return bus_.Context.Error(Live_Msg::Choose_Object);
    const std::string text = S(E_Value->text().trimmed());
    std::string why;
    // Without a job the text could not be taken for this object; the message shows it with the
    // object's name and the reason given in `why`. Nothing is queued then, and the field keeps the
    // text for correction.
    const auto job = objects.Write_Job(selected.front(), text, &why);
    if (!job)
        return bus_.Context.Boxes.Error(Fill_In(bus_.Context.Msg(Live_Text::Not_Written),
                                                {text, Model->Name(selected.front()), why}));
    bus_.Link->Queue(*job);
    Refresh();
}

// A receive PDO into the frame field, with as many bytes as it maps.
void Live_Objects_Pane::Put_PDO(int item) {
    // Item 0 is the empty one and leaves the frame field alone.
    if (item < 1 || item > static_cast<int>(receive_pdos_.size())) return;
    const Live_Receive_PDO& pdo = receive_pdos_[static_cast<size_t>(item - 1)];
    monitor::Can_Frame frame;
    frame.Id = pdo.COB_ID;
    // The mapped size becomes the frame's length, so the text already has the right number of
    // bytes to be overwritten.
    frame.Length = pdo.Dimension;
    E_Frame->setText(Q(monitor::Cansend_Text(frame)));
    // With the focus in the field the bytes can be edited right away and sent with Return.
    E_Frame->setFocus();
}

void Live_Objects_Pane::Send_Frame() {
    // Return in the field gets here even while the button is disabled.
    if (bus_.Link == nullptr || !bus_.Connected) return;
    const std::string text = S(E_Frame->text().trimmed());
    const auto frame = monitor::Parse_Cansend_Frame(text);
    if (!frame)
        return bus_.Context.Boxes.Error(Fill_In(bus_.Context.Msg(Live_Text::Not_A_Frame), {text}));
    // The socketcand protocol's raw mode has no remote frames: the server
    // would take one for a lost connection.
    if (frame->Remote && bus_.Kind == "socketcand")
        return bus_.Context.Boxes.Error(
            Fill_In(bus_.Context.Msg(Live_Text::No_Remote), {bus_.Context.State.Live_Bus}));
    // Goes out by Send and not through the queue that the object reads and writes use.
    bus_.Link->Send(*frame);
}

} // namespace lumarsel
