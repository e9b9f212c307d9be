/*
 * Drives the DALI access dialog as a user would, with mouse clicks, keys and the clipboard, and
 * checks the grid, the message boxes and the XML file that result. Each test builds its own Dialog
 * fixture, optionally writes a file first, opens the window, acts on it and then compares. Ticks
 * are seen at three levels: Ticked_Devices() asks the grid's model, Drawn_Ticks() looks at the
 * painted grid, and Saved_Devices() reads the file back from disk. A file must be written before
 * Open(), because showing the dialog is what loads it. Tests that press shortcuts also activate
 * the window after opening it.
 */
#include "common/ConfigurationLock.h"
#include "editors/UDALI_Access.h"
#include "gui/GuiTestSupport.h"
#include "support/Files.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace lumarsel;
using lumarsel::test::RecordingMessageBoxes;
using lumarsel::test::TempDir;

namespace {

// One configuration folder, the built-in English catalogue, recorded boxes
// and the dialog over them, as the main window would create it.
struct Dialog {
    // The order matters: File() is taken from state.Files, which is filled by Set_Files() after
    // Conf_Path is set. The dialog comes last, so that it is built over finished paths and a
    // filled catalogue.
    Dialog() {
        state.Conf_Path = dir / "PROJECTS" / "Conf";
        fs::create_directories(state.Conf_Path);
        state.Set_Files();
        catalogue.Fill_Default_Language();
        dialog = std::make_unique<TFDALI_Access>(context, nullptr);
    }

    // Members are built in this order and destroyed in reverse. The context needs state, catalogue
    // and boxes before it, and the dialog is destroyed first, while everything it was given still
    // exists. The temporary folder outlives them all.
    TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    RecordingMessageBoxes boxes;
    AppContext context{state, catalogue, boxes};
    std::unique_ptr<TFDALI_Access> dialog;

    const fs::path& File() const { return state.Files.DALI_Access; }
    void Write_File(const std::string& xml) const { test::Write_Text(File(), xml); }
    std::string File_Text() const { return test::Read_Text(File()); }

    // Can be called again on a closed dialog, which several tests do to see the file reloaded. A
    // failed QVERIFY returns from this helper only: the test is marked as failed, but its next
    // lines still run.
    void Open() {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    QTableView* Grid() const { return dialog->ACG_DALI_Device; }
    QModelIndex Enable_Cell(int device) const { return Grid()->model()->index(device, 1); }
    // Asks the model, not the screen or the file. A cell without a check state converts to 0,
    // which is Qt::Unchecked, so it counts as not ticked.
    bool Ticked(int device) const {
        return Enable_Cell(device).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    // Devices come out in ascending order whatever the order of the clicks, so tests compare with
    // sorted lists.
    std::vector<int> Ticked_Devices() const {
        std::vector<int> devices;
        for (int n = 0; n < 64; ++n)
            if (Ticked(n)) devices.push_back(n);
        return devices;
    }
    // Clicks the centre of the device's Enable cell, where its box is drawn.
    void Click_Box(int device) const {
        // Without the scroll, the rectangle of a lower row such as 63 lies outside the viewport
        // and the click would miss it.
        Grid()->scrollTo(Enable_Cell(device));
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {},
                          Grid()->visualRect(Enable_Cell(device)).center());
    }
    void Click(QPushButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }
    // Both halves are needed: Rejected is 0, which is also the result of a dialog that has not
    // been closed yet, so the result alone would not prove that it closed.
    bool Closed_With(int result) const {
        return !dialog->isVisible() && dialog->result() == result;
    }
    // Reads the file anew through Read_DALI_Access(), so it shows what a save really wrote,
    // whatever the grid holds at that moment.
    std::vector<int> Saved_Devices() const {
        std::vector<int> devices;
        const DALI_Access saved = Read_DALI_Access(File());
        for (int n = 0; n < 64; ++n)
            if (saved.Devices[static_cast<size_t>(n)].Enabled) devices.push_back(n);
        return devices;
    }
};

// The ways out that must behave alike: ask if there are changes, and end as Rejected. Escape goes
// to the grid, where the focus is after opening, so it also checks that the grid does not swallow
// the key. The names serve as failure messages.
const std::pair<const char*, std::function<void(Dialog&)>> Ways_To_Leave[] = {
    {"Cancel", [](Dialog& d) { d.Click(d.dialog->Btn_Cancel); }},
    {"close box", [](Dialog& d) { d.dialog->close(); }},
    {"Escape", [](Dialog& d) { QTest::keyClick(d.Grid(), Qt::Key_Escape); }},
};

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared here. A
// slot whose name ends in _data is not a test itself but supplies the rows for the slot of the
// same name without the ending.
class DALIAccessWindowTest : public QObject {
    Q_OBJECT
private slots:
    void the_window_has_the_layout_and_texts_of_the_catalogue();
    void without_a_file_nothing_is_ticked_and_OK_writes_64_disabled_devices();
    void clicking_a_box_ticks_it_and_OK_saves_it();
    void select_all_and_clear_all_act_on_the_grid_until_OK();
    void a_save_keeps_the_optional_elements();
    void leaving_unchanged_closes_at_once();
    void leaving_after_a_change_asks_and_No_stays();
    void a_malformed_file_is_reported_and_replaced_only_on_OK();
    void a_file_that_cannot_be_written_keeps_the_dialog_open();
    void a_language_change_reapplies_the_catalogue();
    void the_keyboard_alone_ticks_devices_and_reaches_the_buttons();
    void while_another_program_holds_the_configuration_OK_writes_nothing();
    void undo_and_redo_step_through_the_ticks();
    void ticks_go_through_the_clipboard();
    void the_boxes_show_what_is_ticked_data();
    void the_boxes_show_what_is_ticked();
};

namespace {

// A key chord as the user presses it: through the window, so that its
// shortcuts see it.
void Chord(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    // windowHandle() is null until the native window exists, so the dialog must have been opened
    // before a chord is sent.
    QTest::keyClick(window->windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
}

} // namespace

// Ctrl+Z takes back each tick and Select All, back to the list as it
// opened; Ctrl+Y and Ctrl+Shift+Z do them again.
void DALIAccessWindowTest::undo_and_redo_step_through_the_ticks() {
    Dialog d;
    // Device 7 is ticked in the file, so the bottom of the undo list is {7} and not an empty grid.
    // This tells "as it opened" apart from "all clear".
    d.Write_File("<DALI_Access><DALI_ID_DEVICE_7>1</DALI_ID_DEVICE_7></DALI_Access>");
    d.Open();
    QVERIFY(lumarsel::test::Activate(d.dialog.get()));
    // Three steps to undo: {7} becomes {2, 7}, then {2, 7, 40}, then all 64. Select All must count
    // as one step, so a single Ctrl+Z brings back {2, 7, 40}.
    d.Click_Box(2);
    d.Click_Box(40);
    d.Click(d.dialog->Btn_SelectAll);
    QCOMPARE(d.Ticked_Devices().size(), size_t(64));
    Chord(d.dialog.get(), Qt::Key_Z);
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{2, 7, 40}));
    Chord(d.dialog.get(), Qt::Key_Z);
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{2, 7}));
    // The undo shows the device it changed.
    QCOMPARE(d.Grid()->currentIndex(), d.Enable_Cell(40));
    // The first of these two takes back the tick on 2. The second finds nothing left to undo and
    // must change nothing.
    Chord(d.dialog.get(), Qt::Key_Z);
    Chord(d.dialog.get(), Qt::Key_Z);
    QCOMPARE(d.Ticked_Devices(), std::vector<int>{7});
    // Undoing everything also makes the list count as unchanged, so leaving now would have nothing
    // to ask about.
    QVERIFY(!d.dialog->Editor().Is_Change());
    // One redo with each shortcut restores the ticks on 2 and 40. Select All stays undone, which
    // is why OK then saves three devices and not 64.
    Chord(d.dialog.get(), Qt::Key_Y);
    Chord(d.dialog.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{2, 7, 40}));
    d.Click(d.dialog->Btn_OK);
    QCOMPARE(d.Saved_Devices(), (std::vector<int>{2, 7, 40}));
}

// Ctrl+C copies the selected rows, labels and ticks, as a spreadsheet
// takes them; Ctrl+V pastes a column of Y and N from the current device on.
void DALIAccessWindowTest::ticks_go_through_the_clipboard() {
    Dialog d;
    d.Open();
    QVERIFY(lumarsel::test::Activate(d.dialog.get()));
    d.Click_Box(1);
    QAbstractItemModel* model = d.Grid()->model();
    d.Grid()->setCurrentIndex(model->index(0, 0));
    // Selected after setCurrentIndex(), which changes the selection itself. The block is three
    // rows by two columns, so the text has three lines of label, tab and Y or N, each ended by CR
    // LF, the last one too.
    d.Grid()->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(2, 1)),
                                       QItemSelectionModel::ClearAndSelect);
    Chord(d.dialog.get(), Qt::Key_C);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("DALI ID Device 0\tN\r\nDALI ID Device 1\tY\r\nDALI ID Device 2\tN\r\n"));
    // Pasted at device 10's label: the labels stay, the ticks come.
    d.Grid()->setCurrentIndex(model->index(10, 0));
    // The copied N, Y, N land on devices 10, 11 and 12, so only 11 gains a tick. Device 1 keeps
    // its own, being outside the block.
    Chord(d.dialog.get(), Qt::Key_V);
    QCOMPARE(model->index(11, 0).data().toString(), QString("DALI ID Device 11"));
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{1, 11}));
    // A column typed in a spreadsheet, LF line ends.
    QGuiApplication::clipboard()->setText("Y\ny\n\nN\nY\n");
    // Five rows from device 60 would need devices 60 to 64, and the last is 63. The paste is
    // refused whole, so 60 to 63 stay untouched as well. The message counts rows from 1, hence row
    // 61 for device 60.
    d.Grid()->setCurrentIndex(d.Enable_Cell(60));
    Chord(d.dialog.get(), Qt::Key_V);
    QCOMPARE(d.boxes.Texts(),
             std::vector<std::string>{"The pasted block of 5 × 1 cells (rows × columns) does not "
                                      "fit the table from row 61, column \"Enable\": nothing was "
                                      "pasted."});
    d.Grid()->setCurrentIndex(d.Enable_Cell(20));
    // From device 20 the lines give 20 Y, 21 y, 22 empty, 23 N and 24 Y. Lower case counts as a
    // tick, an empty line leaves its device unticked, and the final line end does not start a
    // sixth row.
    Chord(d.dialog.get(), Qt::Key_V);
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{1, 11, 20, 21, 24}));
    d.Click(d.dialog->Btn_OK);
    QCOMPARE(d.Saved_Devices(), (std::vector<int>{1, 11, 20, 21, 24}));
}

void DALIAccessWindowTest::the_boxes_show_what_is_ticked_data() {
    QTest::addColumn<QString>("style");
    // The style name is both the tag of the row, shown when it fails, and the value fetched by the
    // test.
    for (const char* style : lumarsel::test::Grid_Styles)
        QTest::newRow(style) << QString(style);
}

// What the grid draws is what OK saves, under every style of the platform:
// by mouse, by Space and the arrows, after reopening and after Select All,
// the current cell included.
void DALIAccessWindowTest::the_boxes_show_what_is_ticked() {
    QFETCH(QString, style);
    // Skips this row only; the other styles still run.
    if (!lumarsel::test::Has_Style(style)) QSKIP("this platform has no such style");
    Dialog d;
    // Set up before Open(), so the window is first shown in the style under test. Being declared
    // after d, it is destroyed before the dialog it refers to.
    const lumarsel::test::Styled_Window styled(d.dialog.get(), style);
    d.Open();
    // Pending events run first, so that a repaint still queued after a click or key is done before
    // the picture is read.
    auto drawn = [&d] {
        QCoreApplication::processEvents();
        return lumarsel::test::Drawn_Ticks(d.Grid(), 1);
    };
    QCOMPARE(drawn(), std::vector<int>{});
    d.Click(d.dialog->Btn_ClearAll);
    for (int device : {0, 1, 2, 5})
        d.Click_Box(device);
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{0, 1, 2, 5}));
    QCOMPARE(drawn(), (std::vector<int>{0, 1, 2, 5}));

    d.Click(d.dialog->Btn_ClearAll);
    d.Grid()->setFocus();
    d.Grid()->setCurrentIndex(d.Enable_Cell(0));
    // Steps are relative to the current cell: 0, then 0 + 3 = 3, 3 + 1 = 4 and 4 + 3 = 7, with
    // Space pressed at each stop.
    for (int step : {0, 3, 1, 3}) {
        for (int n = 0; n < step; ++n)
            QTest::keyClick(d.Grid(), Qt::Key_Down);
        QTest::keyClick(d.Grid(), Qt::Key_Space);
    }
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{0, 3, 4, 7}));
    QCOMPARE(drawn(), (std::vector<int>{0, 3, 4, 7}));
    d.Click(d.dialog->Btn_OK);
    QCOMPARE(d.Saved_Devices(), (std::vector<int>{0, 3, 4, 7}));

    d.Open();
    QCOMPARE(drawn(), (std::vector<int>{0, 3, 4, 7}));
    d.Click(d.dialog->Btn_SelectAll);
    const std::vector<int> all = drawn();
    // Only rows in view can be drawn, so the test does not expect 64. It asks for at least ten
    // ticks, numbered 0, 1, 2 and so on without a gap; a box drawn empty between them would break
    // the sequence.
    QVERIFY(all.size() >= 10);
    for (size_t n = 0; n < all.size(); ++n)
        QCOMPARE(all[n], int(n));
}

// Another program is saving or compiling the configuration: OK waits a
// moment, then says so, writes nothing and keeps the dialog open.
void DALIAccessWindowTest::while_another_program_holds_the_configuration_OK_writes_nothing() {
    Dialog d;
    d.Write_File("<DALI_Access><DALI_ID_DEVICE_7>1</DALI_ID_DEVICE_7></DALI_Access>");
    d.Open();
    d.Click_Box(3);
    const std::string before = d.File_Text();
    // Two signals between the threads: held says that the lock is taken, done lets the other
    // thread give it up. Both are declared before the thread, which uses them by reference.
    std::promise<void> held, done;
    // The lock lives until the end of the lambda, so it is held for as long as the thread waits
    // for done. No QVERIFY may stand between here and join(): a failing one would return from the
    // test and destroy a running std::thread, which ends the whole program.
    std::thread other([&] {
        const Configuration_Lock lock(d.state.Conf_Path, Lock_Kind::Exclusive);
        held.set_value();
        done.get_future().wait();
    });
    // Without this wait, OK could be clicked before the lock is taken, and the save would go
    // through.
    held.get_future().wait();
    d.Click(d.dialog->Btn_OK);
    done.set_value();
    // After the join the lock is released for certain, so the second OK below cannot meet it
    // again.
    other.join();
    QVERIFY(d.dialog->isVisible());
    QCOMPARE(d.File_Text(), before);
    QCOMPARE(d.boxes.shown.size(), size_t(1));
    QVERIFY2(d.boxes.Last().find("Another program is working on the configuration \"Conf\"") !=
                 std::string::npos,
             d.boxes.Last().c_str());
    // The refused save lost nothing: the same dialog, clicked again, writes the tick on 3 beside
    // the 7 from the file.
    d.Click(d.dialog->Btn_OK);
    QVERIFY(d.Closed_With(QDialog::Accepted));
    QCOMPARE(d.Saved_Devices(), (std::vector<int>{3, 7}));
}

// Tab leaves the grid for the buttons; in the grid the arrow keys move and
// Space ticks.
void DALIAccessWindowTest::the_keyboard_alone_ticks_devices_and_reaches_the_buttons() {
    Dialog d;
    d.Open();
    QVERIFY(lumarsel::test::Activate(d.dialog.get()));
    QString missing;
    QVERIFY2(lumarsel::test::Tour_Reaches_Every_Control(d.dialog.get(), &missing),
             qPrintable(missing));
    d.Grid()->setFocus();
    d.Grid()->setCurrentIndex(d.Enable_Cell(62));
    // From 62, Down reaches 63, the last device, and Space ticks it. Two steps up then lead to 61.
    QTest::keyClick(d.Grid(), Qt::Key_Down);
    QTest::keyClick(d.Grid(), Qt::Key_Space);
    QTest::keyClick(d.Grid(), Qt::Key_Up);
    QTest::keyClick(d.Grid(), Qt::Key_Up);
    QTest::keyClick(d.Grid(), Qt::Key_Space);
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{61, 63}));
    // Tab must leave the table and not move to the next cell, or the buttons could not be reached
    // by keyboard. Return then presses the button that has the focus.
    QTest::keyClick(d.Grid(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d.dialog->Btn_OK);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(d.Closed_With(QDialog::Accepted));
    QCOMPARE(d.Saved_Devices(), (std::vector<int>{61, 63}));
}

void DALIAccessWindowTest::the_window_has_the_layout_and_texts_of_the_catalogue() {
    Dialog d;
    d.Open();
    TFDALI_Access& w = *d.dialog;
    QCOMPARE(w.objectName(), QString("TFDALI_Access"));
    QCOMPARE(w.windowTitle(), QString("DALI Access"));
    QCOMPARE(w.size(), QSize(880, 496));
    QCOMPARE(w.findChild<QLabel*>("L_SW_Code")->text(), QString("SW40718"));
    QCOMPARE(w.findChild<QLabel*>("L_SW_Desc")->text(),
             QString("Select the DALI Device Present in the  Network"));
    QCOMPARE(w.P_Title->height(), 69);
    QCOMPARE(w.P_Button->height(), 40);
    // Caption, hint and left edge of each button. They are 110 wide and start 118 apart (16, 134,
    // 252, 370), which leaves gaps of 8.
    const std::tuple<QPushButton*, QString, QString, int> buttons[] = {
        {w.Btn_OK, "OK", "Confirm and save the DeviceNet Slaves List", 16},
        {w.Btn_Cancel, "Cancel", "Exit without save the DeviceNet Slaves List", 134},
        {w.Btn_SelectAll, "Select All", "Select All DALI Device", 252},
        {w.Btn_ClearAll, "Clear All", "Unselect All DALI Device", 370},
    };
    for (const auto& [button, caption, hint, left] : buttons) {
        QCOMPARE(lumarsel::test::Caption(button), caption);
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->geometry(), QRect(left, 6, 110, 28));
    }
    QTableView* grid = d.Grid();
    QCOMPARE(grid->model()->rowCount(), 64);
    QCOMPARE(grid->model()->columnCount(), 2);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QString("DALI ID Device"));
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QString("Enable"));
    QCOMPARE(grid->model()->index(0, 0).data().toString(), QString("DALI ID Device 0"));
    QCOMPARE(grid->model()->index(63, 0).data().toString(), QString("DALI ID Device 63"));
    QCOMPARE(grid->columnWidth(0), 200);
    QCOMPARE(grid->columnWidth(1), 90);
    QCOMPARE(grid->horizontalHeader()->height(), 22);
    // Rows as high as the map editors' rows, so that more devices show.
    QCOMPARE(grid->rowHeight(0), 21);
    // Looks up the row at the bottom pixel of the viewport. Row 17 or later means that at least 18
    // devices show, the last perhaps in part. rowAt() gives -1 where there is no row, which fails
    // too.
    QVERIFY(grid->rowAt(grid->viewport()->height() - 1) >= 17);
    QVERIFY(!grid->verticalHeader()->isVisible());
    QVERIFY(!(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable));
    // The grid has the focus on the first box at once, so the keyboard can tick devices without a
    // click.
    QCOMPARE(QApplication::focusWidget(), grid);
    QCOMPARE(grid->currentIndex(), d.Enable_Cell(0));
    // The window sits in the middle of the screen (give or take its frame).
    const QPoint off_centre = w.frameGeometry().center() - w.screen()->availableGeometry().center();
    // The tolerance of 8 pixels is for the horizontal and vertical offsets added together.
    QVERIFY2(off_centre.manhattanLength() <= 8,
             qPrintable(QString("%1, %2").arg(off_centre.x()).arg(off_centre.y())));
}

void DALIAccessWindowTest::without_a_file_nothing_is_ticked_and_OK_writes_64_disabled_devices() {
    Dialog d;
    d.Open();
    QCOMPARE(d.Ticked_Devices(), std::vector<int>{});
    // OK writes the file even though nothing was changed. A missing file is a normal start, so no
    // box may have appeared either.
    d.Click(d.dialog->Btn_OK);
    QVERIFY(d.Closed_With(QDialog::Accepted));
    QVERIFY(d.boxes.shown.empty());
    // Device 63 is the last one, and its element with 0 shows that disabled devices are written
    // out and not left away.
    QVERIFY(d.File_Text().find("<DALI_ID_DEVICE_63>0</DALI_ID_DEVICE_63>") != std::string::npos);
    QCOMPARE(d.Saved_Devices(), std::vector<int>{});
}

void DALIAccessWindowTest::clicking_a_box_ticks_it_and_OK_saves_it() {
    Dialog d;
    d.Write_File("<DALI_Access><DALI_ID_DEVICE_7>1</DALI_ID_DEVICE_7></DALI_Access>");
    d.Open();
    QCOMPARE(d.Ticked_Devices(), std::vector<int>{7});
    // The clicks turn {7} into {0, 7}, then {0}, then {0, 63}: a click toggles, so 7 loses its
    // tick. Device 63 also needs the grid to scroll.
    d.Click_Box(0);
    d.Click_Box(7);
    d.Click_Box(63);
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{0, 63}));
    // A click on the label column ticks nothing.
    QTest::mouseClick(d.Grid()->viewport(), Qt::LeftButton, {},
                      d.Grid()->visualRect(d.Grid()->model()->index(63, 0)).center());
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{0, 63}));
    // Space toggles the current cell's box.
    d.Grid()->setCurrentIndex(d.Enable_Cell(62));
    QTest::keyClick(d.Grid(), Qt::Key_Space);
    QCOMPARE(d.Ticked_Devices(), (std::vector<int>{0, 62, 63}));
    d.Click(d.dialog->Btn_OK);
    QVERIFY(d.Closed_With(QDialog::Accepted));
    QCOMPARE(d.Saved_Devices(), (std::vector<int>{0, 62, 63}));
}

void DALIAccessWindowTest::select_all_and_clear_all_act_on_the_grid_until_OK() {
    Dialog d;
    d.Write_File("<DALI_Access><DALI_ID_DEVICE_2>1</DALI_ID_DEVICE_2></DALI_Access>");
    const std::string before = d.File_Text();
    d.Open();
    d.Click(d.dialog->Btn_SelectAll);
    QCOMPARE(d.Ticked_Devices().size(), size_t(64));
    // Answers yes to the question about unsaved changes, so Cancel closes the dialog. The file
    // must then be byte for byte as before.
    d.boxes.answers = {true};
    d.Click(d.dialog->Btn_Cancel);
    QVERIFY(d.Closed_With(QDialog::Rejected));
    QCOMPARE(d.File_Text(), before);

    // The next showing reloads the file.
    d.Open();
    QCOMPARE(d.Ticked_Devices(), std::vector<int>{2});
    d.Click(d.dialog->Btn_ClearAll);
    QCOMPARE(d.Ticked_Devices(), std::vector<int>{});
    d.Click(d.dialog->Btn_SelectAll);
    d.Click(d.dialog->Btn_OK);
    QVERIFY(d.Closed_With(QDialog::Accepted));
    QCOMPARE(d.Saved_Devices().size(), size_t(64));

    // Starts from a file with all 64 enabled, so the save has to turn each of them off again.
    d.Open();
    d.Click(d.dialog->Btn_ClearAll);
    d.Click(d.dialog->Btn_OK);
    QCOMPARE(d.Saved_Devices(), std::vector<int>{});
}

void DALIAccessWindowTest::a_save_keeps_the_optional_elements() {
    Dialog d;
    // Optional elements on three devices that fare differently below: 3 loses its tick, 9 gains
    // one and 60 is not touched. Their values must survive in all three cases, even on a disabled
    // device.
    d.Write_File("<DALI_Access><DALI_ID_DEVICE_3>1</DALI_ID_DEVICE_3>"
                 "<DALI_ID_DEVICE_3_DIMMING_MODE>Start Break</DALI_ID_DEVICE_3_DIMMING_MODE>"
                 "<DALI_ID_DEVICE_9_MIN_MAN_VALUE>1</DALI_ID_DEVICE_9_MIN_MAN_VALUE>"
                 "<DALI_ID_DEVICE_60_RECALL_LEVEL>Recall Min-Max Level for Switch"
                 "</DALI_ID_DEVICE_60_RECALL_LEVEL></DALI_Access>");
    d.Open();
    d.Click_Box(3);
    d.Click_Box(9);
    d.Click(d.dialog->Btn_OK);
    QVERIFY(d.Closed_With(QDialog::Accepted));
    const DALI_Access saved = Read_DALI_Access(d.File());
    QCOMPARE(d.Saved_Devices(), std::vector<int>{9});
    QCOMPARE(saved.Devices[3].Option(DALI_Option::Dimming_Mode), std::string("Start Break"));
    // The value written under the name ending in MIN_MAN_VALUE comes back through Min_Max_Value;
    // the element name in the XML is the one that counts for the file.
    QCOMPARE(saved.Devices[9].Option(DALI_Option::Min_Max_Value), std::string("1"));
    QCOMPARE(saved.Devices[60].Option(DALI_Option::Recall_Level),
             std::string("Recall Min-Max Level for Switch"));
}

void DALIAccessWindowTest::leaving_unchanged_closes_at_once() {
    for (const auto& [way, leave] : Ways_To_Leave) {
        Dialog d;
        d.Open();
        // A box ticked and cleared again leaves nothing to lose.
        d.Click_Box(4);
        d.Click_Box(4);
        leave(d);
        QVERIFY2(d.boxes.shown.empty(), way);
        QVERIFY2(d.Closed_With(QDialog::Rejected), way);
        // There was no file at the start, so its absence shows that leaving wrote nothing.
        QVERIFY2(!fs::exists(d.File()), way);
    }
}

void DALIAccessWindowTest::leaving_after_a_change_asks_and_No_stays() {
    for (const auto& [way, leave] : Ways_To_Leave) {
        Dialog d;
        d.Open();
        d.Click_Box(4);
        // Answers are used in order: the first attempt to leave is refused, the second accepted.
        d.boxes.answers = {false, true};
        leave(d);
        QVERIFY2(d.dialog->isVisible(), way);
        QCOMPARE(d.boxes.Texts(),
                 std::vector<std::string>{"Do you want to exit without saving changes?"});
        QVERIFY2(d.Ticked(4), way);
        // The same way out again, now answered with yes. The question must come a second time,
        // which makes two boxes in all.
        leave(d);
        QVERIFY2(d.Closed_With(QDialog::Rejected), way);
        QCOMPARE(d.boxes.shown.size(), size_t(2));
        QVERIFY2(!fs::exists(d.File()), way);
    }
}

void DALIAccessWindowTest::a_malformed_file_is_reported_and_replaced_only_on_OK() {
    Dialog d;
    // The element of device 1 is never closed. Nothing is taken from such a file, so device 1 is
    // not ticked although its 1 could be read.
    d.Write_File("<DALI_Access><DALI_ID_DEVICE_1>1</DALI_Access>");
    d.Open();
    QCOMPARE(d.boxes.shown.size(), size_t(1));
    // rfind() with position 0 tests for the beginning of the text only, so the message may go on
    // with details.
    QVERIFY(d.boxes.Last().rfind("DALI_Access.xml is not a valid XML file", 0) == 0);
    QCOMPARE(d.Ticked_Devices(), std::vector<int>{});
    // Cancel asks here although no box was clicked: after a malformed file the dialog has
    // something to save. The answer no keeps it open for the OK that follows.
    d.boxes.answers = {false};
    d.Click(d.dialog->Btn_Cancel);
    QVERIFY(d.dialog->isVisible());
    d.Click(d.dialog->Btn_OK);
    QVERIFY(d.Closed_With(QDialog::Accepted));
    QCOMPARE(d.Saved_Devices(), std::vector<int>{});
}

void DALIAccessWindowTest::a_file_that_cannot_be_written_keeps_the_dialog_open() {
    Dialog d;
    d.Open();
    // A folder takes the file's name. It is made after Open(), so that loading still meets a
    // missing file and the only box recorded comes from the failed save.
    fs::create_directory(d.File()); // the file cannot be replaced
    d.Click_Box(1);
    d.Click(d.dialog->Btn_OK);
    QVERIFY(d.dialog->isVisible());
    QCOMPARE(d.boxes.shown.size(), size_t(1));
    QVERIFY(d.boxes.Last().find("DALI_Access.xml") != std::string::npos);
    // The tick is still there, so the user can remove the obstacle and press OK again.
    QVERIFY(d.Ticked(1));
}

void DALIAccessWindowTest::a_language_change_reapplies_the_catalogue() {
    Dialog d;
    d.catalogue.Apply_Lng_Text("STR0600 = Accesso DALI\nSTR0604 = Seleziona tutti\n"
                               "STR0610 = Dispositivo 0\nSTR0759 = Abilita\n",
                               2500);
    // The dialog has not been shown here: Set_Lang() alone must bring the new texts to the title,
    // the buttons, the row labels and the column headers.
    d.dialog->Set_Lang();
    QCOMPARE(d.dialog->windowTitle(), QString("Accesso DALI"));
    QCOMPARE(lumarsel::test::Caption(d.dialog->Btn_SelectAll), QString("Seleziona tutti"));
    QCOMPARE(d.Grid()->model()->index(0, 0).data().toString(), QString("Dispositivo 0"));
    QCOMPARE(d.Grid()->model()->headerData(1, Qt::Horizontal).toString(), QString("Abilita"));
}

// Supplies main() with the application object that widgets need, then runs the slots. The moc
// output is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(DALIAccessWindowTest)
#include "DALI_Access_window_test.moc"
