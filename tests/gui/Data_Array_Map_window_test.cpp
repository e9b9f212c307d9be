/*
 * Drives the Data Array Map dialog with simulated clicks and keys and checks the conflicts, rows,
 * information lines and mapping sheets it yields. The tests write PDO tables into a workspace and
 * open the map from saved files, from the PDO editor or from the main window. While the dialog is
 * modal, a callback acts on it and copies what it shows into locals, which are compared after it
 * closes. The helpers at the top build the table rows, read list texts, click a cell by position
 * and work the save dialog. Errors go to a recording message box object that the tests inspect.
 */
#include "analysis/MappingSheet.h"
#include "analysis/UData_Array_Map.h"
#include "common/Errors.h"
#include "editors/USet_PDO_Access.h"
#include "gui/GuiTestSupport.h"
#include "images/ImageCompiler.h"
#include "main_window/ULumarseleFirmWare.h"
#include "main_window/UNew_Project.h"
#include "support/EditorWorkspace.h"
#include "support/Files.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <memory>

using namespace lumarsel;
using lumarsel::test::RecordingMessageBoxes;

namespace {

using Workspace = test::Editor_Workspace;

// Builds one table row with a single mapped byte. The first ten cells are the same for both
// directions: COB-ID, a dimension of 1, the address of that byte and seven blank cells. A transmit
// row then gets three more cells and ends at 13, a receive row gets two and ends at 12.
std::vector<std::string> PDO_Row(const std::string& cob_id, const std::string& address,
                                 bool transmit) {
    std::vector<std::string> row = {cob_id, "1", address, "", "", "", "", "", "", ""};
    // The tail differs in length as well as content, so a receive row cannot be turned into a
    // transmit row by changing a single cell. The closing "in" of a receive row comes back in the
    // map's row text, as in "writes byte 1 (in)".
    const std::vector<std::string> rest = transmit ? std::vector<std::string>{"100", "N", "out"}
                                                   : std::vector<std::string>{"0", "in"};
    row.insert(row.end(), rest.begin(), rest.end());
    return row;
}

// Receive PDO 0x201 writes 10, transmit PDO 0x181 reads it: nothing to warn.
void Write_Clean(const ConfigurationFiles& files) {
    // The first group of rows is the receive table and the second the transmit table. Swapping
    // them would turn the writer of position 10 into its reader.
    Write_Table_File(
        PDO_Table, files.PDO_CANopen,
        {TableRows{PDO_Row("0x201", "10", false)}, TableRows{PDO_Row("0x181", "10", true)}});
}

// Two receive PDOs write 10, and share COB-ID 0x201.
void Write_Conflicts(const ConfigurationFiles& files) {
    // Both rows go into the receive group and the transmit group stays empty. That gives exactly
    // two warnings: one for position 10 written twice and one for the shared COB-ID.
    Write_Table_File(
        PDO_Table, files.PDO_CANopen,
        {TableRows{PDO_Row("0x201", "10", false), PDO_Row("0x201", "10", false)}, TableRows{}});
}

// Copies the texts out in display order, so they can still be compared once the dialog has closed
// or its lists have been refilled.
QStringList Items(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Presses "Save mapping sheet" in the shown map and types `name` into the
// save dialog; returns the dialog's object name. (The dialog completes a
// name that begins like a file of the folder, so tests give names that
// begin otherwise.)
QString Save_Sheet(TFData_Array_Map& window, const QString& name) {
    QString seen;
    // The click blocks while the save dialog is open, so the typing has to happen in the second
    // callback. This runs inside the map's own modal callback, which makes it a modal dialog
    // nested in another.
    test::With_Modal([&] { QTest::mouseClick(window.Btn_Save_Sheet, Qt::LeftButton); },
                     [&](QDialog* d) {
                         seen = d->objectName();
                         auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
                         // A failed QVERIFY returns from this lambda only. The caller carries on
                         // and then fails on its own comparisons, for example when the expected
                         // file is not there.
                         QVERIFY(edit != nullptr);
                         QTest::keyClicks(edit, name);
                         // Return accepts the dialog with the typed name. The name is relative, so
                         // the file lands in the folder the dialog opened in, which the tests
                         // expect to be the workspace folder.
                         QTest::keyClick(edit, Qt::Key_Return);
                     });
    return seen;
}

// Clicks one cell as a user would. The grid is looked up by object name and the window itself
// supplies the point, so the tests need not know the cell size or the number of columns.
void Click_Position(TFData_Array_Map& window, size_t position) {
    QTest::mouseClick(window.findChild<QWidget*>("Grid_Array"), Qt::LeftButton, {},
                      window.Cell_Centre(position));
}

} // namespace

// Each slot is a separate test with its own workspace or temporary folder, so no files or recorded
// boxes carry over from one to the next and the order does not matter.
class DataArrayMapWindowTest : public QObject {
    Q_OBJECT

private slots:
    void Lists_Each_Conflict_And_The_Rows_Behind_A_Cell() {
        Workspace ws;
        // The table has to be on disk before Show_Saved, because the map reads the configuration
        // files when it is shown.
        Write_Conflicts(ws.state.Files);
        TFData_Array_Map window(ws.context, nullptr);
        QStringList warnings, rows, empty_rows;
        QString rows_label, empty_label, warning_label;
        test::With_Modal([&] { window.Show_Saved(); },
                         [&](QDialog*) {
                             warnings = Items(window.LB_Warnings);
                             // Position 10 has two writers and position 11 has none, so the two
                             // clicks cover a filled and an empty row list. The texts are copied
                             // after each click because the next one replaces them.
                             Click_Position(window, 10);
                             rows = Items(window.LB_Rows);
                             rows_label = window.L_Rows->text();
                             Click_Position(window, 11);
                             empty_rows = Items(window.LB_Rows);
                             empty_label = window.L_Rows->text();
                             // Selecting a warning must lead back to its position. The label reads
                             // position 11 before this line, so seeing position 10 afterwards
                             // proves that the selection changed it.
                             window.LB_Warnings->setCurrentRow(0);
                             warning_label = window.L_Rows->text();
                             QTest::mouseClick(window.Btn_Close, Qt::LeftButton);
                         });
        // The texts are compared in full and in order: the warning about the position comes before
        // the one about the COB-ID. Row numbers count from 1 within their table.
        QCOMPARE(warnings,
                 QStringList({"Warning: position 10 is written more than once, by PDO, "
                              "Receive PDO, row 1; PDO, Receive PDO, row 2",
                              "Warning: COB-ID 0x201 is used by more than one PDO: PDO, Receive "
                              "PDO, row 1; PDO, Receive PDO, row 2"}));
        QCOMPARE(rows_label, QString("Rows behind position 10:"));
        QCOMPARE(rows, QStringList({"PDO, Receive PDO, row 1 writes byte 1 (in)",
                                    "PDO, Receive PDO, row 2 writes byte 1 (in)"}));
        QCOMPARE(empty_label, QString("No row reads or writes position 11."));
        QCOMPARE(warning_label, QString("Rows behind position 10:"));
        QVERIFY(empty_rows.isEmpty());
        QVERIFY(window.isHidden());
        // Conflicts belong in the list only. A configuration with warnings still opens without a
        // message box.
        QVERIFY(ws.boxes.shown.empty());
    }

    // Warnings stand apart from information, which is shown on demand; the
    // panel says how to pick a cell, and the arrow keys move over the cells.
    void Information_Apart_And_The_Cells_By_Keyboard() {
        Workspace ws;
        // Two transmit PDOs read positions that nothing on the CANopen side
        // writes, beside the conflict of the two receive PDOs.
        Write_Table_File(PDO_Table, ws.state.Files.PDO_CANopen,
                         {TableRows{PDO_Row("0x201", "10", false), PDO_Row("0x202", "10", false)},
                          TableRows{PDO_Row("0x181", "20", true), PDO_Row("0x182", "21", true)}});
        // The receive rows have different COB-IDs here, so the double write to position 10 is the
        // only warning. Positions 20 and 21 are read but not written by these tables and give the
        // two information lines.
        TFData_Array_Map window(ws.context, nullptr);
        QStringList warnings, informations, hint;
        QString box;
        // Starts as true, the opposite of what is expected, so the test fails if the callback does
        // not get as far as reading it.
        bool shown_at_first = true;
        std::vector<QString> labels;
        test::With_Modal([&] { window.Show_Saved(); },
                         [&](QDialog* d) {
                             QVERIFY(test::Activate(d));
                             warnings = Items(window.LB_Warnings);
                             // Read before any cell is picked, because the hint stands in the same
                             // list that later holds the rows.
                             hint = Items(window.LB_Rows);
                             box = window.CB_Show_Information->text();
                             shown_at_first = window.LB_Information->isVisible();
                             // The space key toggles the check box, which must reveal the
                             // information list. The list was hidden when the dialog opened.
                             QTest::keyClick(window.CB_Show_Information, Qt::Key_Space);
                             QVERIFY(window.LB_Information->isVisible());
                             informations = Items(window.LB_Information);
                             // Picking an information line shows its position's rows.
                             window.LB_Information->setCurrentRow(1);
                             labels.push_back(window.L_Rows->text());
                             QWidget* grid = window.findChild<QWidget*>("Grid_Array");
                             grid->setFocus();
                             // The path shows rows of 48 cells. From 21, Left gives 20, Down adds
                             // 48 to give 68, End goes to the last cell of that row, 95, and Up
                             // takes 48 off to give 47. That is the end of the first row, so Right
                             // stays there, and Home goes to 0.
                             for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Down, Qt::Key_End,
                                                       Qt::Key_Up, Qt::Key_Right, Qt::Key_Home}) {
                                 QTest::keyClick(grid, key);
                                 // Recorded after every key, so with the label of the picked
                                 // information line there are seven entries, and a wrong step
                                 // shows up at its own place in the comparison.
                                 labels.push_back(window.L_Rows->text());
                             }
                             window.accept();
                         });
        QCOMPARE(warnings, QStringList({"Warning: position 10 is written more than once, by PDO, "
                                        "Receive PDO, row 1; PDO, Receive PDO, row 2"}));
        QCOMPARE(hint, QStringList({"Click a cell, or move to it with the arrow keys, to list the "
                                    "rows that read or write its position."}));
        QCOMPARE(box, QString("Show information (2)"));
        QVERIFY(!shown_at_first);
        // The size is checked first, because the next line indexes the list and a failed
        // comparison leaves the test before that happens.
        QCOMPARE(informations.size(), 2);
        QVERIFY(informations[0].startsWith("Information: position 20 is read by"));
        QCOMPARE(labels,
                 (std::vector<QString>{
                     "Rows behind position 21:", "Rows behind position 20:",
                     "No row reads or writes position 68.", "No row reads or writes position 95.",
                     "No row reads or writes position 47.", "No row reads or writes position 47.",
                     "No row reads or writes position 0."}));
    }

    void A_Clean_Configuration_Shows_No_Conflict() {
        Workspace ws;
        Write_Clean(ws.state.Files);
        TFData_Array_Map window(ws.context, nullptr);
        QStringList warnings;
        test::With_Modal([&] { window.Show_Saved(); },
                         [&](QDialog*) { warnings = Items(window.LB_Warnings); });
        // With nothing to warn about the list is not left empty: it holds one line saying so. A
        // count of one therefore does not by itself mean a conflict.
        QCOMPARE(warnings, QStringList({"No conflicts found."}));
    }

    void A_Malformed_File_Is_Reported_And_Nothing_Shown() {
        Workspace ws;
        // The element is opened but not closed, so the text is not well-formed XML and cannot be
        // read as a table.
        test::Write_Text(ws.state.Files.SDO_Client_CANopen, "<SDO_Client_CANopen>");
        TFData_Array_Map window(ws.context, nullptr);
        // Called directly, without a modal callback, because no dialog is expected here. If the
        // map did open, this call would wait for someone to close it.
        window.Show_Saved();
        QCOMPARE(ws.boxes.shown.size(), size_t{1});
        // Only the file name is looked for, so the wording of the parse error can change without
        // breaking the test.
        QVERIFY(ws.boxes.shown[0].text.find("SDO_Client_CANopen.xml") != std::string::npos);
    }

    // The editor shows the rows it holds, before they are saved.
    void The_Pdo_Editor_Shows_Its_Unsaved_Rows() {
        Workspace ws;
        Write_Clean(ws.state.Files);
        TFSet_PDO_Access editor(ws.context, nullptr);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // A second receive PDO with the first one's COB-ID.
        QAbstractItemModel* model = editor.sga->model();
        // These fill COB-ID, dimension and address of the row at index 1, just below the saved
        // receive row at index 0. Address 20 differs from the saved 10, so the COB-ID is the only
        // thing the two rows share.
        const QStringList cells = {"0x201", "1", "20"};
        for (int col = 0; col < cells.size(); ++col)
            model->setData(model->index(1, col), cells[col], Qt::EditRole);
        QStringList warnings;
        test::With_Modal([&] { QTest::mouseClick(editor.Btn_Data_Array_Map, Qt::LeftButton); },
                         [&](QDialog* d) {
                             QCOMPARE(d->objectName(), QString("TFData_Array_Map"));
                             // The list is read through the editor's own map, which is the dialog
                             // that the button opened.
                             warnings = Items(editor.FData_Array_Map->LB_Warnings);
                         });
        // The saved file alone has no conflict, so this warning can only come from the row that
        // was typed in and not saved.
        QCOMPARE(warnings, QStringList({"Warning: COB-ID 0x201 is used by more than one PDO: PDO, "
                                        "Receive PDO, row 1; PDO, Receive PDO, row 2"}));
        QVERIFY(editor.isVisible()); // the editor stays open, nothing saved
        editor.reject();
    }

    // Markdown by default, CSV for a .csv name, both of the saved files.
    void Saves_The_Mapping_Sheet_Where_The_User_Chose() {
        Workspace ws;
        ws.state.Conf_Name = "Plant";
        Write_Conflicts(ws.state.Files);
        TFData_Array_Map window(ws.context, nullptr);
        QString dialog;
        test::With_Modal([&] { window.Show_Saved(); },
                         [&](QDialog*) {
                             QCOMPARE(test::Caption(window.Btn_Save_Sheet),
                                      QString("Save mapping sheet"));
                             // A name without an extension is expected to become sheet.md, while
                             // rows.csv keeps its own. Both are saved from one opening of the map,
                             // so the first save must leave it usable.
                             dialog = Save_Sheet(window, "sheet");
                             Save_Sheet(window, "rows.csv");
                             QTest::mouseClick(window.Btn_Close, Qt::LeftButton);
                         });
        QCOMPARE(dialog, QString("SaveDialog_Mapping_Sheet"));
        // The expected texts are built from the same saved files with the library's own functions.
        // The test thus checks that the dialog writes their result unchanged, and the two searches
        // below check some of the content itself.
        const Mapping_Sheet sheet = Saved_Mapping_Sheet(ws.state.Files, "Plant", ws.catalogue);
        const std::string markdown = test::Read_Text(ws.dir / "sheet.md");
        QCOMPARE(markdown, Sheet_Markdown(sheet, ws.catalogue));
        // A find result of 0 means that the file begins with this heading, which carries the
        // configuration name set above.
        QVERIFY(markdown.find("# Mapping sheet of Plant\n") == 0);
        QVERIFY(markdown.find("COB-ID 0x201 is used by more than one PDO") != std::string::npos);
        QCOMPARE(test::Read_Text(ws.dir / "rows.csv"), Sheet_CSV(sheet, ws.catalogue));
        QVERIFY(ws.boxes.shown.empty());
    }

    // The map shows an editor's rows before OK, the sheet what the images
    // are made from: the saved files.
    void The_Sheet_From_An_Editor_Holds_The_Saved_Rows() {
        Workspace ws;
        ws.state.Conf_Name = "Plant";
        Write_Clean(ws.state.Files);
        TFSet_PDO_Access editor(ws.context, nullptr);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QAbstractItemModel* model = editor.sga->model();
        const QStringList cells = {"0x201", "1", "20"};
        for (int col = 0; col < cells.size(); ++col)
            model->setData(model->index(1, col), cells[col], Qt::EditRole);
        int shown_warnings = 0;
        test::With_Modal([&] { QTest::mouseClick(editor.Btn_Data_Array_Map, Qt::LeftButton); },
                         [&](QDialog*) {
                             TFData_Array_Map& map = *editor.FData_Array_Map;
                             shown_warnings = Items(map.LB_Warnings).size();
                             Save_Sheet(map, "sheet.md");
                             map.accept();
                         });
        editor.reject();
        // The map counts the unsaved row while the sheet below reports no conflict, both taken
        // from the same open dialog. This contrast is what the test is about.
        QCOMPARE(shown_warnings, 1); // the unsaved row's shared COB-ID
        const std::string markdown = test::Read_Text(ws.dir / "sheet.md");
        QCOMPARE(markdown,
                 Sheet_Markdown(Saved_Mapping_Sheet(ws.state.Files, "Plant", ws.catalogue),
                                ws.catalogue));
        QVERIFY(markdown.find("No conflicts found.") != std::string::npos);
    }

    void A_Configuration_The_Compiler_Refuses_Writes_No_Sheet() {
        Workspace ws;
        // A dimension of "one" is well-formed XML but not a number, so the file can be parsed and
        // is refused only when its values are read.
        test::Write_Text(ws.state.Files.PDO_CANopen,
                         "<PDO_CANopen><Receive_PDO><row COB-ID=\"0x201\" Dimension=\"one\"/>"
                         "</Receive_PDO></PDO_CANopen>");
        std::string compiler_error;
        // Compiling first captures the compiler's own message, so the test can demand the same
        // text from the dialog without spelling it out. The check below makes sure that it really
        // was refused.
        try {
            Compile_Images(ws.state.Files);
        } catch (const Error& e) {
            compiler_error = e.what();
        }
        QVERIFY(!compiler_error.empty());
        TFData_Array_Map window(ws.context, nullptr);
        test::With_Modal([&] { window.Show_Saved(); },
                         [&](QDialog*) {
                             Save_Sheet(window, "sheet");
                             window.accept();
                         });
        // Exactly one box is allowed for opening the map and saving together, and its text must
        // equal the compiler's message.
        QCOMPARE(ws.boxes.Texts(), std::vector<std::string>{compiler_error});
        QVERIFY(!std::filesystem::exists(ws.dir / "sheet.md"));
    }

    void The_Main_Window_Opens_It_Beside_The_Steps() {
        test::TempDir dir;
        RecordingMessageBoxes boxes;
        TFLumarseleFirmWare w(dir.path(), boxes);
        w.show();
        QCOMPARE(lumarsel::test::Caption(w.Btn_Data_Array_Map), QString("Data Array Map"));
        // No configuration is open yet, so the button must answer with a message from the
        // catalogue instead of the map. The click therefore needs no modal callback.
        QTest::mouseClick(w.Btn_Data_Array_Map, Qt::LeftButton);
        QCOMPARE(boxes.Texts(), std::vector<std::string>({w.Catalogue()[18]}));

        test::With_Modal([&] { QTest::mouseClick(w.Btn_New, Qt::LeftButton); },
                         [&](QDialog*) {
                             QTest::keyClicks(w.FNew_Project()->E_New_Proj, "Plant");
                             QTest::mouseClick(w.FNew_Project()->Btn_OK, Qt::LeftButton);
                         });
        // Written only after the project has been created, because the file paths in the state
        // belong to the open configuration.
        Write_Conflicts(w.State().Files);
        QString opened;
        int warnings = 0;
        test::With_Modal([&] { QTest::mouseClick(w.Btn_Data_Array_Map, Qt::LeftButton); },
                         [&](QDialog* d) {
                             opened = d->objectName();
                             // The main window's map is reached through the dialog and object
                             // names. The count of 2 below is the double write to position 10 plus
                             // the shared COB-ID.
                             warnings = d->findChild<QListWidget*>("LB_Warnings")->count();
                         });
        QCOMPARE(opened, QString("TFData_Array_Map"));
        QCOMPARE(warnings, 2);
    }
};

QTEST_MAIN(DataArrayMapWindowTest)
#include "Data_Array_Map_window_test.moc"
