/*
 * Shows the nodes the bus monitor has seen as a table, and sends the node scan and NMT commands
 * from buttons around it. What is shown is read anew from the shared Live_Bus at each Refresh; of
 * the network the pane itself keeps only cell texts and the selection. Set_Lang fills the headers
 * and the command list, so it has to run before an NMT command can be sent. Starting a scan
 * refreshes the pane and then calls the bus's Changed callback, while an NMT command goes straight
 * to the link.
 */
#include "UNetwork.h"

#include "canopen/Canopen.h"
#include "shell/QtLook.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace lumarsel {
namespace {

// The order is shared with Column_Widths and with the header texts of the catalogue; a new column
// has to go into all three at the same place.
enum Network_Column {
    Node,
    State,
    Heard,
    Heartbeat,
    Emergency,
    Device_Type,
    Identity,
    Network_Column_Count
};
// One width for each column but the last: six for seven columns.
constexpr int Column_Widths[] = {44, 140, 64, 100, 260, 90};

// The item number in CB_NMT picks the command here, and its text is message NMT_Start plus that
// number, so this order has to match the catalogue's.
constexpr canopen::NMT_Command NMT_Commands[] = {
    canopen::NMT_Command::Start, canopen::NMT_Command::Stop,
    canopen::NMT_Command::Enter_Pre_Operational, canopen::NMT_Command::Reset_Node,
    canopen::NMT_Command::Reset_Communication};

std::string Emergency_Text(const monitor::Node_Status& node) {
    if (!node.Last_EMCY) return {};
    const canopen::Emergency& emcy = *node.Last_EMCY;
    return Hex(emcy.Code, 4) + " " + monitor::EMCY_Code_Text(emcy.Code) + "; " +
           Hex(emcy.Error_Register, 2) + " (" + monitor::Error_Register_Text(emcy.Error_Register) +
           ")";
}

// What the scan found of a node: vendor, product, revision and serial number.
std::string Identity_Text(const monitor::Scan_Result& found) {
    std::string text;
    // The first two reads are no part of the identity. One that brought no value leaves a "-", so
    // the others keep their places: without a product the text is vendor, "-", revision, serial
    // number.
    for (size_t k = 2; k < monitor::Scan_Reads.size(); ++k) {
        if (!text.empty()) text += ", ";
        text += found.Values[k] ? Hex(*found.Values[k], 8) : "-";
    }
    return text;
}

} // namespace

Live_Network_Pane::Live_Network_Pane(Live_Bus& bus, QWidget* parent) : QWidget(parent), bus_(bus) {
    setObjectName("P_Network");
    auto* column = Page_Column(this);
    auto* scan = new QHBoxLayout;
    Btn_Scan = Layout_Button(this, "Btn_Scan", 80);
    L_Scan = new Wrapping_Label(this);
    Style_Label(L_Scan, "L_Scan", 0, 0, false);
    scan->addWidget(Btn_Scan);
    scan->addWidget(L_Scan, 1);
    column->addLayout(scan);

    Grid_Network = new QTableWidget(0, Network_Column_Count, this);
    Style_View(Grid_Network, "Grid_Network");
    Grid_Network->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int c = 0; c < Network_Column_Count - 1; ++c)
        Grid_Network->setColumnWidth(c, Column_Widths[c]);
    column->addWidget(Grid_Network, 1);

    auto* commands = new QHBoxLayout;
    CB_NMT = new QComboBox(this);
    CB_NMT->setObjectName("CB_NMT");
    Btn_NMT = Layout_Button(this, "Btn_NMT", 80);
    CB_All = new QCheckBox(this);
    CB_All->setObjectName("CB_All_Nodes");
    commands->addWidget(CB_NMT);
    commands->addWidget(Btn_NMT);
    commands->addWidget(CB_All);
    commands->addStretch(1);
    column->addLayout(commands);
    connect(Btn_NMT, &QPushButton::clicked, this, &Live_Network_Pane::Send_NMT);
    connect(Btn_Scan, &QPushButton::clicked, this, &Live_Network_Pane::Start_Scan);
}

void Live_Network_Pane::Set_Lang() {
    const auto& m = bus_.Context.Catalogue;
    Grid_Network->setHorizontalHeaderLabels(Parts(m, Live_Text::Network_Columns));
    Set_Button_Parts(Btn_Scan, m, Live_Text::Scan);
    Set_Button_Parts(CB_All, m, Live_Text::All_Nodes);
    // The list is built again for the new language, so the choice is carried over by number. On
    // the first call the list is empty and currentIndex is -1, which becomes 0, the Start command.
    const int command = std::max(0, CB_NMT->currentIndex());
    CB_NMT->clear();
    for (int n = 0; n < static_cast<int>(std::size(NMT_Commands)); ++n)
        CB_NMT->addItem(Q(m[Live_Msg::NMT_Start + n]));
    CB_NMT->setCurrentIndex(command);
    CB_NMT->setToolTip(Q(m[Live_Msg::NMT_Hint]));
    Set_Button_Parts(Btn_NMT, m, Live_Text::NMT);
    // The lost and scan texts come from the catalogue too, so the cells are written again.
    Refresh();
}

// Reads the node number back from the text of the Node cell, which therefore has to stay a plain
// decimal number.
std::optional<uint8_t> Live_Network_Pane::Selected_Node() const {
    const QList<QTableWidgetItem*> items = Grid_Network->selectedItems();
    if (items.isEmpty() || Grid_Network->item(items.front()->row(), Node) == nullptr)
        return std::nullopt;
    return static_cast<uint8_t>(Grid_Network->item(items.front()->row(), Node)->text().toInt());
}

void Live_Network_Pane::Refresh() {
    const bool connected = bus_.Link != nullptr && bus_.Connected;
    Btn_Scan->setEnabled(connected && !bus_.Scanning());
    Btn_NMT->setEnabled(connected);
    if (bus_.Monitor == nullptr) {
        Grid_Network->setRowCount(0);
        L_Scan->clear();
        return;
    }
    // With a link, or with no frames at all, ages count up to the present. Otherwise they count to
    // the last frame held, so a node heard 2 s before that frame stays at 2 s however long the
    // pane is open.
    const monitor::Micros now =
        bus_.Link != nullptr || bus_.Monitor->Frames().Size() == 0
            ? monitor::Wall_Now()
            : bus_.Monitor->Frames().At(bus_.Monitor->Frames().End() - 1).Time;
    const monitor::Network& network = bus_.Monitor->Nodes();
    const std::vector<const monitor::Node_Status*> seen = network.Seen();
    std::vector<monitor::Scan_Result> found;
    if (const monitor::Node_Scan* scan = bus_.Monitor->Scan()) {
        found = scan->Found();
        L_Scan->setText(Q(Fill_In(bus_.Context.Msg(Live_Text::Scan_State),
                                  {std::to_string(scan->Asked()), std::to_string(scan->Count()),
                                   std::to_string(found.size())})));
    } else {
        L_Scan->clear();
    }
    // Taken before the rows are rewritten, because afterwards the selected row may show another
    // node.
    const std::optional<uint8_t> selected = Selected_Node();
    Grid_Network->setRowCount(static_cast<int>(seen.size()));
    for (size_t r = 0; r < seen.size(); ++r) {
        const monitor::Node_Status& node = *seen[r];
        const int row = static_cast<int>(r);
        const std::string state = node.State ? canopen::NMT_State_Name(*node.State) : "";
        Set_Cell(Grid_Network, row, Node, std::to_string(node.Node), true);
        Set_Cell(Grid_Network, row, State,
                 node.Lost ? Fill_In(bus_.Context.Msg(Live_Text::Lost), {state}) : state, true);
        Set_Cell(Grid_Network, row, Heard,
                 Seconds_Text(
                     static_cast<double>(monitor::Network::Since_Heard(node, now).count()) / 1e6),
                 true);
        // Heartbeat_Period comes first, Heard_Period stands in for it, and with neither the cell
        // is blank.
        const std::optional<uint32_t> period =
            node.Heartbeat_Period ? node.Heartbeat_Period : node.Heard_Period;
        Set_Cell(Grid_Network, row, Heartbeat, period ? std::to_string(*period) : "", true);
        Set_Cell(Grid_Network, row, Emergency, Emergency_Text(node), true);
        Set_Cell(Grid_Network, row, Device_Type, node.Device_Type ? Hex(*node.Device_Type, 8) : "",
                 true);
        std::string identity;
        for (const monitor::Scan_Result& result : found) {
            if (result.Node == node.Node) identity = Identity_Text(result);
        }
        Set_Cell(Grid_Network, row, Identity, identity, true);
        // Selects by node number, so the selection follows a node whose row has moved. With
        // nothing selected the optional equals no number.
        if (selected == node.Node && Grid_Network->currentRow() != row)
            Grid_Network->selectRow(row);
    }
}

void Live_Network_Pane::Start_Scan() {
    if (bus_.Monitor == nullptr || bus_.Link == nullptr) return;
    bus_.Send(bus_.Monitor->Start_Scan({}, monitor::Wall_Now()));
    // The button depends on Scanning(), so it is set again once the scan has begun.
    Refresh();
    if (bus_.Changed) bus_.Changed();
}

void Live_Network_Pane::Send_NMT() {
    if (bus_.Link == nullptr || CB_NMT->currentIndex() < 0) return;
    // Node 0 addresses every node in an NMT command, so no row need be selected when CB_All is
    // checked.
    const std::optional<uint8_t> node = CB_All->isChecked() ? uint8_t(0) : Selected_Node();
    if (!node) return bus_.Context.Error(Live_Text::Choose_Node);
    bus_.Link->Send(
        canopen::NMT_Frame(NMT_Commands[static_cast<size_t>(CB_NMT->currentIndex())], *node));
}

} // namespace lumarsel
