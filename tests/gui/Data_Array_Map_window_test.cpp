#include "analysis/UData_Array_Map.h"
#include "canopen_maps/USet_PDO_Access.h"
#include "gui/GuiTestSupport.h"
#include "main_window/ULumarseleFirmWare.h"
#include "main_window/UNew_Project.h"
#include "support/EditorWorkspace.h"
#include "support/Files.h"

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

std::vector<std::string> PDO_Row(const std::string& cob_id, const std::string& address,
                                 bool transmit) {
    std::vector<std::string> row = {cob_id, "1", address, "", "", "", "", "", "", ""};
    const std::vector<std::string> rest = transmit ? std::vector<std::string>{"100", "N", "out"}
                                                   : std::vector<std::string>{"0", "in"};
    row.insert(row.end(), rest.begin(), rest.end());
    return row;
}

// Receive PDO 0x201 writes 10, transmit PDO 0x181 reads it: nothing to warn.
void Write_Clean(const ConfigurationFiles& files) {
    Write_Table_File(
        PDO_Table, files.PDO_CANopen,
        {TableRows{PDO_Row("0x201", "10", false)}, TableRows{PDO_Row("0x181", "10", true)}});
}

// Two receive PDOs write 10, and share COB-ID 0x201.
void Write_Conflicts(const ConfigurationFiles& files) {
    Write_Table_File(
        PDO_Table, files.PDO_CANopen,
        {TableRows{PDO_Row("0x201", "10", false), PDO_Row("0x201", "10", false)}, TableRows{}});
}

QStringList Items(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

void Click_Position(TFData_Array_Map& window, size_t position) {
    QTest::mouseClick(window.findChild<QWidget*>("Grid_Array"), Qt::LeftButton, {},
                      window.Cell_Centre(position));
}

} // namespace

class DataArrayMapWindowTest : public QObject {
    Q_OBJECT

private slots:
    void Lists_Each_Conflict_And_The_Rows_Behind_A_Cell() {
        Workspace ws;
        Write_Conflicts(ws.state.Files);
        TFData_Array_Map window(ws.context, nullptr);
        QStringList warnings, rows, empty_rows;
        QString rows_label, empty_label, warning_label;
        test::With_Modal([&] { window.Show_Saved(); },
                         [&](QDialog*) {
                             warnings = Items(window.LB_Warnings);
                             Click_Position(window, 10);
                             rows = Items(window.LB_Rows);
                             rows_label = window.L_Rows->text();
                             Click_Position(window, 11);
                             empty_rows = Items(window.LB_Rows);
                             empty_label = window.L_Rows->text();
                             window.LB_Warnings->setCurrentRow(0);
                             warning_label = window.L_Rows->text();
                             QTest::mouseClick(window.Btn_Close, Qt::LeftButton);
                         });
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
        QVERIFY(ws.boxes.shown.empty());
    }

    void A_Clean_Configuration_Shows_No_Conflict() {
        Workspace ws;
        Write_Clean(ws.state.Files);
        TFData_Array_Map window(ws.context, nullptr);
        QStringList warnings;
        test::With_Modal([&] { window.Show_Saved(); },
                         [&](QDialog*) { warnings = Items(window.LB_Warnings); });
        QCOMPARE(warnings, QStringList({"No conflicts found."}));
    }

    void A_Malformed_File_Is_Reported_And_Nothing_Shown() {
        Workspace ws;
        test::Write_Text(ws.state.Files.SDO_Client_CANopen, "<SDO_Client_CANopen>");
        TFData_Array_Map window(ws.context, nullptr);
        window.Show_Saved();
        QCOMPARE(ws.boxes.shown.size(), size_t{1});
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
        const QStringList cells = {"0x201", "1", "20"};
        for (int col = 0; col < cells.size(); ++col)
            model->setData(model->index(1, col), cells[col], Qt::EditRole);
        QStringList warnings;
        test::With_Modal([&] { QTest::mouseClick(editor.Btn_Data_Array_Map, Qt::LeftButton); },
                         [&](QDialog* d) {
                             QCOMPARE(d->objectName(), QString("TFData_Array_Map"));
                             warnings = Items(editor.FData_Array_Map->LB_Warnings);
                         });
        QCOMPARE(warnings, QStringList({"Warning: COB-ID 0x201 is used by more than one PDO: PDO, "
                                        "Receive PDO, row 1; PDO, Receive PDO, row 2"}));
        QVERIFY(editor.isVisible()); // the editor stays open, nothing saved
        editor.reject();
    }

    void The_Main_Window_Opens_It_Beside_The_Steps() {
        test::TempDir dir;
        RecordingMessageBoxes boxes;
        TFLumarseleFirmWare w(dir.path(), boxes);
        w.show();
        QCOMPARE(lumarsel::test::Caption(w.Btn_Data_Array_Map), QString("Data Array Map"));
        QTest::mouseClick(w.Btn_Data_Array_Map, Qt::LeftButton);
        QCOMPARE(boxes.Texts(), std::vector<std::string>({w.Catalogue()[18]}));

        test::With_Modal([&] { QTest::mouseClick(w.Btn_New, Qt::LeftButton); },
                         [&](QDialog*) {
                             QTest::keyClicks(w.FNew_Project()->E_New_Proj, "Plant");
                             QTest::mouseClick(w.FNew_Project()->Btn_OK, Qt::LeftButton);
                         });
        Write_Conflicts(w.State().Files);
        QString opened;
        int warnings = 0;
        test::With_Modal([&] { QTest::mouseClick(w.Btn_Data_Array_Map, Qt::LeftButton); },
                         [&](QDialog* d) {
                             opened = d->objectName();
                             warnings = d->findChild<QListWidget*>("LB_Warnings")->count();
                         });
        QCOMPARE(opened, QString("TFData_Array_Map"));
        QCOMPARE(warnings, 2);
    }
};

QTEST_MAIN(DataArrayMapWindowTest)
#include "Data_Array_Map_window_test.moc"
