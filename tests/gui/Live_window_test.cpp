// The Live window against the simulated converter on the virtual bus, both
// on 127.0.0.1, joined directly or through an SLCAN adapter played on a
// pseudo-terminal (a COM port under wine) picked from the window's list:
// its objects read and written by name and by hand, the trace filled,
// filtered, paused, saved in three formats and opened again, a position
// plotted as the converter changes it, the nodes of two converters in the
// network with a scan, lost when one ends, and frames sent as typed.

#include "canbus/SerialPort.h"
#include "canbus/Transport.h"
#include "canopen/Canopen.h"
#include "common/Errors.h"
#include "gui/GuiTestSupport.h"
#include "live/ULive.h"
#include "live/UNetwork.h"
#include "live/UObjects.h"
#include "live/UPlot.h"
#include "live/UTrace.h"
#include "localisation/ShippedLanguages.h"
#include "shell/Settings.h"
#include "support/CanBusServer.h"
#include "support/ChildProcess.h"
#include "support/EditorWorkspace.h"
#include "support/HostileBusServer.h"
#include "support/LiveConfiguration.h"
#include "support/NodeControl.h"
#include "support/SlcanAdapter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <memory>
#include <stdexcept>

using namespace lumarsel;
namespace fs = std::filesystem;

namespace {

QString Cell(const QAbstractItemView* view, int row, int column) {
    return view->model()->index(row, column).data().toString();
}

// The rows of a view whose cell in `column` is `text`.
QList<int> Rows_With(const QAbstractItemView* view, int column, const QString& text) {
    QList<int> rows;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (Cell(view, row, column) == text) rows << row;
    return rows;
}

// Every cell of a column, for messages.
QString Column_Text(const QAbstractItemView* view, int column) {
    QStringList cells;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        cells << Cell(view, row, column);
    return cells.join(" | ");
}

// Clicks `button` and, in the file dialog it opens, enters `path` and
// presses Enter.
void Choose_File(QAbstractButton* button, const QString& dialog_name, const fs::path& path) {
    bool seen = false;
    test::With_Modal([&] { QTest::mouseClick(button, Qt::LeftButton); },
                     [&](QDialog* d) {
                         auto* dialog = qobject_cast<QFileDialog*>(d);
                         QVERIFY(dialog != nullptr);
                         QCOMPARE(dialog->objectName(), dialog_name);
                         auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                         QVERIFY(edit != nullptr);
                         edit->setText(QString::fromStdU16String(path.u16string()));
                         QTest::keyClick(edit, Qt::Key_Return);
                         seen = true;
                     });
    QVERIFY(seen);
}

// Types `text` into a field and leaves it, as a user does.
void Type_Into(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->editingFinished();
}

// The virtual bus, and a converter of Write_Live_Configuration on it.
struct Simulated_Converter {
    test::TempDir dir;
    ConfigurationFiles files = Configuration_Files_In(dir.path());
    std::unique_ptr<test::Test_Program> program;
    uint16_t control = 0;

    Simulated_Converter(const std::string& bus, int node) {
        test::Write_Live_Configuration(files, node);
        program = std::make_unique<test::Test_Program>(
            LUMARSEL_DEVSIM, std::vector<std::string>{"--images", Path_Text(files.Bin_Dir), "--can",
                                                      bus, "--control", "0", "--idle-exit", "60"});
        const std::string started = "lumarsel-devsim node " + std::to_string(node) + " started";
        if (!program->Line_Starting(started, std::chrono::seconds(10)))
            throw std::runtime_error("the converter did not start: " + program->Out() +
                                     program->Log());
        const std::string prefix = "lumarsel-devsim control on 127.0.0.1 port ";
        control = uint16_t(std::atoi(program->Line_Starting(prefix)->c_str() + prefix.size()));
    }
};

// The workspace of the window, the virtual bus and the converter of node 5.
struct Simulated_Plant {
    test::Editor_Workspace ws;
    test::CanBusServer bus{LUMARSEL_CANBUS};
    QString Bus() const { return QString("127.0.0.1:%1").arg(bus.Port()); }
    std::unique_ptr<Simulated_Converter> node;
    Simulated_Plant() {
        test::Write_Live_Configuration(ws.state.Files);
        node = std::make_unique<Simulated_Converter>(Bus().toStdString(), 5);
    }
};

// The window of the workspace's configuration.
std::unique_ptr<TFLive> Window_Of(test::Editor_Workspace& ws) {
    auto window = std::make_unique<TFLive>(ws.context, nullptr);
    if (!window->Load_Configuration(ws.state.Files)) throw std::runtime_error("not loaded");
    return window;
}

bool Join(TFLive& window, const QString& address) {
    window.E_Bus->setText(address);
    QTest::mouseClick(window.Btn_Connect, Qt::LeftButton);
    return QTest::qWaitFor([&] { return window.Session()->Connected(); }, 10000);
}

// The objects pane's rows of one name, after finding it.
int Find_Object(TFLive& window, const QString& name) {
    window.Pane_Objects->E_Find->setText(name);
    const QList<int> rows = Rows_With(window.Pane_Objects->View_Objects, 2, name);
    return rows.size() == 1 ? rows.front() : -1;
}

// Connects the window at `address` to the node of Write_Live_Configuration
// and drives it: objects of the table read by name and written, the
// transmit PDO carrying the value, the node stopped and started from the
// network, the window closed.
void Drive_The_Node(TFLive& window, test::Editor_Workspace& ws, const QString& address) {
    Live_Objects_Pane* objects = window.Pane_Objects;
    QTableView* view = objects->View_Objects;
    // Every object of the EDS, the table's by their mnemonics.
    QVERIFY(view->model()->rowCount() > 20);
    QCOMPARE(Find_Object(window, "Lamp level"), 0);
    QCOMPARE(Cell(view, 0, 0), QString("0x2000"));
    QCOMPARE(Cell(view, 0, 4), QString("rw"));

    QVERIFY2(Join(window, address), qPrintable(window.L_Connection->text()));
    QVERIFY(ws.state.Live_Bus.rfind(address.toStdString(), 0) == 0); // and its bit rate
    // The heartbeat tells the state the node took by itself.
    QTRY_VERIFY_WITH_TIMEOUT(window.L_State->text().startsWith("State: operational"), 5000);

    QTest::mouseClick(objects->Btn_Read_All, Qt::LeftButton);
    QTRY_COMPARE(Cell(view, 0, 5), QString("0"));
    QCOMPARE(Cell(view, 0, 6), QString("0x0000"));

    view->selectRow(0);
    QVERIFY(objects->Btn_Write->isEnabled());
    QTest::keyClicks(objects->E_Value, "0x1234");
    QTest::mouseClick(objects->Btn_Write, Qt::LeftButton);
    QTRY_COMPARE(Cell(view, 0, 5), QString("4660"));
    // The transmit PDO that maps positions 10 and 11 carries the value.
    QTRY_VERIFY(window.Grid_PDOs->rowCount() == 1 &&
                window.Grid_PDOs->item(0, 3)->text() == "10 = 0x34, 11 = 0x12");
    QCOMPARE(window.Grid_PDOs->item(0, 0)->text(), QString("0x185"));
    QCOMPARE(window.Session()->Array().Value(11), std::optional<uint8_t>(0x12));

    // A value too large for the object is refused, saying why.
    objects->E_Value->setText("70000");
    QTest::mouseClick(objects->Btn_Write, Qt::LeftButton);
    QVERIFY2(ws.boxes.Last().rfind("\"70000\" cannot be written to Lamp level: ", 0) == 0,
             ws.boxes.Last().c_str());
    // A read-only object is not written.
    QCOMPARE(Find_Object(window, "Status"), 0);
    view->selectRow(0);
    QVERIFY(!objects->Btn_Write->isEnabled());

    // NMT from the network's list: the node chosen there.
    Live_Network_Pane* network = window.Pane_Network;
    QTRY_VERIFY(!network->Grid_Network->findItems("5", Qt::MatchExactly).isEmpty());
    network->Grid_Network->selectRow(
        network->Grid_Network->findItems("5", Qt::MatchExactly)[0]->row());
    network->CB_NMT->setCurrentIndex(1); // stop
    QTest::mouseClick(network->Btn_NMT, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.L_State->text().startsWith("State: stopped"), 5000);
    network->CB_NMT->setCurrentIndex(0); // start
    QTest::mouseClick(network->Btn_NMT, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.L_State->text().startsWith("State: operational"), 5000);

    // Closing the window leaves the bus.
    window.show();
    QTest::mouseClick(window.Btn_Close, Qt::LeftButton);
    QVERIFY(!window.Btn_Disconnect->isEnabled());
}

#ifdef _WIN32
// A serial port in the registry's list of them, as the system's serial
// driver writes it for a port it makes, while this lives.
class Serial_Comm_Entry {
public:
    Serial_Comm_Entry(const wchar_t* device, const wchar_t* port) : device_(device) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("the registry's SERIALCOMM cannot be written");
        RegSetValueExW(key_, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                       DWORD((wcslen(port) + 1) * sizeof(wchar_t)));
    }
    ~Serial_Comm_Entry() {
        RegDeleteValueW(key_, device_);
        RegCloseKey(key_);
    }
    Serial_Comm_Entry(const Serial_Comm_Entry&) = delete;
    Serial_Comm_Entry& operator=(const Serial_Comm_Entry&) = delete;

private:
    HKEY key_ = nullptr;
    const wchar_t* device_;
};
#else
// A machine's serial ports as List_Serial_Ports reads them, under `root`:
// one USB adapter, ttyACM7, whose device is the link `device` names.
fs::path Fake_Serial_Root(const fs::path& root) {
    const fs::path usb = root / "sys/devices/pci0000:00/usb1/1-2";
    fs::create_directories(usb / "1-2:1.0");
    std::ofstream(usb / "manufacturer") << "Openlight Labs\n";
    std::ofstream(usb / "product") << "CANable\n";
    fs::create_directories(root / "sys/class/tty/ttyACM7");
    fs::create_directory_symlink(usb / "1-2:1.0", root / "sys/class/tty/ttyACM7/device");
    fs::create_directories(root / "dev");
    return root / "dev/ttyACM7";
}
#endif

#ifdef LUMARSEL_PYTHON
// What python-can reads of a trace file: one line a frame.
QStringList Python_Reads(const std::string& format, const fs::path& file) {
    const std::string command = std::string(LUMARSEL_PYTHON) + " " + LUMARSEL_TRACE_FILES_PY +
                                " read " + format + " " + Path_Text(file) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    QString output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pipe) pclose(pipe);
    return output.split('\n', Qt::SkipEmptyParts);
}
#endif

} // namespace

class LiveWindowTest : public QObject {
    Q_OBJECT

private slots:
#ifdef LUMARSEL_QT_CAN_BUS
    // The window loads the transports of Qt SerialBus's plugins from their
    // module: they open, and their errors reach the window's code whole.
    void qtSerialBusPluginsAreBusKindsOnceTheWindowIsMade() {
        test::Editor_Workspace ws;
        TFLive window(ws.context, nullptr);
        const std::vector<std::string> kinds = canbus::Transport_Kinds();
        QVERIFY(std::find(kinds.begin(), kinds.end(), "socketcan") != kinds.end());
        QVERIFY(std::find(kinds.begin(), kinds.end(), "virtualcan") != kinds.end());
        try {
            canbus::Open_Transport(*canbus::Parse_Transport_Address("socketcan:lumarselnone"), {});
            QFAIL("a socketcan interface that is not there opened");
        } catch (const Error& error) {
            QVERIFY2(QString(error.what()).contains("socketcan:lumarselnone"), error.what());
        }
    }
#endif
    void aBadAddressIsRefusedWithItsReason() {
        test::Editor_Workspace ws;
        TFLive window(ws.context, nullptr);
        window.Load(Configuration_Maps{}, 5);
        window.E_Bus->setText("127.0.0.1:99999");
        QTest::mouseClick(window.Btn_Connect, Qt::LeftButton);
        QCOMPARE(ws.boxes.Texts(),
                 (std::vector<std::string>{"\"127.0.0.1:99999\" is not a bus address: write "
                                           "HOST:PORT or HOST:PORT/BUS, slcan:PORT, or "
                                           "PLUGIN:INTERFACE"}));
        QVERIFY(!window.Btn_Disconnect->isEnabled());
    }

    void aBusThatDoesNotAnswerIsShownAndTriedAgain() {
        test::Editor_Workspace ws;
        TFLive window(ws.context, nullptr);
        window.Load(Configuration_Maps{}, 5);
        // A port nobody listens on: the bus that just ended.
        uint16_t port = 0;
        {
            test::CanBusServer bus(LUMARSEL_CANBUS);
            port = bus.Port();
        }
        window.E_Bus->setText(QString("127.0.0.1:%1").arg(port));
        QTest::mouseClick(window.Btn_Connect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.L_Connection->text().startsWith("Connection to 127.0.0.1:"),
                                 5000);
        QVERIFY(window.L_Connection->text().endsWith("Trying again."));
        // While the window keeps trying, Disconnect stays available: it is the way to call the
        // attempts off, as the next click does.
        QVERIFY(window.Btn_Disconnect->isEnabled());
        QTest::mouseClick(window.Btn_Disconnect, Qt::LeftButton);
        QCOMPARE(window.L_Connection->text(), QString("Not connected"));
    }

    // A missing driver, interface or port is a message naming it, tried
    // again, and left at once.
    void aMissingAdapterIsNamedAndTriedAgain() {
        test::Editor_Workspace ws;
        TFLive window(ws.context, nullptr);
        window.Load(Configuration_Maps{}, 5);
#ifdef _WIN32
        const QString peak = "PCANBasic.dll";
        const QString no_port = "slcan:COM199";
#else
        const QString peak = "peakcan:usb0";
        const QString no_port = "slcan:/dev/lumarsel-none";
#endif
        const struct {
            QString Address;
            QString Says;
        } cases[] = {
            {"peakcan:usb0", peak},
            {no_port, "(is the adapter plugged in?)"},
        };
        for (const auto& c : cases) {
            window.E_Bus->setText(c.Address);
            QTest::mouseClick(window.Btn_Connect, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(window.L_Connection->text().endsWith("Trying again."), 8000);
            QVERIFY2(window.L_Connection->text().contains(c.Says),
                     qPrintable(window.L_Connection->text()));
            const auto start = std::chrono::steady_clock::now();
            QTest::mouseClick(window.Btn_Disconnect, Qt::LeftButton);
            QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
        }
    }

    // A server that greets and then sends only blanks: the connection gives
    // up at its time limit and is tried again; Disconnect ends it at once.
    void aServerThatNeverAnswersIsShownAndTriedAgain() {
        test::Editor_Workspace ws;
        TFLive window(ws.context, nullptr);
        window.Load(Configuration_Maps{}, 5);
        test::Hostile_Bus_Server server("< hi >", " ");
        window.E_Bus->setText(QString("127.0.0.1:%1").arg(server.Port()));
        QTest::mouseClick(window.Btn_Connect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.L_Connection->text().endsWith("Trying again."), 8000);
        QVERIFY2(window.L_Connection->text().contains("did not answer"),
                 qPrintable(window.L_Connection->text()));
        QTRY_VERIFY_WITH_TIMEOUT(server.Connections() == 2, 8000); // tried again, waits again
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(window.Btn_Disconnect, Qt::LeftButton);
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
        QCOMPARE(window.L_Connection->text(), QString("Not connected"));
    }

    // A server that answers the opening and then floods the connection with
    // answers nobody asked for: closing the window leaves it at once, well
    // before the server stops.
    void closingTheWindowLeavesAFloodingServerAtOnce() {
        test::Editor_Workspace ws;
        TFLive window(ws.context, nullptr);
        window.Load(Configuration_Maps{}, 5);
        test::Hostile_Bus_Server server("< hi >< ok >< ok >", "< ok >  ");
        const QString address = QString("127.0.0.1:%1").arg(server.Port());
        window.E_Bus->setText(address);
        window.show();
        QTest::mouseClick(window.Btn_Connect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.L_Connection->text(), "Connected to " + address, 5000);
        QTest::qWait(500);
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(window.Btn_Close, Qt::LeftButton);
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
        QVERIFY(!window.Btn_Disconnect->isEnabled());
    }

    void theNodeIsReadWrittenAndStoppedFromTheWindow() {
        Simulated_Plant plant;
        auto window = Window_Of(plant.ws);
        Drive_The_Node(*window, plant.ws, plant.Bus());
    }

    // The same through an SLCAN adapter on the bus, picked from the list of
    // the computer's adapters (a pseudo-terminal behind a serial port of a
    // machine's folders of its own on Linux; a COM port that wine maps to it
    // on Windows), at a bit rate chosen, kept in the settings; listening
    // only until the first read; unplugged, shown and joined again.
    void theNodeIsReachedThroughAnSlcanAdapterFromTheList() {
        Simulated_Plant plant;
        auto window = Window_Of(plant.ws);
#ifdef _WIN32
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr) QSKIP("wine's prefix is not known (WINEPREFIX)");
        const std::string link = std::string(prefix) + "/dosdevices/com42";
        const QString address = "slcan:COM42";
#else
        const fs::path link_path = Fake_Serial_Root(plant.ws.dir.path() / "machine");
        const std::string link = Path_Text(link_path);
        window->Serial_Root = Path_Text(plant.ws.dir.path() / "machine");
        const QString address = QString::fromStdString("slcan:" + link);
#endif
        auto adapter =
            std::make_unique<test::Slcan_Adapter>(LUMARSEL_SLCAN, plant.Bus().toStdString(), link);
#ifdef _WIN32
        // Plugged in, as Windows' serial driver names a port it makes.
        const Serial_Comm_Entry plugged(L"\\Device\\lumarsel42", L"COM42");
#endif
        QTest::mouseClick(window->Btn_Find, Qt::LeftButton);
        QComboBox* list = window->CB_Bus;
        const int item = list->findData(address);
        QStringList listed;
        for (int k = 0; k < list->count(); ++k)
            listed << list->itemText(k);
        QVERIFY2(item >= 0, qPrintable(listed.join(", ")));
#ifndef _WIN32
        QCOMPARE(list->itemText(item), address + "  (Openlight Labs CANable)");
#endif
        list->setCurrentIndex(item);
        QCOMPARE(window->E_Bus->text(), address);
        window->CB_Bit_Rate->setCurrentIndex(window->CB_Bit_Rate->findData(250000));
        QTest::mouseClick(window->Btn_Connect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            window->L_Connection->text().startsWith("Connected to " + address + ", listening only"),
            10000);
        QCOMPARE(plant.ws.state.Live_Bus, address.toStdString() + "@250000");
        // The adapter's error state beside the connection.
        QTRY_VERIFY_WITH_TIMEOUT(window->L_Connection->text().contains("; adapter: "), 5000);
        // The first read takes it out of listening only.
        QCOMPARE(Find_Object(*window, "Lamp level"), 0);
        window->Pane_Objects->View_Objects->selectRow(0);
        QTest::mouseClick(window->Pane_Objects->Btn_Read, Qt::LeftButton);
        QTRY_COMPARE(Cell(window->Pane_Objects->View_Objects, 0, 5), QString("0"));
        QVERIFY(!window->L_Connection->text().contains("listening only"));
        // A remote frame goes through the adapter, in the trace as sent.
        window->Pane_Objects->E_Frame->setText("705#R1");
        QTest::mouseClick(window->Pane_Objects->Btn_Send, Qt::LeftButton);
        QTableView* trace = window->Pane_Trace->View_Trace;
        QTRY_VERIFY(!Rows_With(trace, 7, "node guarding request").isEmpty());
        const int remote = Rows_With(trace, 7, "node guarding request").front();
        QCOMPARE(Cell(trace, remote, 1), QString("Tx"));
        QCOMPARE(Cell(trace, remote, 4), QString("R"));

        // Unplugged: shown, and joined again once it is back.
        adapter->Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(
            window->L_Connection->text().startsWith("Connection to " + address + " lost"), 8000);
        adapter =
            std::make_unique<test::Slcan_Adapter>(LUMARSEL_SLCAN, plant.Bus().toStdString(), link);
        QTRY_VERIFY_WITH_TIMEOUT(window->L_Connection->text().startsWith("Connected to " + address),
                                 10000);
        window->Disconnect();

        // A window opened later starts from the address and rate kept.
        auto again = Window_Of(plant.ws);
        QCOMPARE(again->E_Bus->text(), address);
        QCOMPARE(again->CB_Bit_Rate->currentData().toUInt(), 250000u);
        Drive_The_Node(*again, plant.ws, address);
    }

    // Every frame with its time, direction and meaning, our own requests
    // among them; filtered, paused, saved in the three formats (which
    // python-can reads back) and opened again without the bus.
    void theTraceShowsFiltersPausesSavesAndOpens() {
        Simulated_Plant plant;
        auto window = Window_Of(plant.ws);
        QVERIFY(Join(*window, plant.Bus()));
        Live_Trace_Pane* trace = window->Pane_Trace;
        QTableView* view = trace->View_Trace;
        // Heartbeats of node 5 come in.
        QTRY_VERIFY2_WITH_TIMEOUT(!Rows_With(view, 7, "operational").isEmpty(),
                                  qPrintable(Column_Text(view, 7)), 5000);
        const int heartbeat = Rows_With(view, 7, "operational").front();
        QCOMPARE(Cell(view, heartbeat, 1), QString("Rx"));
        QCOMPARE(Cell(view, heartbeat, 2), QString("705"));
        QCOMPARE(Cell(view, heartbeat, 5), QString("5"));
        QCOMPARE(Cell(view, heartbeat, 6), QString("heartbeat"));
        QVERIFY(Cell(view, heartbeat, 0)
                    .contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{6}$")));

        // Our read of 0x1018 sub 1, by its name, and its answer.
        QCOMPARE(Find_Object(*window, "Identity Object.Vendor Id"), 0);
        window->Pane_Objects->View_Objects->selectRow(0);
        QTest::mouseClick(window->Pane_Objects->Btn_Read, Qt::LeftButton);
        QTRY_COMPARE(Cell(window->Pane_Objects->View_Objects, 0, 5), QString("0"));
        QTRY_VERIFY(!Rows_With(view, 7, "read 0x1018 sub 1 Vendor Id").isEmpty());
        QCOMPARE(Cell(view, Rows_With(view, 7, "read 0x1018 sub 1 Vendor Id").front(), 1),
                 QString("Tx"));
        // A value written: the transmit PDO in the configuration's words.
        QCOMPARE(Find_Object(*window, "Lamp level"), 0);
        window->Pane_Objects->View_Objects->selectRow(0);
        window->Pane_Objects->E_Value->setText("0x1234");
        QTest::mouseClick(window->Pane_Objects->Btn_Write, Qt::LeftButton);
        const QString pdo = "TPDO 1 Levels out: 10=0x34 11=0x12";
        QTRY_VERIFY(!Rows_With(view, 7, pdo).isEmpty());

        // Filters: by service, node and identifier; one that does not read
        // is said and changes nothing.
        Type_Into(trace->E_Services, "SDO");
        QVERIFY(view->model()->rowCount() >= 4);
        QCOMPARE(Rows_With(view, 6, "SDO").size(), view->model()->rowCount());
        Type_Into(trace->E_Nodes, "7");
        QCOMPARE(view->model()->rowCount(), 0);
        Type_Into(trace->E_Nodes, "x");
        QVERIFY2(trace->L_Counts->text().startsWith("\"x\" does not read."),
                 qPrintable(trace->L_Counts->text()));
        QCOMPARE(view->model()->rowCount(), 0);
        Type_Into(trace->E_Nodes, "");
        Type_Into(trace->E_Services, "");
        Type_Into(trace->E_Ids, "0x700-0x7FF");
        QTRY_VERIFY(view->model()->rowCount() > 0);
        QCOMPARE(Rows_With(view, 6, "heartbeat").size() + Rows_With(view, 6, "boot-up").size(),
                 view->model()->rowCount());
        Type_Into(trace->E_Ids, "");

        // Paused: frames are counted, not kept.
        trace->CB_Pause->setChecked(true);
        const int kept = view->model()->rowCount();
        QTRY_VERIFY_WITH_TIMEOUT(!trace->L_Counts->text().endsWith("; 0 seen while paused"), 5000);
        QCOMPARE(view->model()->rowCount(), kept);

        // Saved in each format, the frames shown; python-can reads them.
        const struct {
            const char* File;
            const char* Format;
        } files[] = {{"bus.log", "candump"}, {"bus.asc", "asc"}, {"bus.trc", "trc"}};
        for (const auto& f : files) {
            const fs::path path = plant.ws.dir.path() / f.File;
            Choose_File(trace->Btn_Save, "SaveDialog_Trace", path);
            QVERIFY2(fs::exists(path), f.File);
#ifdef LUMARSEL_PYTHON
            const QStringList read = Python_Reads(f.Format, path);
            QCOMPARE(read.size(), kept);
            QVERIFY2(read.filter(" rx 705 s 05").size() > 0, qPrintable(read.join('\n')));
            QVERIFY2(read.filter(" tx 605 s 40181001").size() == 1, qPrintable(read.join('\n')));
#endif
        }
        // A name of no trace format is refused.
        Choose_File(trace->Btn_Save, "SaveDialog_Trace", plant.ws.dir.path() / "bus.txt");
        QCOMPARE(plant.ws.boxes.Last(), std::string("bus.txt: a trace file ends in .log (candump "
                                                    "log), .asc (Vector ASC) or .trc (PCAN TRC)"));
        QVERIFY(!fs::exists(plant.ws.dir.path() / "bus.txt"));

        // Opened: the bus is left, the frames are the file's, in the
        // configuration's words.
        Choose_File(trace->Btn_Open, "OpenDialog_Trace", plant.ws.dir.path() / "bus.asc");
        QVERIFY(!window->Btn_Disconnect->isEnabled());
        QCOMPARE(view->model()->rowCount(), kept);
        QVERIFY2(trace->L_Counts->text().startsWith(
                     QString("bus.asc: %1 frames read, 0 lines passed over.").arg(kept)),
                 qPrintable(trace->L_Counts->text()));
        QCOMPARE(Rows_With(view, 7, pdo).size(), 1);
        QCOMPARE(Cell(view, Rows_With(view, 7, "read 0x1018 sub 1 Vendor Id").front(), 1),
                 QString("Tx"));
        // The network as the file shows it.
        QCOMPARE(window->Pane_Network->Grid_Network->rowCount(), 1);
    }

    // The legend names positions in the window's language.
    void thePlotsLegendIsInTheWindowsLanguage() {
        Simulated_Plant plant;
        std::string name = "German";
        fs::create_directories(plant.ws.dir.path() / "LANGUAGE");
        Install_Shipped_Languages(plant.ws.dir.path() / "LANGUAGE");
        Load_Language(plant.ws.catalogue, plant.ws.dir.path() / "LANGUAGE", name);
        auto window = Window_Of(plant.ws);
        window->show();
        QVERIFY(Join(*window, plant.Bus()));
        Live_Plot_Pane* plot = window->Pane_Plot;
        plot->SE_Position->setValue(10);
        for (const auto& [bytes, legend] :
             {std::pair<int, QString>{1, "Position 10"}, {2, "Positionen 10-11"}}) {
            plot->SE_Bytes->setValue(bytes);
            QTest::mouseClick(plot->Btn_Plot, Qt::LeftButton);
            QCOMPARE(plot->CB_Series->currentText(), legend);
        }
    }

    // A position plotted from the PDOs as the converter's DALI side changes
    // it, and an object from its polled reads; zoomed and reset; saved as
    // CSV and as a picture.
    void aPositionIsPlottedAsTheConverterChangesIt() {
        Simulated_Plant plant;
        auto window = Window_Of(plant.ws);
        window->show();
        QVERIFY(Join(*window, plant.Bus()));
        Live_Plot_Pane* plot = window->Pane_Plot;
        plot->SE_Position->setValue(10);
        plot->SE_Bytes->setValue(2);
        QTest::mouseClick(plot->Btn_Plot, Qt::LeftButton);
        QCOMPARE(plot->CB_Series->currentText(), QString("positions 10-11"));
        test::Node_Control control(plant.node->control);
        const auto& series = window->Monitor()->Series().All();
        for (const char* set : {"set 10 34 12", "set 10 00 01", "set 11 02"}) {
            QCOMPARE(control.Ask(set), std::string("ok"));
            QTest::qWait(150);
        }
        QTRY_VERIFY(!series[0].Points.empty() && series[0].Points.back().Value == 0x0200);
        QCOMPARE(series[0].Points.size(), size_t(3));
        QCOMPARE(series[0].Points[0].Value, 0x1234);

        // An object, polled.
        QCOMPARE(Find_Object(*window, "Lamp level"), 0);
        window->Pane_Objects->View_Objects->selectRow(0);
        QTest::mouseClick(window->Pane_Objects->Btn_Plot, Qt::LeftButton);
        QCOMPARE(plot->CB_Series->currentText(), QString("Lamp level"));
        window->Pane_Objects->SE_Poll->setValue(200);
        window->Pane_Objects->CB_Poll->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(series[1].Points.size() >= 3, 5000);
        QCOMPARE(series[1].Points.back().Value, 0x0200);
        window->Pane_Objects->CB_Poll->setChecked(false);

        // The wheel zooms in around the pointer, and holds the axis still.
        Plot_Widget* widget = plot->Plot;
        const QPoint middle = widget->Plot_Area().center();
        QWheelEvent wheel(middle, widget->mapToGlobal(middle), {}, {0, 240}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
        const monitor::Plot_Range zoomed = widget->Shown();
        QCOMPARE((zoomed.To - zoomed.From).count(), int64_t(38400000)); // 60 s * 0.8 * 0.8
        QVERIFY(plot->CB_Hold->isChecked());
        QTest::mouseClick(plot->Btn_Reset, Qt::LeftButton);
        QVERIFY(widget->Window.Following());
        QVERIFY(!plot->CB_Hold->isChecked());

        const fs::path csv = plant.ws.dir.path() / "plot.csv";
        Choose_File(plot->Btn_Save, "SaveDialog_Plot", csv);
        const std::string text = test::Read_Text(csv);
        QVERIFY2(text.rfind("time (s),positions 10-11,Lamp level\r\n", 0) == 0, text.c_str());
        QVERIFY(text.find(",4660,") != std::string::npos);
        const fs::path png = plant.ws.dir.path() / "plot.png";
        Choose_File(plot->Btn_Save, "SaveDialog_Plot", png);
        QCOMPARE(QImage(QString::fromStdString(Path_Text(png))).size(), widget->grab().size());
        Choose_File(plot->Btn_Save, "SaveDialog_Plot", plant.ws.dir.path() / "plot.txt");
        QCOMPARE(
            plant.ws.boxes.Last(),
            std::string("plot.txt: the plot is saved as CSV (.csv) or as a PNG picture (.png)"));

        QTest::mouseClick(plot->Btn_Remove, Qt::LeftButton);
        QCOMPARE(plot->CB_Series->count(), 1);
    }

    // Two converters of two configurations on one bus: both in the network,
    // both found by the scan with their identity; one stopped by another
    // master, the other lost once its process ends.
    void theNetworkShowsEveryNodeScansAndLosesOne() {
        Simulated_Plant plant;
        Simulated_Converter other(plant.Bus().toStdString(), 7);
        auto window = Window_Of(plant.ws);
        QVERIFY(Join(*window, plant.Bus()));
        QTableWidget* grid = window->Pane_Network->Grid_Network;
        const auto row_of = [&](const QString& node) {
            const auto items = grid->findItems(node, Qt::MatchExactly);
            for (QTableWidgetItem* item : items)
                if (item->column() == 0) return item->row();
            return -1;
        };
        const auto state_of = [&](const QString& node) {
            const int row = row_of(node);
            return row < 0 ? QString() : grid->item(row, 1)->text();
        };
        QTRY_VERIFY_WITH_TIMEOUT(state_of("5") == "operational" && state_of("7") == "operational",
                                 5000);
        // The period their heartbeats keep, after three of them.
        QTRY_VERIFY_WITH_TIMEOUT(grid->item(row_of("7"), 3)->text().toInt() >= 990, 6000);

        QTest::mouseClick(window->Pane_Network->Btn_Scan, Qt::LeftButton);
        QVERIFY(!window->Pane_Objects->Btn_Read->isEnabled()); // while the scan asks
        QTRY_COMPARE_WITH_TIMEOUT(window->Pane_Network->L_Scan->text(),
                                  QString("Scan: 127 of 127 nodes asked, 2 found"), 15000);
        QCOMPARE(grid->item(row_of("7"), 5)->text(), QString("0x000101A4"));
        QCOMPARE(grid->item(row_of("5"), 6)->text(),
                 QString("0x00000000, 0x000002CE, 0x00000000, 0x00000000"));
        QTRY_VERIFY(window->Pane_Objects->Btn_Read->isEnabled());

        // Another master stops node 5: the network shows it stopped.
        const auto master =
            canbus::Open_Transport(*canbus::Parse_Transport_Address(plant.Bus().toStdString()), {});
        master->Send(canopen::NMT_Frame(canopen::NMT_Command::Stop, 5));
        QTRY_COMPARE_WITH_TIMEOUT(state_of("5"), QString("stopped"), 5000);
        // Node 7's process ends: lost once its heartbeat is late.
        other.program.reset();
        QTRY_COMPARE_WITH_TIMEOUT(state_of("7"), QString("lost (last operational)"), 5000);
        QCOMPARE(state_of("5"), QString("stopped"));

        // NMT to all nodes.
        window->Pane_Network->CB_All->setChecked(true);
        window->Pane_Network->CB_NMT->setCurrentIndex(0);
        QTest::mouseClick(window->Pane_Network->Btn_NMT, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(state_of("5"), QString("operational"), 5000);
        // Without a node chosen, or all, it says so.
        window->Pane_Network->CB_All->setChecked(false);
        grid->clearSelection();
        QTest::mouseClick(window->Pane_Network->Btn_NMT, Qt::LeftButton);
        QCOMPARE(plant.ws.boxes.Last(),
                 std::string("Choose a node in the network's list first, or tick All nodes"));
    }

    // Objects typed by hand, and frames sent as typed or from the
    // configuration's receive PDOs, which the converter takes.
    void objectsByHandAndFramesAsTyped() {
        Simulated_Plant plant;
        auto window = Window_Of(plant.ws);
        QVERIFY(Join(*window, plant.Bus()));
        Live_Objects_Pane* objects = window->Pane_Objects;
        QTableView* view = objects->View_Objects;
        // In the dictionary: its own row.
        Type_Into(objects->E_Object, "0x1017");
        QCOMPARE(objects->Selected().size(), size_t(1));
        QCOMPARE(Cell(view, view->currentIndex().row(), 2), QString("Producer Heartbeat Time"));
        QTest::mouseClick(objects->Btn_Read, Qt::LeftButton);
        QTRY_COMPARE(Cell(view, view->currentIndex().row(), 5), QString("1000"));
        // Not in it: a row of the type chosen, asked all the same.
        objects->CB_Type->setCurrentIndex(objects->CB_Type->findText("UNSIGNED8"));
        Type_Into(objects->E_Object, "0x6000 sub 1");
        const int typed = view->currentIndex().row();
        QCOMPARE(Cell(view, typed, 0), QString("0x6000"));
        QCOMPARE(Cell(view, typed, 3), QString("UNSIGNED8"));
        QTest::mouseClick(objects->Btn_Read, Qt::LeftButton);
        QTRY_COMPARE(Cell(view, typed, 5),
                     QString("failed: object does not exist in the object dictionary"));
        // A string as text.
        Type_Into(objects->E_Object, "0x1008");
        QTest::mouseClick(objects->Btn_Read, Qt::LeftButton);
        QTRY_COMPARE(Cell(view, view->currentIndex().row(), 7),
                     QString("Converter DALI / CANopen"));
        Type_Into(objects->E_Object, "0x1018.x");
        QCOMPARE(plant.ws.boxes.Last(), std::string("\"0x1018.x\" is not an object: write an index "
                                                    "and a sub-index as 0x2000.1 or 0x2000 1"));

        // The receive PDO, put into the frame field and sent: the converter
        // takes its byte at position 30.
        QCOMPARE(objects->CB_PDO->count(), 2);
        QCOMPARE(objects->CB_PDO->itemText(1), QString("RPDO 1 Scene in (0x205)"));
        objects->CB_PDO->setCurrentIndex(1);
        emit objects->CB_PDO->activated(1);
        QCOMPARE(objects->E_Frame->text(), QString("205#00"));
        objects->E_Frame->setText("205#2A");
        QTest::mouseClick(objects->Btn_Send, Qt::LeftButton);
        test::Node_Control control(plant.node->control);
        QTRY_COMPARE(control.Ask("get 30"), std::string("ok 2a"));
        // Any frame, in the trace as sent; no remote frame where the
        // transport has none.
        objects->E_Frame->setText("18FF0012#0102");
        QTest::keyClick(objects->E_Frame, Qt::Key_Return);
        QTableView* trace = window->Pane_Trace->View_Trace;
        QTRY_VERIFY(!Rows_With(trace, 2, "18FF0012").isEmpty());
        QCOMPARE(Cell(trace, Rows_With(trace, 2, "18FF0012").front(), 1), QString("Tx"));
        objects->E_Frame->setText("705#R1");
        QTest::mouseClick(objects->Btn_Send, Qt::LeftButton);
        QCOMPARE(plant.ws.boxes.Last(), plant.ws.state.Live_Bus +
                                            " sends no remote frames: the raw mode of the "
                                            "socketcand protocol has none (an SLCAN adapter or "
                                            "another interface of the list has)");
        QVERIFY(window->L_Connection->text().startsWith("Connected to"));
        objects->E_Frame->setText("2050#01");
        QTest::mouseClick(objects->Btn_Send, Qt::LeftButton);
        QVERIFY2(plant.ws.boxes.Last().rfind("\"2050#01\" is not a CAN frame", 0) == 0,
                 plant.ws.boxes.Last().c_str());
    }

    // Pictures of the window at work, every pane showing data, when
    // LUMARSEL_LIVE_PICTURES names a folder (and LUMARSEL_LIVE_LANGUAGE a
    // language, English when not given): DIR/live-LANGUAGE-SCALE.png
    // (live-windows-... from the Windows build), and
    // the PDOs and the data array as -pdos and -array. Run on Xvfb (xcb, or
    // wine's Windows platform) to see the window as a desktop draws it.
    void picturesOfTheWindowAtWork() {
        const QString folder = qEnvironmentVariable("LUMARSEL_LIVE_PICTURES");
        if (folder.isEmpty()) QSKIP("pictures only where LUMARSEL_LIVE_PICTURES names a folder");
        const std::string language =
            qEnvironmentVariable("LUMARSEL_LIVE_LANGUAGE", "English").toStdString();
        Simulated_Plant plant;
        Simulated_Converter other(plant.Bus().toStdString(), 7);
        std::string name = language;
        fs::create_directories(plant.ws.dir.path() / "LANGUAGE");
        Install_Shipped_Languages(plant.ws.dir.path() / "LANGUAGE");
        Load_Language(plant.ws.catalogue, plant.ws.dir.path() / "LANGUAGE", name);
        plant.ws.state.Conf_Name = "Hall 2";
        TFLive window(plant.ws.context, nullptr);
        window.Show_Configuration();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Join(window, plant.Bus()));
        test::Node_Control control(plant.node->control);
        window.Pane_Plot->SE_Position->setValue(10);
        window.Pane_Plot->SE_Bytes->setValue(2);
        QTest::mouseClick(window.Pane_Plot->Btn_Plot, Qt::LeftButton);
        window.Pane_Objects->E_Find->setText("Lamp level");
        window.Pane_Objects->View_Objects->selectRow(0);
        QTest::mouseClick(window.Pane_Objects->Btn_Plot, Qt::LeftButton);
        window.Pane_Objects->SE_Poll->setValue(300);
        window.Pane_Objects->CB_Poll->setChecked(true);
        QTest::mouseClick(window.Pane_Network->Btn_Scan, Qt::LeftButton);
        for (int k = 0; k < 80; ++k) {
            const int level = int(600 + 400 * std::sin(k / 8.0));
            control.Ask("set 10 " +
                        QString::asprintf("%02x %02x", level & 0xFF, level >> 8).toStdString());
            QTest::qWait(100);
        }
        window.Pane_Objects->CB_Poll->setChecked(false);
        window.Pane_Objects->E_Find->clear();
        QTest::mouseClick(window.Pane_Objects->Btn_Read_All, Qt::LeftButton);
        QTest::qWait(1500);
#ifdef _WIN32
        const QString platform = "windows-";
#else
        const QString platform;
#endif
        const QString base = folder + "/live-" + platform + QString::fromStdString(language) + "-" +
                             QString::number(qRound(window.devicePixelRatioF() * 100));
        QVERIFY(window.grab().save(base + ".png"));
        window.Tabs->setCurrentIndex(1);
        QTest::qWait(200);
        QVERIFY(window.grab().save(base + "-pdos.png"));
        window.Tabs->setCurrentIndex(2);
        window.Select_Position(10);
        QTest::qWait(200);
        QVERIFY(window.grab().save(base + "-array.png"));
    }

    // The panes keep the sizes the user gave them, from one opening to the next.
    void thePanesKeepTheirSizes() {
        test::Editor_Workspace ws;
        test::Write_Live_Configuration(ws.state.Files);
        QList<int> kept_main, kept_top;
        {
            auto window = Window_Of(ws);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // The lower panes larger, the network wider than it opens.
            const QList<int> main = window->Split_Main->sizes(), top = window->Split_Top->sizes();
            window->Split_Main->setSizes({main[0] - 60, main[1] + 60});
            window->Split_Top->setSizes({top[0] - 40, top[1] + 40});
            kept_main = window->Split_Main->sizes();
            kept_top = window->Split_Top->sizes();
            QVERIFY(kept_main != main && kept_top != top);
            QTest::mouseClick(window->Btn_Close, Qt::LeftButton);
        }
        QVERIFY(!ws.state.Live_Layout.empty());
        ProgramState read;
        read.Exe_Dir = ws.state.Exe_Dir;
        Read_Settings(read);
        QCOMPARE(read.Live_Layout, ws.state.Live_Layout);
        auto again = Window_Of(ws);
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        QCOMPARE(again->Split_Main->sizes(), kept_main);
        QCOMPARE(again->Split_Top->sizes(), kept_top);
    }
};

// The window and its controls need a QApplication, which this macro creates before it runs the
// slots.
QTEST_MAIN(LiveWindowTest)
#include "Live_window_test.moc"
