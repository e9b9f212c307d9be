// Two editor windows on one configuration, as two configurators on one
// workspace: OK in the second after a save in the first asks, and each
// answer does what the question says, in the windows' own controls.

#include "editors/UDALI_Access.h"
#include "editors/USet_SDO_Server_Access.h"
#include "general_parameters/ParGen.h"
#include "general_parameters/UParGen.h"
#include "gui/GuiTestSupport.h"
#include "localisation/ShippedLanguages.h"
#include "shell/QtMessageBoxes.h"
#include "support/Files.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <memory>

using namespace lumarsel;
using lumarsel::test::RecordingMessageBoxes;
namespace fs = std::filesystem;

namespace {

// Positions in the list of captions that a question offers. The recording boxes are scripted with
// these numbers, and the last test ties two of them to the real box: its first caption returns 0
// and Escape returns 2.
constexpr size_t Show_Other = 0, Keep_Mine = 1, Cancel = 2;

// One configuration in its own temporary directory. The context is built from the state, catalogue
// and boxes, so it has to stay declared after them.
struct Workspace {
    test::TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    RecordingMessageBoxes boxes;
    AppContext context{state, catalogue, boxes};

    Workspace() {
        // The path is set before Set_Files, and Bin_Dir is read only after that call. The folder
        // name "Hall" comes back in the question text that the first test checks.
        state.Conf_Path = dir / "PROJECTS" / "Hall";
        state.Set_Files();
        fs::create_directories(state.Files.Bin_Dir);
        catalogue.Fill_Default_Language();
    }
};

bool Show(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// Types into a cell's editor and presses Enter, as the user does.
void Type_Cell(QTableView* view, int row, int col, const QString& text) {
    const QModelIndex index = view->model()->index(row, col);
    view->setCurrentIndex(index);
    view->edit(index);
    // The cast gives null when no line edit is open on the cell. QVERIFY then records the failure
    // but leaves only this helper, so the calling test runs on.
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index));
    QVERIFY(editor != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's stock delegate commits on Return through a queued call, so events must run before the
    // model holds the new text.
    QCoreApplication::processEvents();
}

// An SDO server row for object `index`.
void Type_Row(TFMapping_Table_Editor& window, const QString& index) {
    // Always fills row 0, so a second call overwrites the row: 0x2003 typed after 0x2001 leaves
    // one row, not two.
    const QStringList cells = {index, "0", "1", "0"};
    for (int col = 0; col < cells.size(); ++col)
        Type_Cell(window.sga, 0, col, cells[col]);
}

QString Cell(QTableView* view, int row, int col) {
    return view->model()->index(row, col).data(Qt::EditRole).toString();
}

QString Saved_Index(const Workspace& ws) {
    // Reads the file from disk rather than a window's grid, so it shows what was really saved. A
    // first page without rows gives an empty string.
    const TableFile file = Read_Table_File(SDO_Server_Table, ws.state.Files.SDO_Server_CANopen);
    return file.Pages[0].empty() ? QString() : Q(file.Pages[0][0][0]);
}

void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void Click_Box(TFDALI_Access& window, int device) {
    QTableView* grid = window.ACG_DALI_Device;
    const QModelIndex cell = grid->model()->index(device, 1);
    // An item scrolled out of sight has no clickable place in the viewport, so it is brought into
    // view before its rectangle is taken. That rectangle is in viewport coordinates, which is why
    // the click goes to the viewport and not to the grid.
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
}

bool Ticked(TFDALI_Access& window, int device) {
    return window.ACG_DALI_Device->model()->index(device, 1).data(Qt::CheckStateRole).toInt() ==
           Qt::Checked;
}

void Type(QLineEdit* edit, const QString& text) {
    // Clearing first makes the text replace the old value instead of adding to it. Key events also
    // emit textEdited, which setText would not.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class OtherChangeWindowTest : public QObject {
    Q_OBJECT

private slots:
    void two_map_editors_ask_and_each_answer_does_what_it_says() {
        Workspace ws;
        // Both windows are open before either saves, so B still works from the state before
        // 0x2001.
        TFSet_SDO_Server_Access a(ws.context, nullptr), b(ws.context, nullptr);
        QVERIFY(Show(&a));
        QVERIFY(Show(&b));
        Type_Row(a, "0x2001");
        Click(a.Btn_OK);
        QVERIFY(!a.isVisible());
        QCOMPARE(Saved_Index(ws), QString("0x2001"));

        Type_Row(b, "0x2002");
        // Cancel must change nothing: B stays open with 0x2002 in its grid, and the file keeps A's
        // 0x2001.
        ws.boxes.choices = {Cancel};
        Click(b.Btn_OK);
        QVERIFY(b.isVisible());
        QCOMPARE(ws.boxes.shown.size(), size_t{1});
        QCOMPARE(ws.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Choice);
        QVERIFY(ws.boxes.Last().find("SDO_Server_CANopen.xml of the configuration \"Hall\"") !=
                std::string::npos);
        QCOMPARE(Cell(b.sga, 0, 0), QString("0x2002"));
        QCOMPARE(Saved_Index(ws), QString("0x2001"));

        // Shown: the grid holds what A saved, and leaving asks nothing.
        ws.boxes.choices = {Show_Other};
        // B still holds its unsaved 0x2002 after the cancel, so the same click asks again.
        Click(b.Btn_OK);
        QVERIFY(b.isVisible());
        QCOMPARE(Cell(b.sga, 0, 0), QString("0x2001"));
        QVERIFY(!b.Editor().Is_Change());

        // Kept: B's row replaces A's.
        Type_Row(b, "0x2003");
        // A saves 0x2004 after B has taken over 0x2001, which gives B a new change to ask about.
        QVERIFY(Show(&a));
        Type_Row(a, "0x2004");
        Click(a.Btn_OK);
        // Drops the earlier questions, so the count of one below belongs to B's last OK alone.
        ws.boxes.Clear();
        ws.boxes.choices = {Keep_Mine};
        Click(b.Btn_OK);
        QVERIFY(!b.isVisible());
        QCOMPARE(ws.boxes.shown.size(), size_t{1});
        QCOMPARE(Saved_Index(ws), QString("0x2003"));
    }

    void the_DALI_list_and_the_settings_show_the_other_change() {
        Workspace ws;
        TFDALI_Access dali_a(ws.context, nullptr), dali_b(ws.context, nullptr);
        QVERIFY(Show(&dali_a));
        QVERIFY(Show(&dali_b));
        // The windows tick different devices, so the result tells replacing from merging: after
        // Show_Other, device 4 is ticked and B's own 9 is gone.
        Click_Box(dali_a, 4);
        Click(dali_a.Btn_OK);
        Click_Box(dali_b, 9);
        ws.boxes.choices = {Show_Other};
        Click(dali_b.Btn_OK);
        QVERIFY(dali_b.isVisible());
        QCOMPARE(ws.boxes.shown.size(), size_t{1});
        QVERIFY(Ticked(dali_b, 4));
        QVERIFY(!Ticked(dali_b, 9));

        ws.boxes.Clear();
        TFParGen settings_a(ws.context, nullptr), settings_b(ws.context, nullptr);
        QVERIFY(Show(&settings_a));
        QVERIFY(Show(&settings_b));
        Type(settings_a.E_IP4, "31");
        Click(settings_a.Btn_OK);
        QVERIFY(!settings_a.isVisible());
        Type(settings_b.E_IP4, "32");
        ws.boxes.choices = {Show_Other};
        Click(settings_b.Btn_OK);
        QVERIFY(settings_b.isVisible());
        QCOMPARE(ws.boxes.shown.size(), size_t{1});
        QCOMPARE(settings_b.E_IP4->text(), QString("31"));
        QVERIFY(!settings_b.Is_Change());
    }

    // The real box: the three captions from the catalogue, in German too, and
    // Escape takes the way out.
    void the_question_box_has_the_catalogue_buttons_and_Escape_cancels() {
        MessageCatalogue german;
        german.Fill_Default_Language();
        german.Apply_Lng_Text(Shipped_German(), 2200);
        QtMessageBoxes real;
        real.Use_Catalogue(&german);
        // The order matters, because Choose answers with an index into this list.
        const std::vector<std::string> buttons = {german[1764], german[1765], german[1766]};
        QStringList seen;
        // 99 is no index of the three buttons, so a call that never stored its answer would fail
        // the comparison.
        size_t chosen = 99;
        test::With_Modal([&] { chosen = real.Choose("?", buttons); },
                         [&](QDialog* d) {
                             auto* box = qobject_cast<QMessageBox*>(d);
                             QVERIFY(box != nullptr);
                             seen << box->windowTitle();
                             for (QAbstractButton* button : box->buttons())
                                 seen << button->text();
                             QTest::keyClick(box, Qt::Key_Escape);
                         });
        QCOMPARE(chosen, size_t{2});
        // The order of a message box's buttons depends on the platform, so the texts are sorted
        // before comparing. The four are the window title "Bestätigen" and the three captions.
        seen.sort();
        QCOMPARE(seen, QStringList({"Abbrechen", "Bestätigen", "Die andere Änderung zeigen",
                                    "Meine behalten"}));
        test::With_Modal([&] { chosen = real.Choose("?", buttons); },
                         [&](QDialog* d) {
                             auto* box = qobject_cast<QMessageBox*>(d);
                             // Finds the button by its caption, not its place in the box. The
                             // answer must then be 0, which also differs from the 2 left by the
                             // first call.
                             for (QAbstractButton* button : box->buttons())
                                 if (button->text() == Q(german[1764])) Click(button);
                         });
        QCOMPARE(chosen, size_t{0});
    }
};

// Supplies main with an application object and runs the private slots as tests. The moc include is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(OtherChangeWindowTest)
#include "Other_change_window_test.moc"
