// The plant window, reached from the main window, against simulated
// converters on addresses of 127/8: it lists the units of the workspace
// with what their images give, updates the chosen ones at once without
// blocking, with a progress bar each, and shows what each got.

#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "general_parameters/ParGen.h"
#include "gui/GuiTestSupport.h"
#include "images/History.h"
#include "main_window/ULumarseleFirmWare.h"
#include "plant/Derive.h"
#include "plant/UPlant.h"
#include "support/DeviceSimulator.h"
#include "support/Files.h"
#include "update/EchoClient.h"
#include "update/Ping.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <memory>

using namespace lumarsel;
using namespace lumarsel::test;
namespace fs = std::filesystem;

namespace {

bool Echo_Allowed() {
    try {
        Platform_Echo_Client client;
        return client.Echo({127, 0, 0, 1}, "probe", Echo_Timeout) > 0;
    } catch (const Error&) {
        return false;
    }
}

using Row = std::vector<std::string>;

// A template of node 1 whose transmit PDO follows its node, and three units
// derived from it in the workspace, nodes 2 to 4 on 127.0.7.2 to .4.
void Write_Plant(const fs::path& exe) {
    const fs::path tpl = exe / "template";
    fs::create_directories(tpl / "bin");
    Write_ParGen(tpl / "ParGen.xml", Editor_Defaults());
    Write_Table_File(PDO_Table, tpl / "PDO_CANopen.xml",
                     {TableRows{}, TableRows{Row{"0x181", "1", "10", "", "", "", "", "", "", "",
                                                 "100", "N", "Level"}}});
    fs::create_directories(exe / "PROJECTS");
    for (int k = 2; k <= 4; ++k)
        Derive_Unit(tpl, exe / "PROJECTS" / ("unit" + std::to_string(k)),
                    {std::to_string(k), "127.0.7." + std::to_string(k), std::nullopt},
                    Built_In_Catalogue());
}

QString Cell(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

int Bar(QTableWidget* table, int row) {
    return qobject_cast<QProgressBar*>(table->cellWidget(row, 6))->value();
}

} // namespace

class PlantWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    RecordingMessageBoxes boxes_;
    std::unique_ptr<TFLumarseleFirmWare> w_;

private slots:
    void init() {
        dir_ = std::make_unique<TempDir>();
        Write_Plant(dir_->path());
        boxes_ = RecordingMessageBoxes();
        w_ = std::make_unique<TFLumarseleFirmWare>(dir_->path(), boxes_);
        w_->show();
    }
    void cleanup() {
        w_.reset();
        dir_.reset();
    }

    // The button beside step 8 opens the window beside the main window,
    // whose steps stay usable; the units and the check are shown.
    void theMainWindowOpensItWithTheWorkspacesUnits() {
        QTest::mouseClick(w_->Btn_Plant, Qt::LeftButton);
        TFPlant& plant = *w_->FPlant();
        QVERIFY(plant.isVisible());
        QVERIFY(!plant.isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(w_->Btn_New->isEnabled());
        QCOMPARE(plant.Grid_Units->rowCount(), 3);
        QCOMPARE(Cell(plant.Grid_Units, 0, 0), QString("unit2"));
        QCOMPARE(Cell(plant.Grid_Units, 1, 1), QString("3"));
        QCOMPARE(Cell(plant.Grid_Units, 2, 2), QString("127.0.7.4"));
        QCOMPARE(Cell(plant.Grid_Units, 0, 3), QString("never"));
        QCOMPARE(Cell(plant.Grid_Units, 0, 5), QString("never"));
        QCOMPARE(plant.List_Check->count(), 1);
        QCOMPARE(plant.List_Check->item(0)->text(), QString("No two units share an identifier"));
        QCOMPARE(Caption(w_->Btn_Plant), QString("Plant Manager"));

        // Nothing chosen: it says so and starts nothing.
        QTest::mouseClick(plant.Btn_Update, Qt::LeftButton);
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QCOMPARE(boxes_.shown[0].text, std::string("Choose the units first: click their rows"));
        QVERIFY(!plant.Running());

        // A folder of no configuration is refused, the list kept.
        plant.E_Folder->setText(QString::fromStdString((dir_->path() / "MASTER").string()));
        QTest::mouseClick(plant.Btn_Load, Qt::LeftButton);
        QCOMPARE(boxes_.shown.size(), size_t(2));
        QVERIFY(boxes_.shown[1].text.find("holds no configuration") != std::string::npos);
        QCOMPARE(plant.Grid_Units->rowCount(), 3);
    }

    // Two updated at once, one of them refused by its device, while the
    // window goes on taking input; the histories and the rows say what each
    // got.
    void theChosenUnitsAreUpdatedAtOnceWithABarEach() {
        if (test::Under_Wine()) QSKIP(test::Wine_Shares_Udp_Ports);
        if (!Echo_Allowed()) QSKIP("this system allows no ICMP socket");
        fs::create_directory(dir_->path() / "good");
        DeviceSimulator good(LUMARSEL_DEVSIM, {"--memory-out", (dir_->path() / "good").string()},
                             2008, 2007, 60, "127.0.7.2");
        DeviceSimulator locked(LUMARSEL_DEVSIM, {"--protection", "0x123", "--loss", "30"}, 2008,
                               2007, 60, "127.0.7.3");
        QTest::mouseClick(w_->Btn_Plant, Qt::LeftButton);
        TFPlant& plant = *w_->FPlant();
        plant.Grid_Units->selectRow(0);
        plant.Grid_Units->selectionModel()->select(plant.Grid_Units->model()->index(1, 0),
                                                   QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
        QTest::mouseClick(plant.Btn_Update, Qt::LeftButton);
        QVERIFY(!plant.Btn_Update->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!plant.Running() && plant.Btn_Update->isEnabled(), 60000);
        QVERIFY(boxes_.shown.empty());
        QCOMPARE(Cell(plant.Grid_Units, 0, 5), QString("done"));
        QCOMPARE(Bar(plant.Grid_Units, 0), 100);
        QVERIFY2(Cell(plant.Grid_Units, 1, 5).contains("refused the protection code"),
                 qPrintable(Cell(plant.Grid_Units, 1, 5)));
        QCOMPARE(Cell(plant.Grid_Units, 2, 5), QString("never")); // not chosen
        QVERIFY(Cell(plant.Grid_Units, 0, 4).endsWith(", 127.0.7.2"));
        QVERIFY(Cell(plant.Grid_Units, 0, 3) != "never"); // compiled for its update
        QCOMPARE(plant.L_Summary->text(), QString("1 of 2 units done, 1 failed, 0 not started"));
        const fs::path unit = dir_->path() / "PROJECTS" / "unit2";
        QCOMPARE(Read_Text(dir_->path() / "good" / "80000.bin"),
                 Read_Text(unit / "bin" / "bank2.bin"));
        const History_Check history = Read_History(unit);
        QVERIFY(!history.First_Bad);
        QCOMPARE(history.Lines.back().Entry.Result, std::string("done"));

        // Shown again later, the rows read the histories.
        plant.Load();
        QCOMPARE(Cell(plant.Grid_Units, 0, 5), QString("done"));
        QVERIFY(Cell(plant.Grid_Units, 1, 5).startsWith("failed: "));
    }

    // A compile of the chosen unit, and the address typed over for its
    // update.
    void aCompileRecordsItsTimeAndTwoRowsOfOneAddressAreRefused() {
        QTest::mouseClick(w_->Btn_Plant, Qt::LeftButton);
        TFPlant& plant = *w_->FPlant();
        plant.Grid_Units->selectRow(2);
        QTest::mouseClick(plant.Btn_Compile, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!plant.Running(), 20000);
        QCOMPARE(Cell(plant.Grid_Units, 2, 5), QString("done"));
        const auto compile = Last_Compile(Read_History(dir_->path() / "PROJECTS" / "unit4").Lines);
        QVERIFY(compile);
        QCOMPARE(Cell(plant.Grid_Units, 2, 3), QString::fromStdString(compile->Time));

        plant.Grid_Units->item(1, 2)->setText("127.0.7.4");
        plant.Grid_Units->selectAll();
        QTest::mouseClick(plant.Btn_Update, Qt::LeftButton);
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QCOMPARE(boxes_.shown[0].text, std::string("unit3 and unit4 name one device address, "
                                                   "127.0.7.4: one update at a time per device"));
        QVERIFY(!plant.Running());
    }
};

QTEST_MAIN(PlantWindowTest)
#include "Plant_window_test.moc"
