// The Live window against the simulated converter on the virtual bus, both
// on 127.0.0.1: connect, read every object, write one and see the transmit
// PDO carry it, stop the node and see its state change.

#include "general_parameters/ParGen.h"
#include "gui/GuiTestSupport.h"
#include "images/ImageCompiler.h"
#include "live/ULive.h"
#include "support/CanBusServer.h"
#include "support/EditorWorkspace.h"
#include "support/HostileBusServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <chrono>

using namespace lumarsel;

namespace {

using Row = std::vector<std::string>;

// Node 5, operational by itself: object 0x2000.1 read and written at
// positions 10 and 11, read-only 0x2001.0 at 20, and transmit PDO 0x185
// sending 10 and 11 on change.
void Write_Configuration(const ConfigurationFiles& files) {
    Par_Gen record = Editor_Defaults();
    record[ParGenKey::CANopen_IDDev] = "5";
    record[ParGenKey::CANopen_Set_Operational] = "1";
    Write_ParGen(files.ParGen, record);
    Write_Table_File(SDO_Server_Table, files.SDO_Server_CANopen,
                     {TableRows{Row{"0x2000", "1", "2", "10", "11", "", "", "Lamp level"},
                                Row{"0x2001", "0", "1", "20", "", "", "", "Status"}},
                      TableRows{Row{"0x2000", "1", "2", "10", "11", "", "", "Set lamp level"}}});
    Write_Table_File(PDO_Table, files.PDO_CANopen,
                     {TableRows{}, TableRows{Row{"0x185", "2", "10", "11", "", "", "", "", "", "",
                                                 "0", "Y", "Levels out"}}});
    std::filesystem::create_directories(files.Bin_Dir);
    Build_Images(files);
}

QString Cell(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

class LiveWindowTest : public QObject {
    Q_OBJECT

private slots:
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
#ifdef _WIN32
        QSKIP("the simulated converter is a Linux program that this test starts directly");
#endif
        test::Editor_Workspace ws;
        Write_Configuration(ws.state.Files);
        test::CanBusServer bus(LUMARSEL_CANBUS);
        const QString address = QString("127.0.0.1:%1").arg(bus.Port());
        QProcess node;
        node.start(LUMARSEL_DEVSIM,
                   {"--images", QString::fromStdString(ws.state.Files.Bin_Dir.string()), "--can",
                    address, "--idle-exit", "60"});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += node.readAllStandardOutput()).contains("node 5 started") ||
                node.state() == QProcess::NotRunning,
            10000);
        QVERIFY2(node.state() == QProcess::Running, said + node.readAllStandardError());

        TFLive window(ws.context, nullptr);
        window.Load(Read_Configuration_Maps(ws.state.Files), 5);
        QCOMPARE(window.Grid_Objects->rowCount(), 2);
        QCOMPARE(Cell(window.Grid_Objects, 0, 2), QString("Lamp level"));
        QCOMPARE(Cell(window.Grid_Objects, 0, 4), QString("rw"));
        QCOMPARE(Cell(window.Grid_Objects, 1, 4), QString("ro"));

        window.E_Bus->setText(address);
        QTest::mouseClick(window.Btn_Connect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.L_Connection->text(), "Connected to " + address, 5000);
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
        node.terminate();
        node.waitForFinished();
    }
};

QTEST_MAIN(LiveWindowTest)
#include "Live_window_test.moc"
