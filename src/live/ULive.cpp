#include "ULive.h"

#include "analysis/UArray_Grid.h"
#include "canbus/Transport.h"
#ifdef LUMARSEL_QT_CAN_BUS
#include "canbus/QtCanBus.h"

#include <QCoreApplication>
#include <QLibrary>
#endif
#include "common/Errors.h"
#include "common/IntegerText.h"
#include "general_parameters/ParGen.h"
#include "shell/Settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace lumarsel {

namespace {

constexpr int Title_Height = 69;
constexpr int Button_Panel_Height = 40;
// The size the window opens with where the screen has room for it.
constexpr int Preferred_Width = 1000, Preferred_Height = 720;
// Room left on the screen for the window's frame and title bar, which the
// window system adds around it.
constexpr int Frame_Allowance = 48;
constexpr int Events_Ms = 100;
constexpr int Object_Column_Count = 7;
constexpr int Value_Column = 5, Age_Column = 6;
constexpr int PDO_Column_Count = 6;
constexpr canopen::NMT_Command NMT_Commands[] = {
    canopen::NMT_Command::Start, canopen::NMT_Command::Stop,
    canopen::NMT_Command::Enter_Pre_Operational, canopen::NMT_Command::Reset_Node,
    canopen::NMT_Command::Reset_Communication};

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Seconds_Text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds < 0 ? 0 : seconds);
    return text;
}

QTableWidget* Make_Table(QWidget* parent, const char* name, int columns) {
    auto* table = new QTableWidget(0, columns, parent);
    table->setObjectName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(21);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setFont(Grid_Font());
    return table;
}

void Set_Cell(QTableWidget* table, int row, int column, const std::string& text) {
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    const QString shown = Q(text);
    if (item->text() != shown) item->setText(shown);
}

// A tab page's column, with narrow margins: at a large text size every pixel
// of height counts.
QVBoxLayout* Page_Column(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    return column;
}

// A button at least `width` wide that grows with its caption, so that no
// language's caption is cut.
QPushButton* Layout_Button(QWidget* parent, const char* name, int width = 110) {
    QPushButton* button = Make_Button(parent, name, 0, 0, width);
    button->setMinimumWidth(width);
    button->setFixedHeight(28);
    return button;
}

void Set_Button_Text(QAbstractButton* button, const std::string& caption, const std::string& hint) {
    button->setText(Q(caption));
    button->setToolTip(Q(hint));
}

// A label whose long text breaks into lines at the width it is given rather
// than widening the window. It asks for the height of its lines at its
// present width, not for a height for every width: a scroll area would then
// size the whole window's content by its preferred size, and scroll where
// everything fits at the least.
class Wrapping_Label : public QLabel {
public:
    explicit Wrapping_Label(QWidget* parent) : QLabel(parent) {
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override {
        // Before its first layout it has no width of its own: one line.
        const int lines_height =
            width() < Laid_Out_Width ? fontMetrics().height() : QLabel::heightForWidth(width());
        return {Laid_Out_Width, lines_height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (event->oldSize().width() != width()) updateGeometry();
    }

private:
    static constexpr int Laid_Out_Width = 60;
};

#ifdef LUMARSEL_QT_CAN_BUS
// The plugins that Qt finds now, from the module of their transports (in
// lib/lumarsel below the program's parent folder); without it the built-in
// transports serve alone.
void Register_Qt_Can_Bus_Module() {
    QLibrary module(QCoreApplication::applicationDirPath() +
                    "/../lib/lumarsel/lumarsel-qt-can-bus.so");
    const auto kinds = reinterpret_cast<canbus::Qt_Can_Bus_Module_Function>(
        module.resolve(canbus::Qt_Can_Bus_Module_Entry));
    if (kinds == nullptr) return;
    canbus::Qt_Can_Bus_Openers openers;
    kinds(&openers);
    for (auto& [kind, opener] : openers)
        canbus::Register_Transport(kind, std::move(opener));
}
#endif

} // namespace

TFLive::TFLive(const AppContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("TFLive");
    // A window of its own beside the others, which stay usable: the tables
    // can be edited while the bus is watched.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);
#ifdef LUMARSEL_QT_CAN_BUS
    // The plugins that Qt finds now: an adapter plugged in later is found
    // by its plugin when the link opens it.
    Register_Qt_Can_Bus_Module();
#endif
    Apply_Window_Look(this);

    P_Title = Make_Panel(this, "P_Title", Title_Height);
    title_ = Make_Title_Area(P_Title, context.State.SW_Code);

    // Scrolled where the screen is smaller than what the window holds.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("SB_Content");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(12, 6, 12, 6);
    rows->setSpacing(4);

    auto* bus_row = new QHBoxLayout;
    L_Bus = new QLabel(content);
    Style_Label(L_Bus, "L_Bus", 0, 0, true);
    E_Bus = new QLineEdit(content);
    E_Bus->setObjectName("E_Bus");
    E_Bus->setFixedWidth(220);
    Btn_Connect = Layout_Button(content, "Btn_Connect");
    Btn_Disconnect = Layout_Button(content, "Btn_Disconnect");
    L_Connection = new Wrapping_Label(content);
    Style_Label(L_Connection, "L_Connection", 0, 0, false);
    for (QWidget* w : std::initializer_list<QWidget*>{L_Bus, E_Bus, Btn_Connect, Btn_Disconnect})
        bus_row->addWidget(w);
    bus_row->addStretch(1);
    rows->addLayout(bus_row);
    rows->addWidget(L_Connection);
    connect(Btn_Connect, &QPushButton::clicked, this, &TFLive::Connect);
    connect(Btn_Disconnect, &QPushButton::clicked, this, &TFLive::Disconnect);
    connect(E_Bus, &QLineEdit::returnPressed, this, &TFLive::Connect);

    auto* node_row = new QHBoxLayout;
    L_Node = new QLabel(content);
    Style_Label(L_Node, "L_Node", 0, 0, true);
    L_State = new Wrapping_Label(content);
    Style_Label(L_State, "L_State", 0, 0, false);
    node_row->addWidget(L_Node);
    node_row->addWidget(L_State, 1);
    rows->addLayout(node_row);
    auto* nmt_row = new QHBoxLayout;
    const char* const nmt_names[] = {"Btn_NMT_Start", "Btn_NMT_Stop", "Btn_NMT_Pre_Operational",
                                     "Btn_NMT_Reset_Node", "Btn_NMT_Reset_Communication"};
    for (size_t n = 0; n < Btn_NMT.size(); ++n) {
        Btn_NMT[n] = Layout_Button(content, nmt_names[n]);
        nmt_row->addWidget(Btn_NMT[n]);
        connect(Btn_NMT[n], &QPushButton::clicked, this, [this, n] { Send_NMT(n); });
    }
    nmt_row->addStretch(1);
    rows->addLayout(nmt_row);

    Tabs = new QTabWidget(content);
    Tabs->setObjectName("Tabs");
    Tabs->addTab(Make_Objects_Page(), QString());
    Tabs->addTab(Make_PDOs_Page(), QString());
    Tabs->addTab(Make_Array_Page(), QString());
    rows->addWidget(Tabs, 1);
    scroll->setWidget(content);

    P_Button = Make_Panel(this, "P_Button", Button_Panel_Height);
    Btn_Close = Make_Button(P_Button, "Btn_Close", 16, 6);
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(P_Title);
    layout->addWidget(scroll, 1);
    layout->addWidget(P_Button);
    resize(Preferred_Width, Preferred_Height);

    Timer_Events = new QTimer(this);
    Timer_Events->setInterval(Events_Ms);
    connect(Timer_Events, &QTimer::timeout, this, &TFLive::Take_Events);
    Timer_Poll = new QTimer(this);
    connect(Timer_Poll, &QTimer::timeout, this, &TFLive::Poll);
    Set_Lang();
}

TFLive::~TFLive() = default;

QWidget* TFLive::Make_Objects_Page() {
    auto* page = new QWidget(this);
    auto* column = Page_Column(page);
    Grid_Objects = Make_Table(page, "Grid_Objects", Object_Column_Count);
    const int widths[] = {70, 75, 260, 50, 60, 170};
    for (int c = 0; c < Object_Column_Count - 1; ++c)
        Grid_Objects->setColumnWidth(c, widths[c]);
    column->addWidget(Grid_Objects, 1);
    auto* buttons = new QHBoxLayout;
    Btn_Read = Layout_Button(page, "Btn_Read");
    Btn_Read_All = Layout_Button(page, "Btn_Read_All");
    E_Value = new QLineEdit(page);
    E_Value->setObjectName("E_Value");
    E_Value->setFixedWidth(120);
    Btn_Write = Layout_Button(page, "Btn_Write");
    CB_Poll = new QCheckBox(page);
    CB_Poll->setObjectName("CB_Poll");
    SE_Poll = new QSpinBox(page);
    SE_Poll->setObjectName("SE_Poll");
    SE_Poll->setRange(100, 600000);
    SE_Poll->setSingleStep(100);
    SE_Poll->setValue(Parse_Int32(context_.State.Live_Poll_Ms).value_or(1000));
    for (QWidget* w : std::initializer_list<QWidget*>{Btn_Read, Btn_Read_All, E_Value, Btn_Write,
                                                      CB_Poll, SE_Poll})
        buttons->addWidget(w);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(Btn_Read, &QPushButton::clicked, this, &TFLive::Read_Selected);
    connect(Btn_Read_All, &QPushButton::clicked, this, &TFLive::Read_All);
    connect(Btn_Write, &QPushButton::clicked, this, &TFLive::Write_Selected);
    connect(Grid_Objects, &QTableWidget::itemSelectionChanged, this, &TFLive::Refresh_Connection);
    connect(E_Value, &QLineEdit::returnPressed, this, &TFLive::Write_Selected);
    connect(CB_Poll, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            Timer_Poll->start(SE_Poll->value());
        else
            Timer_Poll->stop();
    });
    connect(SE_Poll, qOverload<int>(&QSpinBox::valueChanged), this, [this](int ms) {
        context_.State.Live_Poll_Ms = std::to_string(ms);
        if (Timer_Poll->isActive()) Timer_Poll->start(ms);
    });
    return page;
}

QWidget* TFLive::Make_PDOs_Page() {
    auto* page = new QWidget(this);
    auto* column = Page_Column(page);
    Grid_PDOs = Make_Table(page, "Grid_PDOs", PDO_Column_Count);
    const int widths[] = {70, 170, 200, 330, 60};
    for (int c = 0; c < PDO_Column_Count - 1; ++c)
        Grid_PDOs->setColumnWidth(c, widths[c]);
    column->addWidget(Grid_PDOs);
    return page;
}

QWidget* TFLive::Make_Array_Page() {
    auto* page = new QWidget(this);
    auto* column = Page_Column(page);
    // The map keeps its cells' size; a small window scrolls it.
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName("SB_Array");
    scroll->setFrameShape(QFrame::NoFrame);
    Grid_Array = new QtArray_Grid(scroll);
    Grid_Array->Map = &map_;
    Grid_Array->Clicked = [this](size_t position) { Select_Position(position); };
    Grid_Array->Live_Value = [this](size_t position) -> std::optional<uint8_t> {
        return session_ ? session_->Array().Value(position) : std::nullopt;
    };
    L_Position = new QLabel(page);
    Style_Label(L_Position, "L_Position", 0, 0, true);
    L_Array_Hint = new Wrapping_Label(page);
    Style_Label(L_Array_Hint, "L_Array_Hint", 0, 0, false);
    scroll->setWidget(Grid_Array);
    column->addWidget(scroll, 1);
    column->addWidget(L_Position);
    column->addWidget(L_Array_Hint);
    return page;
}

void TFLive::Set_Lang() {
    const auto& m = context_.Catalogue;
    setWindowTitle(Q(Fill_In(m[Live_Msg::Caption], {shown_name_})));
    Set_Label(title_.L_SW_Desc, m[Live_Msg::Title]);
    L_Bus->setText(Q(m[Live_Msg::Bus]));
    Set_Button_Text(Btn_Connect, m[Live_Msg::Connect], m[Live_Msg::Connect_Hint]);
    E_Bus->setToolTip(Q(m[Live_Msg::Connect_Hint]));
    Set_Button_Text(Btn_Disconnect, m[Live_Msg::Disconnect], m[Live_Msg::Disconnect_Hint]);
    for (size_t n = 0; n < Btn_NMT.size(); ++n)
        Set_Button_Text(Btn_NMT[n], m[Live_Msg::NMT_Start + static_cast<int>(n)],
                        m[Live_Msg::NMT_Hint]);
    Tabs->setTabText(0, Q(m[Live_Msg::Objects]));
    Tabs->setTabText(1, Q(m[Live_Msg::PDOs]));
    Tabs->setTabText(2, Q(m[Live_Msg::Data_Array]));
    QStringList object_headers;
    for (int c = 0; c < Object_Column_Count; ++c)
        object_headers << Q(m[Live_Msg::Object_Columns + c]);
    Grid_Objects->setHorizontalHeaderLabels(object_headers);
    Grid_PDOs->setHorizontalHeaderLabels(
        {Q(m[Live_Msg::COB_ID]), Q(m[Live_Msg::Direction]), Q(m[Live_Msg::Object_Columns + 2]),
         Q(m[Live_Msg::Bytes]), Q(m[Live_Msg::Frames]), Q(m[Live_Msg::Object_Columns + 6])});
    Set_Button_Text(Btn_Read, m[Live_Msg::Read], m[Live_Msg::Read_Hint]);
    Set_Button_Text(Btn_Read_All, m[Live_Msg::Read_All], m[Live_Msg::Read_All_Hint]);
    Set_Button_Text(Btn_Write, m[Live_Msg::Write], m[Live_Msg::Write_Hint]);
    E_Value->setToolTip(Q(m[Live_Msg::Write_Hint]));
    CB_Poll->setText(Q(m[Live_Msg::Poll]));
    CB_Poll->setToolTip(Q(m[Live_Msg::Poll_Hint]));
    L_Array_Hint->setText(Q(m[Live_Msg::Array_Hint]));
    Grid_Array->Legend.clear();
    for (size_t s = 0; s < Map_Source_Count; ++s)
        Grid_Array->Legend.push_back(Q(Source_Text(s, m)));
    Grid_Array->Legend.push_back(Q(m[Map_Msg::Conflict]));
    Btn_Close->setText(Q(m[Live_Msg::Close]));
    Btn_Close->setToolTip(Q(m[Live_Msg::Close_Hint]));
    Refresh();
}

void TFLive::Show_Configuration() {
    // Open already on this configuration: it comes to the front as it is,
    // connection and all.
    if (isVisible() && shown_folder_ == context_.State.Files.Folder) {
        if (isMinimized()) showNormal();
        raise();
        activateWindow();
        return;
    }
    Configuration_Maps maps;
    int32_t node = 1;
    uint32_t bit_rate = 0;
    try {
        maps = Read_Configuration_Maps(context_.State.Files);
        const ParGen_File pargen = Read_ParGen(context_.State.Files.ParGen);
        node = Integer_Or(pargen, ParGenKey::CANopen_IDDev, 1);
        // The rate the converter's images give it, for an adapter whose
        // address names none.
        bit_rate = Baud_Rate_Bits(
            Integer_Or(pargen, ParGenKey::CANopen_BAUDRATE, Compiled_Baud_Rate_Fall_Back));
    } catch (const Error& e) {
        context_.Boxes.Error(e.what());
        return;
    }
    shown_folder_ = context_.State.Files.Folder;
    shown_name_ = context_.State.Conf_Name;
    Load(maps, static_cast<uint8_t>(canopen::Valid_Node_Id(static_cast<uint32_t>(node)) ? node : 1),
         bit_rate);
    if (!isVisible()) Fit_To_Screen();
    show();
    raise();
    activateWindow();
}

// As large as it is meant to be where the screen has room, else the room
// there is; showing centres it (Apply_Window_Look).
void TFLive::Fit_To_Screen() {
    QScreen* at = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    if (at == nullptr) return;
    const QRect room = at->availableGeometry();
    resize(std::min(Preferred_Width, room.width() - Frame_Allowance),
           std::min(Preferred_Height, room.height() - Frame_Allowance));
}

void TFLive::Load(const Configuration_Maps& maps, uint8_t node, uint32_t bit_rate) {
    Disconnect();
    bit_rate_ = bit_rate;
    session_ = std::make_unique<Live_Session>(maps, node);
    map_ = Build_Data_Array_Map(maps);
    position_.reset();
    Grid_Array->Selected.reset();
    Set_Edit_Text(E_Bus, context_.State.Live_Bus);
    Fill_Objects();
    Grid_PDOs->setRowCount(0);
    Set_Lang();
}

void TFLive::Fill_Objects() {
    const auto& objects = session_->Objects();
    Grid_Objects->setRowCount(static_cast<int>(objects.size()));
    for (size_t o = 0; o < objects.size(); ++o) {
        const Live_Object& object = objects[o];
        const int row = static_cast<int>(o);
        Set_Cell(Grid_Objects, row, 0, Hex(object.Index, 4));
        Set_Cell(Grid_Objects, row, 1, std::to_string(object.Sub_Index));
        Set_Cell(Grid_Objects, row, 2, object.Mnemonic);
        Set_Cell(Grid_Objects, row, 3, std::to_string(object.Size));
        Set_Cell(Grid_Objects, row, 4,
                 object.Readable() && object.Writable() ? "rw"
                 : object.Readable()                    ? "ro"
                                                        : "wo");
    }
    Refresh_Objects();
}

void TFLive::Connect() {
    if (!session_) return;
    const std::string text = S(E_Bus->text().trimmed());
    const auto address = canbus::Parse_Transport_Address(text);
    if (!address) {
        context_.Boxes.Error(Fill_In(context_.Msg(Live_Msg::Bad_Address), {text}));
        return;
    }
    Disconnect();
    context_.State.Live_Bus = text;
    try {
        Save_Setting(context_.State);
    } catch (const Error&) {
        // The address still works for this run; the settings file says why
        // it cannot be written when the main window saves it.
    }
    address_text_ = text;
    Live_Link_Options options;
    options.Bit_Rate = bit_rate_;
    link_ = std::make_unique<Live_Link>(*address, session_->Node(), options);
    session_->Apply({Live_Event::Kind::Lost, Live_Clock(), {}, {}, {}, {}});
    Timer_Events->start();
    if (CB_Poll->isChecked()) Timer_Poll->start(SE_Poll->value());
    Refresh();
}

void TFLive::Disconnect() {
    Timer_Events->stop();
    Timer_Poll->stop();
    link_.reset();
    address_text_.clear();
    Refresh();
}

void TFLive::done(int result) {
    Disconnect();
    QDialog::done(result);
}

void TFLive::Take_Events() {
    if (!link_ || !session_) return;
    for (const Live_Event& event : link_->Take_Events())
        session_->Apply(event);
    Refresh();
}

void TFLive::Send_NMT(size_t command) {
    if (link_) link_->Send_NMT(NMT_Commands[command]);
}

std::vector<size_t> TFLive::Selected_Objects() const {
    std::vector<size_t> objects;
    for (const QModelIndex& index : Grid_Objects->selectionModel()->selectedRows())
        objects.push_back(static_cast<size_t>(index.row()));
    std::sort(objects.begin(), objects.end());
    return objects;
}

void TFLive::Read_Selected() {
    if (!link_ || !session_) return;
    const auto selected = Selected_Objects();
    if (selected.empty()) return context_.Error(Live_Msg::Choose_Object);
    for (size_t o : selected) {
        if (session_->Objects()[o].Readable()) link_->Queue(session_->Read_Job(o));
    }
    Refresh_Objects();
}

void TFLive::Read_All() {
    if (!link_ || !session_) return;
    for (size_t o = 0; o < session_->Objects().size(); ++o) {
        if (session_->Objects()[o].Readable() && !session_->States()[o].Pending)
            link_->Queue(session_->Read_Job(o));
    }
    Refresh_Objects();
}

// Polls only once the last round is answered, so that a slow node never
// collects a queue of reads.
void TFLive::Poll() {
    if (!session_ || !session_->Connected()) return;
    for (const auto& state : session_->States()) {
        if (state.Pending) return;
    }
    Read_All();
}

void TFLive::Write_Selected() {
    if (!link_ || !session_) return;
    const auto selected = Selected_Objects();
    if (selected.size() != 1 || !session_->Objects()[selected.front()].Writable())
        return context_.Error(Live_Msg::Choose_Object);
    const size_t object = selected.front();
    const std::string text = S(E_Value->text().trimmed());
    const auto job = session_->Write_Job(object, text);
    if (!job) {
        const uint32_t max = Live_Session::Max_Value(session_->Objects()[object]);
        context_.Boxes.Error(Fill_In(context_.Msg(Live_Msg::Not_A_Value),
                                     {text, std::to_string(max) + " (" + Hex(max, 1) + ")"}));
        return;
    }
    link_->Queue(*job);
    Refresh_Objects();
}

void TFLive::Select_Position(size_t position) {
    position_ = position;
    Grid_Array->Selected = position;
    Refresh();
}

void TFLive::Refresh() {
    Refresh_Connection();
    if (!session_) return;
    Refresh_Objects();
    Refresh_PDOs();
    if (position_) {
        const auto value = session_->Array().Value(*position_);
        const std::string number = std::to_string(*position_);
        L_Position->setText(
            Q(value ? Fill_In(context_.Msg(Live_Msg::Position_Value),
                              {number, Hex(*value, 2),
                               Seconds_Text(Live_Clock() - *session_->Array().Seen_At(*position_))})
                    : Fill_In(context_.Msg(Live_Msg::Position_Unknown), {number})));
    }
    Grid_Array->update();
}

void TFLive::Refresh_Connection() {
    const auto& m = context_.Catalogue;
    std::string connection = m[Live_Msg::Not_Connected];
    if (link_ && session_ && session_->Connected())
        connection = Fill_In(m[Live_Msg::Connected], {address_text_});
    else if (link_ && session_ && !session_->Lost_Reason().empty())
        connection = Fill_In(m[Live_Msg::Lost], {address_text_, session_->Lost_Reason()});
    L_Connection->setText(Q(connection));
    L_Connection->setToolTip(Q(connection));
    Btn_Connect->setEnabled(session_ != nullptr);
    Btn_Disconnect->setEnabled(link_ != nullptr);
    const bool connected = link_ && session_ && session_->Connected();
    for (QPushButton* button : Btn_NMT)
        button->setEnabled(connected);
    for (QPushButton* button : {Btn_Read, Btn_Read_All})
        button->setEnabled(connected);
    // Only an object the write page maps can be written.
    const auto selected = session_ ? Selected_Objects() : std::vector<size_t>{};
    Btn_Write->setEnabled(connected && selected.size() == 1 &&
                          session_->Objects()[selected.front()].Writable());
    if (!session_) return;
    L_Node->setText(Q(Fill_In(m[Live_Msg::Node], {std::to_string(session_->Node())})));
    const auto state = session_->Node_State();
    L_State->setText(Q(state ? Fill_In(m[Live_Msg::State],
                                       {canopen::NMT_State_Name(*state),
                                        Seconds_Text(Live_Clock() - session_->Node_Heard_At())})
                             : m[Live_Msg::State_Unknown]));
}

void TFLive::Refresh_Objects() {
    const double now = Live_Clock();
    const auto& states = session_->States();
    for (size_t o = 0; o < states.size(); ++o) {
        const auto& state = states[o];
        const int row = static_cast<int>(o);
        std::string value;
        if (!state.Failure.empty())
            value = Fill_In(context_.Msg(Live_Msg::Failed), {state.Failure});
        else if (state.Value)
            value = std::to_string(*state.Value) + " (" +
                    Hex(*state.Value, 2 * session_->Objects()[o].Size) + ")";
        if (state.Pending && !state.Value) value = context_.Msg(Live_Msg::Reading);
        Set_Cell(Grid_Objects, row, Value_Column, value);
        Set_Cell(Grid_Objects, row, Age_Column,
                 state.Value || !state.Failure.empty() ? Seconds_Text(now - state.At) : "");
    }
}

void TFLive::Refresh_PDOs() {
    const auto& m = context_.Catalogue;
    const double now = Live_Clock();
    const auto& pdos = session_->PDOs();
    Grid_PDOs->setRowCount(static_cast<int>(pdos.size()));
    for (size_t p = 0; p < pdos.size(); ++p) {
        const auto& seen = pdos[p];
        const int row = static_cast<int>(p);
        std::string bytes;
        for (const Live_PDO_Byte& byte : seen.PDO.Bytes)
            bytes += (bytes.empty() ? "" : ", ") + std::to_string(byte.Position) + " = " +
                     Hex(byte.Value, 2);
        Set_Cell(Grid_PDOs, row, 0, Hex(seen.COB_ID, 3));
        Set_Cell(Grid_PDOs, row, 1,
                 m[seen.PDO.From_Converter ? Live_Msg::From_Converter : Live_Msg::To_Converter]);
        Set_Cell(Grid_PDOs, row, 2, seen.PDO.Mnemonic);
        Set_Cell(Grid_PDOs, row, 3, bytes);
        Set_Cell(Grid_PDOs, row, 4, std::to_string(seen.Count));
        Set_Cell(Grid_PDOs, row, 5, Seconds_Text(now - seen.At));
    }
}

} // namespace lumarsel
