/*
 * Tests CSV export and import in the SDO server, PDO and DALI editors, working the folder dialog
 * through its widgets. Each test keeps its CSV files in a temporary folder apart from the
 * configuration and changes them as text between export and import, as a spreadsheet would. An
 * import goes into the grids and not into the configuration file, which is written on OK. A
 * refused import has to leave the grids exactly as they were.
 */
#include "common/FileIo.h"
#include "editors/UDALI_Access.h"
#include "editors/USet_PDO_Access.h"
#include "editors/USet_SDO_Server_Access.h"
#include "gui/GuiTestSupport.h"
#include "support/EditorWorkspace.h"
#include "support/Files.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

using namespace lumarsel;
using lumarsel::test::Read_Text;
using lumarsel::test::TempDir;
using lumarsel::test::Write_Text;

namespace {

namespace fs = std::filesystem;

// Goes through UTF-16 so that characters outside the system's narrow encoding survive in the path.
QString Q_Path(const fs::path& path) {
    return QString::fromStdU16String(path.u16string());
}

// Clicks `button` and, in the folder dialog it opens, enters the folder and
// presses Enter; without a folder, cancels. Returns the dialog's start folder.
QString Choose_Folder(QPushButton* button, const std::optional<fs::path>& folder) {
    // Stays empty if one of the checks inside the callback fails before the folder is read,
    // because such a failure leaves just the callback.
    QString start;
    test::With_Modal([&] { QTest::mouseClick(button, Qt::LeftButton); },
                     [&](QDialog* d) {
                         auto* dialog = qobject_cast<QFileDialog*>(d);
                         QVERIFY(dialog != nullptr);
                         QCOMPARE(dialog->objectName(), QString("FolderDialog_CSV"));
                         // Read before the new folder is entered, so it is the folder the editor
                         // itself proposed.
                         start = dialog->directory().absolutePath();
                         if (!folder) {
                             dialog->reject();
                             return;
                         }
                         auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                         QVERIFY(edit != nullptr);
                         // Pasted whole: typed key by key, the completer
                         // would take over the path.
                         edit->setText(Q_Path(*folder));
                         QTest::keyClick(edit, Qt::Key_Return);
                     });
    return start;
}

// Returns a copy, so a snapshot taken before an import can be compared with the grid after it.
std::vector<std::string> Cells(const Grid& grid) {
    return grid.Cells;
}

// Edits cells through the grid's model, as the cell editor does.
void Set_Cells(QTableView* view, int row, const QStringList& texts) {
    // Starts at column 0. An empty text skips its column and does not clear it, so the helper can
    // fill cells but not empty them.
    for (int col = 0; col < texts.size(); ++col) {
        if (!texts[col].isEmpty())
            QVERIFY(view->model()->setData(view->model()->index(row, col), texts[col]));
    }
}

const std::string Server_Header =
    "Index,SubIndex,N Byte,Add Byte1,Add Byte2,Add Byte3,Add Byte4,Mnemonic\r\n";

} // namespace

class CsvWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Unsaved rows go out; rows edited in the spreadsheet come back into the
    // grids and reach the file only with OK.
    void mapEditorExportsEditsAndImports() {
        test::Editor_Workspace ws;
        TempDir csv;
        // Page 1 gets one row and page 2 none, before the editor that reads the file is
        // constructed.
        Write_Table_File(SDO_Server_Table, ws.state.Files.SDO_Server_CANopen,
                         {TableRows{{"0x2000", "0", "1", "5", "", "", "", "Temp"}}, {}});
        TFSet_SDO_Server_Access editor(ws.context, nullptr);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // An unsaved row on page 2.
        Set_Cells(editor.sgb, 0, {"0x2100", "1", "1", "9", "", "", "", "Level"});

        const QString start = Choose_Folder(editor.Btn_Export_Csv, csv.path());
        // The dialog starts in the workspace folder, not in the folder chosen for the export.
        QCOMPARE(start, QDir(Q_Path(ws.dir.path())).absolutePath());
        QVERIFY(ws.boxes.shown.empty());
        // Exported text starts with the UTF-8 byte order mark, ends its lines with CR LF and
        // writes empty cells as adjacent commas. Page 2's row is in its file although it was never
        // saved, so the export reads the grids and not the configuration file.
        QCOMPARE(Read_Text(csv / "SDO_Server_CANopen.SDO_Read.csv"),
                 "\xEF\xBB\xBF" + Server_Header + "0x2000,0,1,5,,,,Temp\r\n");
        QCOMPARE(Read_Text(csv / "SDO_Server_CANopen.SDO_Write.csv"),
                 "\xEF\xBB\xBF" + Server_Header + "0x2100,1,1,9,,,,Level\r\n");

        // In the spreadsheet: a second row with a comma, quotes and a line
        // break in its mnemonic; page 2's file is deleted, so it keeps its row.
        Write_Text(csv / "SDO_Server_CANopen.SDO_Read.csv",
                   Server_Header + "0x2000,0,1,5,,,,Temp\r\n" +
                       "0x2001,2,2,6,7,,,\"Hall 2, \"\"north\"\"\nlamp\"\r\n");
        fs::remove(csv / "SDO_Server_CANopen.SDO_Write.csv");
        const std::string saved = Read_Text(ws.state.Files.SDO_Server_CANopen);
        // The rewritten file has no byte order mark, and the line break inside its quoted field is
        // a bare LF; the import has to take both.
        Choose_Folder(editor.Btn_Import_Csv, csv.path());
        QVERIFY2(ws.boxes.shown.empty(), ws.boxes.Last().c_str());
        // Row 1, column 7 is the Mnemonic of the second row. The outer quotes are gone, each
        // doubled quote has become one, and the comma and the line break are kept as text.
        QCOMPARE(editor.sga->model()->index(1, 7).data(Qt::EditRole).toString(),
                 QString("Hall 2, \"north\"\nlamp"));
        QCOMPARE(editor.sgb->model()->index(0, 0).data(Qt::EditRole).toString(), QString("0x2100"));
        // The import alone must not have touched the configuration file; that happens with the OK
        // click below.
        QCOMPARE(Read_Text(ws.state.Files.SDO_Server_CANopen), saved);

        QTest::mouseClick(editor.Btn_OK, Qt::LeftButton);
        QVERIFY(!editor.isVisible());
        const TableFile file = Read_Table_File(SDO_Server_Table, ws.state.Files.SDO_Server_CANopen);
        QCOMPARE(file.Pages[0],
                 (TableRows{{"0x2000", "0", "1", "5", "", "", "", "Temp"},
                            {"0x2001", "2", "2", "6", "7", "", "", "Hall 2, \"north\"\nlamp"}}));
        QCOMPARE(file.Pages[1], (TableRows{{"0x2100", "1", "1", "9", "", "", "", "Level"}}));
    }

    // A row that breaks a rule is named with its file, line and column; the
    // grids stay as they were, and a cancelled dialog does nothing at all.
    void mapEditorRefusesABadRow() {
        test::Editor_Workspace ws;
        TempDir csv;
        TFSet_PDO_Access editor(ws.context, nullptr);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        Set_Cells(editor.sga, 0, {"0x181"});
        const auto before = Cells(editor.Editor().Page(0));
        Write_Text(csv / "PDO_CANopen.Receive_PDO.csv",
                   "COB-ID;Dimension;Add B1;Add B2;Add B3;Add B4;Add B5;Add B6;Add B7;Add B8;"
                   "TimeOut;Mnemonic\n0x182;2;0;1;;;;;;;0;a\n0x183;2;0;;;;;;;;0;b\n");

        Choose_Folder(editor.Btn_Import_Csv, std::nullopt);
        QVERIFY(ws.boxes.shown.empty());
        Choose_Folder(editor.Btn_Import_Csv, csv.path());
        QCOMPARE(ws.boxes.Texts(),
                 std::vector<std::string>{
                     "PDO_CANopen.Receive_PDO.csv, line 3, column 4 (Add B2): Error row 2!! "
                     "[Receive PDO] Address Byte2 must be between 0 and 1439"});
        // The valid row 0x182 was not taken over either: one bad row refuses the whole import.
        QCOMPARE(Cells(editor.Editor().Page(0)), before);
        QCOMPARE(editor.sga->model()->index(0, 0).data(Qt::EditRole).toString(), QString("0x181"));

        ws.boxes.Clear();
        // The workspace folder has no file with an expected CSV name, which is reported as a
        // message of its own.
        Choose_Folder(editor.Btn_Import_Csv, ws.dir.path());
        QCOMPARE(ws.boxes.Last(), Path_Text(ws.dir.path()) + " holds none of the CSV files");
        // OK was never pressed, so no configuration file was created.
        QVERIFY(!fs::exists(ws.state.Files.PDO_CANopen));
    }

    void daliListExportsEditsAndImports() {
        test::Editor_Workspace ws;
        TempDir csv;
        TFDALI_Access dialog(ws.context, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Gives each device a Y in the export, so the single changes below stand out.
        QTest::mouseClick(dialog.Btn_SelectAll, Qt::LeftButton);

        Choose_Folder(dialog.Btn_Export_Csv, csv.path());
        std::string text = Read_Text(csv / "DALI_Access.csv");
        QVERIFY(text.find("DALI ID Device 5,Y\r\n") != std::string::npos);
        // "Device 5,Y" is 10 characters long. The blank before the 5 keeps the search from
        // matching Device 15 or 25. The lower-case n also checks that the import accepts either
        // case.
        text.replace(text.find("Device 5,Y"), 10, "Device 5,n");
        Write_Text(csv / "DALI_Access.csv", text);
        Choose_Folder(dialog.Btn_Import_Csv, csv.path());
        QVERIFY(ws.boxes.shown.empty());
        QCOMPARE(dialog.ACG_DALI_Device->model()->index(5, 1).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));

        const auto before = Cells(dialog.Editor().Device_Grid());
        text.replace(text.find("Device 7,Y"), 10, "Device 7,x");
        Write_Text(csv / "DALI_Access.csv", text);
        Choose_Folder(dialog.Btn_Import_Csv, csv.path());
        QCOMPARE(ws.boxes.Last(),
                 std::string("DALI_Access.csv, line 9, column 2 (Enable): Enable must be Y or N"));
        QCOMPARE(Cells(dialog.Editor().Device_Grid()), before);

        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        const DALI_Access saved = Read_DALI_Access(ws.state.Files.DALI_Access);
        // Just device 5 is off. That came from the first import; the refused second one left no
        // trace in what OK saved.
        for (size_t n = 0; n < saved.Devices.size(); ++n)
            QCOMPARE(saved.Devices[n].Enabled, n != 5);
    }
};

QTEST_MAIN(CsvWindowTest)
#include "Csv_window_test.moc"
