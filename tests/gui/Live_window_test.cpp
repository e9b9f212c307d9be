// The Live window against the simulated converter on the virtual bus, both
// on 127.0.0.1, joined directly or through an SLCAN adapter played on a
// pseudo-terminal (a COM port under wine): connect, read every object, write
// one and see the transmit PDO carry it, stop the node and see its state
// change.

#include "canbus/Transport.h"
#include "common/Errors.h"
#include "gui/GuiTestSupport.h"
#include "live/ULive.h"
#include "support/CanBusServer.h"
#include "support/ChildProcess.h"
#include "support/EditorWorkspace.h"
#include "support/HostileBusServer.h"
#include "support/LiveConfiguration.h"
#include "support/SlcanAdapter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

using namespace lumarsel;

namespace {

QString Cell(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Connects the window at `address` to the node of Write_Live_Configuration
// and drives it: every object read, one written and carried by its PDO, the
// node stopped and started, the window closed.
void Drive_The_Node(test::Editor_Workspace& ws, const QString& address) {
    TFLive window(ws.context, nullptr);
    window.Load(Read_Configuration_Maps(ws.state.Files), 5, 250000);
    QCOMPARE(window.Grid_Objects->rowCount(), 2);
    QCOMPARE(Cell(window.Grid_Objects, 0, 2), QString("Lamp level"));
    QCOMPARE(Cell(window.Grid_Objects, 0, 4), QString("rw"));
    QCOMPARE(Cell(window.Grid_Objects, 1, 4), QString("ro"));

    window.E_Bus->setText(address);
    QTest::mouseClick(window.Btn_Connect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.L_Connection->text(), "Connected to " + address, 10000);
    QCOMPARE(ws.state.Live_Bus, address.toStdString());
    // The heartbeat tells the state the node took by itself.
    QTRY_VERIFY_WITH_TIMEOUT(window.L_State->text().startsWith("State: operational"), 5000);

    QTest::mouseClick(window.Btn_Read_All, Qt::LeftButton);
    QTRY_COMPARE(Cell(window.Grid_Objects, 0, 5), QString("0 (0x0000)"));
    QTRY_COMPARE(Cell(window.Grid_Objects, 1, 5), QString("0 (0x00)"));

    window.Grid_Objects->selectRow(1); // read-only
    QVERIFY(!window.Btn_Write->isEnabled());
    window.Grid_Objects->selectRow(0);
    QVERIFY(window.Btn_Write->isEnabled());
    QTest::keyClicks(window.E_Value, "0x1234");
    QTest::mouseClick(window.Btn_Write, Qt::LeftButton);
    QTRY_COMPARE(Cell(window.Grid_Objects, 0, 5), QString("4660 (0x1234)"));
    // The transmit PDO that maps positions 10 and 11 carries the value.
    QTRY_VERIFY(window.Grid_PDOs->rowCount() == 1 &&
                Cell(window.Grid_PDOs, 0, 3) == "10 = 0x34, 11 = 0x12");
    QCOMPARE(Cell(window.Grid_PDOs, 0, 0), QString("0x185"));
    QCOMPARE(Cell(window.Grid_PDOs, 0, 2), QString("Levels out"));
    QCOMPARE(window.Session()->Array().Value(11), std::optional<uint8_t>(0x12));

    // A value too large for the object is refused.
    window.Grid_Objects->selectRow(0);
    window.E_Value->setText("70000");
    QTest::mouseClick(window.Btn_Write, Qt::LeftButton);
    QCOMPARE(ws.boxes.Last(), std::string("70000 is not a number from 0 to 65535 (0xFFFF)"));

    QTest::mouseClick(window.Btn_NMT[1], Qt::LeftButton); // stop
    QTRY_VERIFY_WITH_TIMEOUT(window.L_State->text().startsWith("State: stopped"), 5000);
    QTest::mouseClick(window.Btn_NMT[0], Qt::LeftButton); // start
    QTRY_VERIFY_WITH_TIMEOUT(window.L_State->text().startsWith("State: operational"), 5000);

    // Closing the window leaves the bus.
    window.show();
    QTest::mouseClick(window.Btn_Close, Qt::LeftButton);
    QVERIFY(!window.Btn_Disconnect->isEnabled());
}

// The virtual bus and the converter of Write_Live_Configuration on it.
struct Simulated_Plant {
    test::Editor_Workspace ws;
    test::CanBusServer bus{LUMARSEL_CANBUS};
    QString Bus() const { return QString("127.0.0.1:%1").arg(bus.Port()); }
    std::unique_ptr<test::Test_Program> node;
    Simulated_Plant() {
        test::Write_Live_Configuration(ws.state.Files);
        node = std::make_unique<test::Test_Program>(
            LUMARSEL_DEVSIM,
            std::vector<std::string>{"--images", Path_Text(ws.state.Files.Bin_Dir), "--can",
                                     Bus().toStdString(), "--idle-exit", "60"});
        if (!node->Line_Starting("lumarsel-devsim node 5 started", std::chrono::seconds(10)))
            throw std::runtime_error("the converter did not start: " + node->Out() + node->Log());
    }
};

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
        QVERIFY(window.Btn_Disconnect->isEnabled());
        QTest::mouseClick(window.Btn_Disconnect, Qt::LeftButton);
        QCOMPARE(window.L_Connection->text(), QString("Not connected"));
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
        Drive_The_Node(plant.ws, plant.Bus());
    }

    // The same through an SLCAN adapter on the bus: a pseudo-terminal on
    // Linux, a COM port that wine maps to it on Windows.
    void theNodeIsReachedThroughAnSlcanAdapter() {
        Simulated_Plant plant;
#ifdef _WIN32
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr) QSKIP("wine's prefix is not known (WINEPREFIX)");
        const std::string link = std::string(prefix) + "/dosdevices/com42";
        const QString address = "slcan:COM42";
#else
        const std::string link = Path_Text(plant.ws.dir.path() / "ttySLCAN");
        const QString address = QString::fromStdString("slcan:" + link);
#endif
        test::Slcan_Adapter adapter(LUMARSEL_SLCAN, plant.Bus().toStdString(), link);
        Drive_The_Node(plant.ws, address);
    }
};

QTEST_MAIN(LiveWindowTest)
#include "Live_window_test.moc"
