/*
 * Shows a CANopen node live: the user picks a bus address, a link is opened on it, and timers on
 * the window's thread collect what the link saw. Each turn feeds the events in order to the
 * session and the monitor, sends what the monitor answers, and then redraws the window once. The
 * panes share one bus_ object, whose raw pointers to the link and the monitor must follow every
 * replacement of their owners here. Load must run before Connect, since it makes the session and
 * monitor together, and it drops any link first. Closing the dialog also drops the link and keeps
 * the splitter layout in the settings.
 */
#include "ULive.h"

#include "UNetwork.h"
#include "UObjects.h"
#include "UPlot.h"
#include "UTrace.h"
#include "analysis/UArray_Grid.h"
#include "canbus/Transport.h"
#include "live/LiveInterfaces.h"
#ifdef LUMARSEL_QT_CAN_BUS
#include "canbus/QtCanBus.h"

#include <QCoreApplication>
#include <QLibrary>
#endif
#include "common/Errors.h"
#include "common/IntegerText.h"
#include "configuration/Configuration.h"
#include "shell/Settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace lumarsel {

namespace {

constexpr int Title_Height = 69;
constexpr int Button_Panel_Height = 40;
// The size the window opens with where the screen has room for it.
constexpr int Preferred_Width = 1240, Preferred_Height = 800;
// Room left on the screen for the window's frame and title bar, which the
// window system adds around it.
constexpr int Frame_Allowance = 48;
// The turn's period, and also the limit in Turn below which a deadline gets a timer shot of its
// own.
constexpr int Events_Ms = 100;
// Must equal the number of header labels in Set_Lang and of cells filled in Refresh_PDOs.
constexpr int PDO_Column_Count = 6;
// The bit rates of CiA 301 an adapter is offered, in kbit/s.
constexpr uint32_t Bit_Rates_kbit[] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};

QTabWidget* Make_Tabs(QWidget* parent, const char* name) {
    auto* tabs = new QTabWidget(parent);
    tabs->setObjectName(name);
    tabs->setDocumentMode(true);
    return tabs;
}

std::string Rate_Text(uint32_t bits) {
    // 125000 gives "125"; a rate that is no whole number of kbit/s keeps decimals, so 83333 gives
    // "83.333000".
    return bits % 1000 == 0 ? std::to_string(bits / 1000) : std::to_string(bits / 1000.0);
}

#ifdef LUMARSEL_QT_CAN_BUS
// A function of the module of the Qt SerialBus transports (in lib/lumarsel/modules
// below the program's parent folder); nullptr without the module, when the
// built-in transports serve alone.
QFunctionPointer Qt_Can_Bus_Module(const char* entry) {
    QLibrary module(QCoreApplication::applicationDirPath() +
                    "/../lib/lumarsel/modules/lumarsel-qt-can-bus.so");
    // resolve loads the library when needed and gives nullptr when that fails. Destroying the
    // QLibrary object does not unload it, so the returned pointer stays callable after this
    // function ends.
    return module.resolve(entry);
}

// The plugins that Qt finds now.
void Register_Qt_Can_Bus_Module() {
    const auto kinds = reinterpret_cast<canbus::Qt_Can_Bus_Module_Function>(
        Qt_Can_Bus_Module(canbus::Qt_Can_Bus_Module_Entry));
    if (kinds == nullptr) return;
    // The module fills a container owned here, so the list itself is passed by pointer through the
    // resolved function.
    canbus::Qt_Can_Bus_Openers openers;
    kinds(&openers);
    for (auto& [kind, opener] : openers)
        canbus::Register_Transport(kind, std::move(opener));
}

// The interfaces the plugins see now.
std::vector<canbus::Qt_Can_Bus_Interface> Qt_Can_Bus_Module_Interfaces() {
    std::vector<canbus::Qt_Can_Bus_Interface> interfaces;
    const auto list = reinterpret_cast<canbus::Qt_Can_Bus_Interfaces_Function>(
        Qt_Can_Bus_Module(canbus::Qt_Can_Bus_Interfaces_Entry));
    // Without the module the list stays empty, and the caller adds nothing to the built-in
    // interfaces.
    if (list != nullptr) list(&interfaces);
    return interfaces;
}
#endif

} // namespace

TFLive::TFLive(const AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context), bus_(context) {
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
    // The panes get bus_ by reference; through these two hooks its users can ask the window for a
    // redraw or for the link to be dropped.
    bus_.Changed = [this] { Refresh(); };
    bus_.Leave = [this] { Disconnect(); };

    P_Title = Make_Panel(this, "P_Title", Title_Height);
    title_ = Make_Title_Area(P_Title, context.State.SW_Code);

    // Scrolled where the screen is smaller than what the window holds.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("SB_Content");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(8, 6, 8, 6);
    rows->setSpacing(4);
    rows->addWidget(Make_Connect_Area(content));

    // The panes, sized by the user: the objects beside the network above,
    // the trace beside the plot below.
    Split_Main = new QSplitter(Qt::Vertical, content);
    Split_Main->setObjectName("Split_Main");
    // A pane can be made small but not dragged away to nothing, where the user might not find it
    // again.
    Split_Main->setChildrenCollapsible(false);
    Split_Top = new QSplitter(Qt::Horizontal, Split_Main);
    Split_Top->setObjectName("Split_Top");
    Split_Bottom = new QSplitter(Qt::Horizontal, Split_Main);
    Split_Bottom->setObjectName("Split_Bottom");
    for (QSplitter* split : {Split_Top, Split_Bottom})
        split->setChildrenCollapsible(false);
    Tabs = Make_Tabs(Split_Top, "Tabs");
    Tabs_Network = Make_Tabs(Split_Top, "Tabs_Network");
    Tabs_Trace = Make_Tabs(Split_Bottom, "Tabs_Trace");
    Tabs_Plot = Make_Tabs(Split_Bottom, "Tabs_Plot");
    // Tabs are added without titles; Set_Lang fills them in by index, so the order of these calls
    // and the indexes there must agree.
    Pane_Objects = new Live_Objects_Pane(bus_, Tabs);
    Tabs->addTab(Pane_Objects, QString());
    Tabs->addTab(Make_PDOs_Page(), QString());
    Tabs->addTab(Make_Array_Page(), QString());
    Pane_Network = new Live_Network_Pane(bus_, Tabs_Network);
    Tabs_Network->addTab(Pane_Network, QString());
    Pane_Trace = new Live_Trace_Pane(bus_, Tabs_Trace);
    Tabs_Trace->addTab(Pane_Trace, QString());
    Pane_Plot = new Live_Plot_Pane(bus_, Tabs_Plot);
    Tabs_Plot->addTab(Pane_Plot, QString());
    // The objects pane does not know the plot; the window passes its request on. The hook reads
    // Pane_Plot when called, not when set.
    Pane_Objects->Plot_Object = [this](uint8_t node, uint16_t index, uint8_t sub,
                                       const std::string& label) {
        Pane_Plot->Add_Object(node, index, sub, label);
    };
    // Extra width is shared 3 to 2 between the left and right panes when the window grows.
    Split_Top->setStretchFactor(0, 3);
    Split_Top->setStretchFactor(1, 2);
    Split_Bottom->setStretchFactor(0, 3);
    Split_Bottom->setStretchFactor(1, 2);
    rows->addWidget(Split_Main, 1);
    scroll->setWidget(content);

    P_Button = Make_Panel(this, "P_Button", Button_Panel_Height);
    Btn_Close = Make_Button(P_Button, "Btn_Close", 16, 6);
    // accept ends in done, so this button disconnects and keeps the layout like the other ways of
    // closing the dialog.
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(P_Title);
    layout->addWidget(scroll, 1);
    layout->addWidget(P_Button);
    resize(Preferred_Width, Preferred_Height);
    // Runs after the splitters have their panes, because a restored state is applied to the
    // children present at that time.
    Restore_Layout();

    // Created stopped: Connect starts it and Disconnect stops it, so an idle window does no
    // polling.
    Timer_Events = new QTimer(this);
    Timer_Events->setInterval(Events_Ms);
    connect(Timer_Events, &QTimer::timeout, this, &TFLive::Take_Events);
    // Fires once, between two regular turns, for a monitor deadline that would otherwise be
    // noticed late; Turn arms it.
    Timer_Deadline = new QTimer(this);
    Timer_Deadline->setSingleShot(true);
    connect(Timer_Deadline, &QTimer::timeout, this, &TFLive::Take_Events);
    Find_Interfaces();
    // Comes last, since it writes texts into the widgets and panes made above and ends with a
    // refresh. There is no session yet, so that refresh stops after the connection line.
    Set_Lang();
}

TFLive::~TFLive() {
    // The link first, whose events name the monitor's objects.
    link_.reset();
    // bus_ does not own the link, so its pointer is cleared along with it.
    bus_.Link = nullptr;
}

QWidget* TFLive::Make_Connect_Area(QWidget* content) {
    auto* area = new QWidget(content);
    area->setObjectName("P_Connect");
    auto* rows = new QVBoxLayout(area);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    auto* bus_row = new QHBoxLayout;
    L_Bus = new QLabel(area);
    Style_Label(L_Bus, "L_Bus", 0, 0, true);
    CB_Bus = new QComboBox(area);
    CB_Bus->setObjectName("CB_Bus");
    CB_Bus->setEditable(true);
    // Pressing Enter in the field connects; without this policy it would also add the typed text
    // to the list as an item.
    CB_Bus->setInsertPolicy(QComboBox::NoInsert);
    CB_Bus->setCompleter(nullptr); // an address typed stays as typed
    CB_Bus->setMinimumWidth(260);
    CB_Bus->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    E_Bus = CB_Bus->lineEdit();
    E_Bus->setObjectName("E_Bus");
    Btn_Find = Layout_Button(area, "Btn_Find");
    L_Bit_Rate = new QLabel(area);
    Style_Label(L_Bit_Rate, "L_Bit_Rate", 0, 0, true);
    CB_Bit_Rate = new QComboBox(area);
    CB_Bit_Rate->setObjectName("CB_Bit_Rate");
    Btn_Connect = Layout_Button(area, "Btn_Connect");
    Btn_Disconnect = Layout_Button(area, "Btn_Disconnect");
    bus_row->addWidget(L_Bus);
    bus_row->addWidget(CB_Bus, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{Btn_Find, L_Bit_Rate, CB_Bit_Rate,
                                                      Btn_Connect, Btn_Disconnect})
        bus_row->addWidget(w);
    bus_row->addStretch(1);
    rows->addLayout(bus_row);
    L_Connection = new Wrapping_Label(area);
    Style_Label(L_Connection, "L_Connection", 0, 0, false);
    rows->addWidget(L_Connection);
    auto* node_row = new QHBoxLayout;
    L_Node = new QLabel(area);
    Style_Label(L_Node, "L_Node", 0, 0, true);
    L_State = new Wrapping_Label(area);
    Style_Label(L_State, "L_State", 0, 0, false);
    node_row->addWidget(L_Node);
    node_row->addWidget(L_State, 1);
    rows->addLayout(node_row);

    connect(Btn_Find, &QPushButton::clicked, this, &TFLive::Find_Interfaces);
    connect(Btn_Connect, &QPushButton::clicked, this, &TFLive::Connect);
    connect(Btn_Disconnect, &QPushButton::clicked, this, &TFLive::Disconnect);
    connect(E_Bus, &QLineEdit::returnPressed, this, &TFLive::Connect);
    // An adapter chosen from the list: its address alone in the field.
    connect(CB_Bus, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int item) {
        // The combo box first puts the item's full label, description included, into the field;
        // this replaces it with the address held as item data. A cleared selection gives -1 and
        // leaves the text alone.
        if (item >= 0) E_Bus->setText(CB_Bus->itemData(item).toString());
    });
    return area;
}

QWidget* TFLive::Make_PDOs_Page() {
    auto* page = new QWidget(this);
    auto* column = Page_Column(page);
    Grid_PDOs = new QTableWidget(0, PDO_Column_Count, page);
    Style_View(Grid_PDOs, "Grid_PDOs");
    const int widths[] = {70, 150, 160, 300, 60};
    // The last column gets no width here, so widths has one entry fewer than there are columns.
    for (int c = 0; c < PDO_Column_Count - 1; ++c)
        Grid_PDOs->setColumnWidth(c, widths[c]);
    column->addWidget(Grid_PDOs);
    return page;
}

QWidget* TFLive::Make_Array_Page() {
    auto* page = new QWidget(this);
    auto* column = Page_Column(page);
    // The map keeps its cells' size; a small pane scrolls it.
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName("SB_Array");
    scroll->setFrameShape(QFrame::NoFrame);
    Grid_Array = new QtArray_Grid(scroll);
    // The grid keeps a pointer to the member, so Load can assign a new map into map_ without
    // telling the grid.
    Grid_Array->Map = &map_;
    Grid_Array->Clicked = [this](size_t position) { Select_Position(position); };
    // Looks up session_ at each call, because Load replaces the session while the grid lives on.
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
    CB_Bus->setToolTip(Q(m[Live_Msg::Connect_Hint]));
    Set_Button_Parts(Btn_Find, m, Live_Text::Find);
    L_Bit_Rate->setText(Q(Part(m, Live_Text::Bit_Rate, 0)));
    CB_Bit_Rate->setToolTip(Q(Part(m, Live_Text::Bit_Rate, 1)));
    // The list is rebuilt because its first item is translated text that also names the
    // configuration's rate.
    Fill_Bit_Rates();
    Set_Button_Text(Btn_Connect, m[Live_Msg::Connect], m[Live_Msg::Connect_Hint]);
    Set_Button_Text(Btn_Disconnect, m[Live_Msg::Disconnect], m[Live_Msg::Disconnect_Hint]);
    Tabs->setTabText(0, Q(m[Live_Msg::Objects]));
    Tabs->setTabText(1, Q(m[Live_Msg::PDOs]));
    Tabs->setTabText(2, Q(m[Live_Msg::Data_Array]));
    // value gives an empty string for a place the list does not have, so a catalogue with fewer
    // parts leaves a tab untitled instead of failing.
    const QStringList titles = Parts(m, Live_Text::Pane_Titles);
    Tabs_Trace->setTabText(0, titles.value(0));
    Tabs_Plot->setTabText(0, titles.value(1));
    Tabs_Network->setTabText(0, titles.value(2));
    Grid_PDOs->setHorizontalHeaderLabels(
        {Q(m[Live_Msg::COB_ID]), Q(m[Live_Msg::Direction]), Q(m[Live_Msg::Object_Columns + 2]),
         Q(m[Live_Msg::Bytes]), Q(m[Live_Msg::Frames]), Q(m[Live_Msg::Object_Columns + 6])});
    L_Array_Hint->setText(Q(m[Live_Msg::Array_Hint]));
    // Runs again at each load and language change, so the old entries must go first. The order is
    // the map's sources, then the conflict entry.
    Grid_Array->Legend.clear();
    for (size_t s = 0; s < Map_Source_Count; ++s)
        Grid_Array->Legend.push_back(Q(Source_Text(s, m)));
    Grid_Array->Legend.push_back(Q(m[Map_Msg::Conflict]));
    Btn_Close->setText(Q(m[Live_Msg::Close]));
    Btn_Close->setToolTip(Q(m[Live_Msg::Close_Hint]));
    Pane_Objects->Set_Lang();
    Pane_Network->Set_Lang();
    Pane_Trace->Set_Lang();
    Pane_Plot->Set_Lang();
    Refresh();
}

// The configuration's rate first, then the standard ones; the choice stays.
void TFLive::Fill_Bit_Rates() {
    // Index 0 is the configuration's own rate and -1 means an empty list; both are remembered as
    // 0, which findData below matches to the first item.
    const uint32_t chosen =
        CB_Bit_Rate->currentIndex() > 0 ? CB_Bit_Rate->currentData().toUInt() : 0;
    const QSignalBlocker quiet(CB_Bit_Rate);
    CB_Bit_Rate->clear();
    // The data 0 stands for no explicit rate: Address_Text then appends nothing and the link falls
    // back on its Bit_Rate option.
    CB_Bit_Rate->addItem(Q(Fill_In(context_.Msg(Live_Text::Configured_Rate),
                                   {bit_rate_ != 0 ? Rate_Text(bit_rate_) : std::string("-")})),
                         0u);
    for (uint32_t kbit : Bit_Rates_kbit)
        CB_Bit_Rate->addItem(QString("%1 kbit/s").arg(kbit), kbit * 1000);
    // findData gives -1 for a rate not in the list, and max turns that into the configuration's
    // item.
    CB_Bit_Rate->setCurrentIndex(std::max(0, CB_Bit_Rate->findData(chosen)));
}

void TFLive::Find_Interfaces() {
    // Clearing and refilling the combo box overwrites its edit field, so the typed text is saved
    // here and put back at the end.
    const QString typed = E_Bus->text();
    // Without the blocker, the first added item would become current and its handler would put
    // that address into the field.
    const QSignalBlocker quiet(CB_Bus);
    CB_Bus->clear();
    std::vector<Live_Interface> found = Live_Interfaces(Serial_Root);
#ifdef LUMARSEL_QT_CAN_BUS
    for (const canbus::Qt_Can_Bus_Interface& qt : Qt_Can_Bus_Module_Interfaces())
        found.push_back({qt.Address, qt.Description});
#endif
    for (const Live_Interface& interface : found) {
        // The label shows address and description; the data holds the address alone, which is what
        // the selection handler copies.
        CB_Bus->addItem(Q(interface.Address + (interface.Description.empty()
                                                   ? std::string()
                                                   : "  (" + interface.Description + ")")),
                        Q(interface.Address));
    }
    // Leaves no item selected, so that choosing even the first one counts as a change and fills
    // the field.
    CB_Bus->setCurrentIndex(-1);
    E_Bus->setText(typed);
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
    // On a read error the message has been shown and the earlier session, link and folder are
    // still in place.
    if (!Load_Configuration(context_.State.Files)) return;
    shown_folder_ = context_.State.Files.Folder;
    shown_name_ = context_.State.Conf_Name;
    // Load has set the texts already, but with the earlier name; the caption needs this second
    // pass.
    Set_Lang();
    // A visible window keeps the size its user gave it, even when another configuration is loaded
    // into it.
    if (!isVisible()) Fit_To_Screen();
    show();
    raise();
    activateWindow();
}

bool TFLive::Load_Configuration(const ConfigurationFiles& files) {
    Configuration_Maps maps;
    int32_t node = 1;
    uint32_t bit_rate = 0;
    // Everything that can fail on reading happens before Load, so an error leaves the running
    // session as it was.
    try {
        Configuration configuration = Read_Configuration(
            files, {Configuration_Part::SDO_Server, Configuration_Part::SDO_Client,
                    Configuration_Part::PDO, Configuration_Part::ParGen});
        // A reference into configuration: node and bit rate must be taken from it before the move
        // below.
        const ParGen_File& pargen = configuration.Parameters();
        node = pargen.Compiled(ParGenKey::CANopen_IDDev);
        // The rate the converter's images give it, for an adapter whose
        // address names none.
        bit_rate = Baud_Rate_Bits(pargen.Compiled(ParGenKey::CANopen_BAUDRATE));
        maps = Configuration_Maps(std::move(configuration));
    } catch (const Error& e) {
        context_.Boxes.Error(e.what());
        return false;
    }
    // A node number that Valid_Node_Id refuses becomes 1, so the narrowing cast gets a usable
    // value.
    const auto id =
        static_cast<uint8_t>(canopen::Valid_Node_Id(static_cast<uint32_t>(node)) ? node : 1);
    // Every object of the EDS the configuration makes; one no EDS describes
    // has the communication objects alone, and the window says why.
    std::string problem;
    monitor::Dictionary objects;
    // A failure here is not fatal, unlike the one above: the window opens with fewer objects and
    // the reason goes into the connection line.
    try {
        objects = monitor::Configuration_Dictionary(files, id);
    } catch (const Error& e) {
        problem = e.what();
        objects = monitor::Communication_Dictionary(id);
    }
    Load(maps, id, bit_rate, &objects);
    // Set after Load, which clears it; the refresh that follows brings it onto the screen.
    eds_problem_ = problem;
    Refresh();
    return true;
}

// As large as it is meant to be where the screen has room, else the room
// there is; showing centres it (Apply_Window_Look).
void TFLive::Fit_To_Screen() {
    // The parent's screen is asked first, since a window not yet shown may not be on the screen
    // where it will appear.
    QScreen* at = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    if (at == nullptr) return;
    const QRect room = at->availableGeometry();
    // With 1366 by 768 available, the width stays 1240 because 1318 would fit, and the height
    // becomes 768 - 48 = 720.
    resize(std::min(Preferred_Width, room.width() - Frame_Allowance),
           std::min(Preferred_Height, room.height() - Frame_Allowance));
    // The panes' first shares, until the user gives them others.
    if (context_.State.Live_Layout.empty()) {
        const int width = Split_Main->width() > 0 ? Split_Main->width() : this->width();
        // At a width of 1240 the top panes get 744 and 496, and the bottom ones below get 682 and
        // 558.
        Split_Top->setSizes({width * 3 / 5, width * 2 / 5});
        Split_Bottom->setSizes({width * 11 / 20, width * 9 / 20});
    }
}

void TFLive::Load(const Configuration_Maps& maps, uint8_t node, uint32_t bit_rate,
                  const monitor::Dictionary* objects) {
    // Comes first: the link serves the old node, and its remaining events must not reach the new
    // session. It also stops a scan on the old monitor before that is replaced.
    Disconnect();
    bit_rate_ = bit_rate;
    eds_problem_.clear();
    session_ = std::make_unique<Live_Session>(maps, node);
    monitor::Monitor_Options options;
    // Joining a running network, the monitor learns each node's heartbeat
    // period from its heartbeats, without asking.
    options.Network.Period_From_Heartbeats = true;
    // The assignment destroys the earlier monitor, so the pointer in bus_ is stale until it is set
    // just below; no pane may be reloaded in between.
    monitor_ = std::make_unique<monitor::Monitor>(
        maps, node, objects != nullptr ? *objects : monitor::Communication_Dictionary(node),
        options);
    bus_.Monitor = monitor_.get();
    bus_.Node = node;
    map_ = Build_Data_Array_Map(maps);
    // The selected position belonged to the earlier map, so both the window's copy and the grid's
    // are dropped.
    position_.reset();
    Grid_Array->Selected.reset();
    // The address kept, its bit rate in the list where it is one of them.
    std::string address = context_.State.Live_Bus;
    uint32_t rate = 0;
    if (const size_t at = address.rfind('@'); at != std::string::npos) {
        const auto parsed = canbus::Parse_Transport_Address(address);
        // An address ending in @250000 loses that part and the list shows 250 kbit/s. 250500 also
        // divides to 250, so the remainder test is needed to reject it; such a rate stays in the
        // text.
        if (parsed && parsed->Bit_Rate != 0 &&
            std::find(std::begin(Bit_Rates_kbit), std::end(Bit_Rates_kbit),
                      parsed->Bit_Rate / 1000) != std::end(Bit_Rates_kbit) &&
            parsed->Bit_Rate % 1000 == 0) {
            rate = parsed->Bit_Rate;
            address.resize(at);
        }
    }
    Fill_Bit_Rates();
    // Fill_Bit_Rates keeps the earlier choice; this replaces it with the rate from the stored
    // address, or with the configuration's item when rate is 0.
    CB_Bit_Rate->setCurrentIndex(std::max(0, CB_Bit_Rate->findData(rate)));
    Set_Edit_Text(E_Bus, address);
    Grid_PDOs->setRowCount(0);
    // The panes are reloaded after bus_ points to the new monitor and node, which they reach
    // through it.
    Pane_Objects->Reload(Receive_PDOs(maps));
    Pane_Trace->Reload();
    Pane_Plot->Reload();
    Set_Lang();
}

// The address as typed, with the bit rate chosen where it names none.
std::string TFLive::Address_Text() const {
    std::string text = S(E_Bus->text().trimmed());
    const uint32_t rate = CB_Bit_Rate->currentData().toUInt();
    // A rate typed after @ wins over the list. With 500 kbit/s chosen, an address without one gets
    // @500000 appended.
    if (rate != 0 && text.find('@') == std::string::npos) text += "@" + std::to_string(rate);
    return text;
}

void TFLive::Connect() {
    if (!session_) return;
    const std::string text = Address_Text();
    // Parsed before the old link is dropped, so a mistyped address leaves a running connection
    // alone.
    const auto address = canbus::Parse_Transport_Address(text);
    if (!address) {
        context_.Boxes.Error(
            Fill_In(context_.Msg(Live_Msg::Bad_Address), {S(E_Bus->text().trimmed())}));
        return;
    }
    Disconnect();
    // Stored with its rate, before it is known whether the bus answers; Load splits the rate off
    // again for the list.
    context_.State.Live_Bus = text;
    try {
        Save_Setting(context_.State);
    } catch (const Error&) {
        // The address still works for this run; the settings file says why
        // it cannot be written when the main window saves it.
    }
    // Set after Disconnect, which clears it. It holds the text as typed, without the rate from the
    // list, for the connection line.
    address_text_ = S(E_Bus->text().trimmed());
    Live_Link_Options options;
    options.Bit_Rate = bit_rate_;
    options.Report_Sent = true; // our own requests in the trace
    // The link's thread starts working at once; its events wait in the link's own queue until the
    // timer takes them.
    link_ = std::make_unique<Live_Link>(*address, session_->Node(), options);
    // The link's clock to the monitor's, once for this connection.
    monitor_->Take_Clock_Offset();
    bus_.Link = link_.get();
    bus_.Kind = address->Kind;
    bus_.Connected = false;
    // A made-up loss with an empty reason wipes the flags of the previous connection.
    // Refresh_Connection then shows the not-connected text until the link reports its first event.
    session_->Apply({Live_Event::Kind::Lost, Live_Clock(), {}, {}, {}, {}});
    Timer_Events->start();
    Refresh();
}

// Also works when nothing is connected, as Load, Connect and done rely on. Events still waiting in
// the link are discarded with it, while the session's values stay on show.
void TFLive::Disconnect() {
    Timer_Events->stop();
    Timer_Deadline->stop();
    // Ends the link's thread before bus_ forgets it. The session may still say it is connected,
    // which is why Refresh_Connection tests link_ as well.
    link_.reset();
    bus_.Link = nullptr;
    bus_.Connected = false;
    if (monitor_) monitor_->Stop_Scan();
    address_text_.clear();
    Refresh();
}

// QDialog comes through here for accept, reject and the window's close button, so the link does
// not outlive a closed window.
void TFLive::done(int result) {
    Disconnect();
    Keep_Layout();
    QDialog::done(result);
}

// Both timers end here. The events are taken in one batch, so an early shot of the deadline timer
// leaves fewer for the next regular turn.
void TFLive::Take_Events() {
    if (!link_ || !session_) return;
    Apply_Events(link_->Take_Events());
}

void TFLive::Apply_Events(const std::vector<Live_Event>& events) {
    // Load makes session and monitor together, so this one test also covers the monitor that Turn
    // uses.
    if (!session_) return;
    // The whole batch is applied before one redraw, so the cost of drawing does not grow with the
    // number of frames.
    Turn(events);
    Refresh();
}

// One turn of the bus: the link's events to the session and the monitor,
// the monitor's clock, and what the monitor must send (a scan's requests).
void TFLive::Turn(const std::vector<Live_Event>& events) {
    for (const Live_Event& event : events) {
        // The session comes first, and the monitor's answer to an event is sent before the next
        // event is looked at.
        session_->Apply(event);
        bus_.Send(monitor_->Apply(event));
    }
    bus_.Connected = session_->Connected();
    // Runs in each turn, even with no events, since a silent node can be noticed by the passing of
    // time alone.
    bus_.Send(monitor_->Tick(monitor::Wall_Now()));
    // A heartbeat due before the next turn is watched for at its moment.
    if (const auto next = monitor_->Next_Deadline()) {
        // The cast cuts off fractions, so 1 is added to wake after the deadline and not just
        // before it: 37.6 ms becomes 37, then 38.
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(*next - monitor::Wall_Now())
                .count() +
            1;
        // A wait of 100 ms or more is left to a regular turn. An overdue deadline gives a negative
        // wait, raised to 0 so that the timer fires at once.
        if (wait < Events_Ms) Timer_Deadline->start(static_cast<int>(std::max<int64_t>(wait, 0)));
    }
}

void TFLive::Select_Position(size_t position) {
    position_ = position;
    // The grid has its own copy of the selection for drawing; the two must be set together.
    Grid_Array->Selected = position;
    Refresh();
}

void TFLive::Refresh() {
    Refresh_Connection();
    // Before the first load there is nothing to show beyond the connection line, and the functions
    // below use the session unchecked.
    if (!session_) return;
    Refresh_PDOs();
    Pane_Objects->Refresh();
    Pane_Network->Refresh();
    Pane_Trace->Update();
    Pane_Plot->Update();
    if (position_) {
        // Seen_At is dereferenced below just where this value exists; Live_Array gives a time
        // exactly for positions that have a value.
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
    // The text when no case below applies, which includes a link that is still trying its first
    // connection and has no reason to report yet.
    std::string connection = m[Live_Msg::Not_Connected];
    // link_ is part of the test because the session keeps its last connected flag after the user
    // disconnects.
    const bool connected = link_ && session_ && session_->Connected();
    if (connected && session_->Listening_Only())
        connection = Fill_In(m[Live_Text::Listening_Only], {address_text_});
    else if (connected)
        connection = Fill_In(m[Live_Msg::Connected], {address_text_});
    else if (link_ && session_ && !session_->Lost_Reason().empty())
        connection = Fill_In(m[Live_Msg::Lost], {address_text_, session_->Lost_Reason()});
    // The adapter's state where its transport tells it.
    if (connected && !session_->Bus_Status().empty() &&
        session_->Bus_Status() != canbus::Bus_State_Name(canbus::Bus_State::Unknown))
        connection = Fill_In(m[Live_Text::Adapter_State], {connection, session_->Bus_Status()});
    if (!eds_problem_.empty()) connection += " " + Fill_In(m[Live_Text::No_EDS], {eds_problem_});
    L_Connection->setText(Q(connection));
    L_Connection->setToolTip(Q(connection));
    // Stays enabled while connected: Connect drops the old link itself, so another address can be
    // opened directly.
    Btn_Connect->setEnabled(session_ != nullptr);
    Btn_Disconnect->setEnabled(link_ != nullptr);
    if (!session_) return;
    L_Node->setText(Q(Fill_In(m[Live_Msg::Node], {std::to_string(session_->Node())})));
    const auto state = session_->Node_State();
    // The age is counted from the last heartbeat to now, so it keeps growing while the node is
    // silent, although the state shown stays the same.
    L_State->setText(Q(state ? Fill_In(m[Live_Msg::State],
                                       {canopen::NMT_State_Name(*state),
                                        Seconds_Text(Live_Clock() - session_->Node_Heard_At())})
                             : m[Live_Msg::State_Unknown]));
}

void TFLive::Refresh_PDOs() {
    const auto& m = context_.Catalogue;
    // One reading of the clock for all rows, so their ages can be compared with each other.
    const double now = Live_Clock();
    const auto& pdos = session_->PDOs();
    // The session appends PDOs in the order first seen and removes none, so a PDO keeps its row
    // between refreshes.
    Grid_PDOs->setRowCount(static_cast<int>(pdos.size()));
    for (size_t p = 0; p < pdos.size(); ++p) {
        const auto& seen = pdos[p];
        const int row = static_cast<int>(p);
        std::string bytes;
        // Lists the data-array position of each mapped byte, not its place in the frame. Bytes a
        // short frame lacked were left out by the decoder.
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

// The splitters' states, kept in the settings as base64 texts.
void TFLive::Keep_Layout() {
    QStringList states;
    for (QSplitter* split : {Split_Main, Split_Top, Split_Bottom})
        states << QString::fromLatin1(split->saveState().toBase64());
    // Base64 has no comma, so the comma can part the three states; Restore_Layout splits on it.
    const std::string layout = S(states.join(','));
    // Closing the window without moving a splitter writes no settings file.
    if (layout == context_.State.Live_Layout) return;
    context_.State.Live_Layout = layout;
    try {
        Save_Setting(context_.State);
    } catch (const Error&) {
        // Kept for this run; the main window's next save says why it is not.
    }
}

void TFLive::Restore_Layout() {
    const QStringList states = Q(context_.State.Live_Layout).split(',');
    // An empty setting splits into one part, not none, and ends here too, leaving the splitters as
    // built.
    if (states.size() != 3) return;
    // The same order as in Keep_Layout; a changed order would give each splitter another one's
    // state.
    QSplitter* const splits[] = {Split_Main, Split_Top, Split_Bottom};
    for (int k = 0; k < 3; ++k)
        splits[k]->restoreState(QByteArray::fromBase64(states[k].toLatin1()));
}

} // namespace lumarsel
