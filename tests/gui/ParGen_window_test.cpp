/*
 * Drives the general parameters dialog with simulated clicks and keys, then compares its widgets,
 * the recorded message boxes and the XML file it saves. A test builds its own Editor, may write or
 * spoil the file first, and only then calls Open, because the dialog loads the file when it is
 * shown. Answers to questions have to be set in the recorder before the click that raises them.
 * Expected message texts are taken from the catalogue by index or from the error thrown by a
 * direct read or write. Slots ending in _data supply rows for the slot of the same name, and fixed
 * pixel positions are compared through Check_Layout.
 */
#include "common/Errors.h"
#include "common/FileIo.h"
#include "general_parameters/UParGen.h"
#include "gui/GuiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>

using namespace lumarsel;
using lumarsel::test::RecordingMessageBoxes;
using lumarsel::test::TempDir;

namespace {

// The order matters: address, mask, then gateway is also the start of the expected Tab order, so
// this list cannot be rearranged freely.
const QStringList Octet_Names = {"E_IP1", "E_IP2", "E_IP3",  "E_IP4",  "E_SM1",  "E_SM2",
                                 "E_SM3", "E_SM4", "E_GAT1", "E_GAT2", "E_GAT3", "E_GAT4"};

// One configuration folder, the built-in English catalogue, recorded boxes
// and the dialog over them, as the main window would create it.
struct Editor {
    // `conf_folder_exists` false leaves the configuration folder missing, so
    // that ParGen.xml cannot be written.
    explicit Editor(bool conf_folder_exists = true) {
        // The folder is set before Set_Files so that Files.ParGen points into the temporary
        // directory by the time the dialog and the tests use it.
        state.Conf_Path = dir / "PROJECTS" / "Conf";
        if (conf_folder_exists) fs::create_directories(state.Conf_Path);
        state.Set_Files();
        catalogue.Fill_Default_Language();
        // Created last, when the paths are set and the catalogue is filled, since the captions
        // must be right even before the dialog is shown.
        dialog = std::make_unique<TFParGen>(context, nullptr);
    }

    // The member order is a rule here. The context is built from state, catalogue and boxes, so it
    // follows them, and the dialog comes last so that it is destroyed before the things it works
    // on. The temporary directory goes last of all.
    TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    RecordingMessageBoxes boxes;
    AppContext context{state, catalogue, boxes};
    std::unique_ptr<TFParGen> dialog;

    // Uses show() and not exec(), so control returns to the test, which can then drive the dialog
    // itself. Calling it again after a close reloads the file into the same dialog object.
    void Open() { dialog->show(); }
    // The stream is a temporary, closed at the end of the statement, so the whole text is on disk
    // before the next call reads it. Binary mode keeps the bytes as given.
    void Write_File(const std::string& xml) const {
        std::ofstream(state.Files.ParGen, std::ios::binary) << xml;
    }
    // Tells only that something exists at the path. It proves that nothing was saved just in tests
    // that put no file there themselves.
    bool Written() const { return fs::exists(state.Files.ParGen); }
    // Reads the file from disk anew with Read_ParGen, so a test sees what was really written. A
    // key that is not in the file comes back as an empty optional.
    ParGen_File Saved() const { return Read_ParGen(state.Files.ParGen); }
    QString Msg(int index) const { return Q(catalogue[index]); }

    // Searches all levels below the dialog and gives null when no child has both this object name
    // and this type. The dialog itself is not found this way.
    template <class T> T* Find(const QString& name) const { return dialog->findChild<T*>(name); }
    // Replaces the edit's text by typing, as the user would.
    void Type(const QString& name, const QString& text) const {
        // A failed check in a helper like this one marks the test as failed but returns only from
        // the helper; the calling test runs on.
        QLineEdit* edit = Find<QLineEdit>(name);
        QVERIFY2(edit != nullptr, qPrintable(name));
        edit->selectAll();
        // The old text is deleted by a key of its own because an empty replacement sends no
        // further keys. Without it, typing "" over "192" would leave "192".
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Clicks near the left edge, where a check box has its box.
    void Click(QAbstractButton* button) const {
        // The fixed x of 5 also suits the fold buttons: they are 11 by 11, so the click lands at
        // (5, 5), their middle.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
    }
    void Click(const QString& name) const {
        auto* button = Find<QAbstractButton>(name);
        QVERIFY2(button != nullptr, qPrintable(name));
        Click(button);
    }
    // Both parts are needed. Rejected is 0, which is also the result of a dialog that has not been
    // closed yet, so the result alone would not show that it closed.
    bool Closed_With(int result) const {
        return !dialog->isVisible() && dialog->result() == result;
    }
};

// The three box tops, the OK button's top and the client height.
struct Layout {
    // All values are in the dialog's own client coordinates, so they do not depend on where the
    // window stands on the screen.
    int canopen;
    int dali;
    int ethernet;
    int buttons;
    // Stays 41 below the top of the buttons in every layout used here, for example 602 + 41 = 643
    // and 271 + 41 = 312.
    int height;
};

// Only the tops, the buttons and the height vary with folding; the buttons' x and size and the
// client width of 312 are fixed. A mismatch ends this function but not the test that called it.
void Check_Layout(const TFParGen& dialog, const Layout& expected) {
    QCOMPARE(dialog.GB_CANopen->y(), expected.canopen);
    QCOMPARE(dialog.GB_DALI->y(), expected.dali);
    QCOMPARE(dialog.GB_Modbus_TCP_Slave->y(), expected.ethernet);
    QCOMPARE(dialog.Btn_OK->geometry(), QRect(71, expected.buttons, 112, 28));
    QCOMPARE(dialog.Btn_Cancel->geometry(), QRect(192, expected.buttons, 112, 28));
    QCOMPARE(dialog.size(), QSize(312, expected.height));
}

// The boxes are 193, 124 and 190 high with gaps of 6: 70 + 193 + 6 = 269 and 269 + 124 + 6 = 399.
// The last box ends at 589, and the buttons start 13 below it at 602.
const Layout All_Expanded{70, 269, 399, 602, 643};

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data is not a
// test itself: it fills the table from which its namesake is run once per row, so the two names
// must stay in step.
class ParGenWindowTest : public QObject {
    Q_OBJECT
private slots:
    void defaults_are_shown_without_a_file_and_OK_writes_all_keys();
    void stored_values_are_shown_exactly_as_stored_and_reloaded_at_each_showing();
    void bit_rate_is_selected_by_the_stored_index_data();
    void bit_rate_is_selected_by_the_stored_index();
    void OK_checks_the_values_in_order_data();
    void OK_checks_the_values_in_order();
    void a_field_of_a_collapsed_box_is_still_checked();
    void full_stop_is_swallowed_in_the_octet_edits_only();
    void every_box_expanded_gives_the_full_layout();
    void collapsing_a_box_moves_the_boxes_below_up_data();
    void collapsing_a_box_moves_the_boxes_below_up();
    void folded_boxes_stay_folded_when_reopened();
    void leaving_unchanged_closes_at_once();
    void every_kind_of_change_makes_leaving_ask();
    void a_file_that_cannot_be_written_keeps_the_dialog_open();
    void a_file_that_cannot_be_read_is_reported_and_replaced_only_after_a_yes();
    void captions_and_hints_come_from_the_catalogue_data();
    void captions_and_hints_come_from_the_catalogue();
    void a_language_change_reapplies_the_catalogue();
    void tab_order_runs_ethernet_dali_canopen();
    void a_window_above_the_screen_moves_down_when_activated();
    void a_folded_box_takes_no_focus_and_no_keys();
    void the_boxes_fold_from_the_keyboard();
    void a_long_value_shows_its_start();
    void a_keyboard_tour_reaches_every_control();
    void undo_and_redo_step_through_the_changes();
};

// A missing file is a normal start and raises no message. The defaults do not count as a change,
// yet OK still writes the file with all keys.
void ParGenWindowTest::defaults_are_shown_without_a_file_and_OK_writes_all_keys() {
    Editor editor;
    editor.Open();
    const std::pair<const char*, const char*> edits[] = {
        {"E_IP1", "192"},
        {"E_IP2", "168"},
        {"E_IP3", "0"},
        {"E_IP4", "10"},
        {"E_SM1", "255"},
        {"E_SM2", "255"},
        {"E_SM3", "255"},
        {"E_SM4", "0"},
        {"E_GAT1", "192"},
        {"E_GAT2", "168"},
        {"E_GAT3", "0"},
        {"E_GAT4", "1"},
        {"E_ID_CANopen", "1"},
        {"E_NO_Delay_CANopen", "0"},
        {"E_SDO_TO_CANopen", "10000"},
        {"E_DALI_Console_Port", "10001"},
    };
    for (const auto& [name, text] : edits)
        QCOMPARE(editor.Find<QLineEdit>(name)->text(), text);
    // Collects the check boxes by type and not by name, so one added to the dialog later is
    // covered too.
    for (QCheckBox* check : editor.dialog->findChildren<QCheckBox*>())
        QVERIFY2(!check->isChecked(), qPrintable(check->objectName()));
    QCOMPARE(editor.dialog->CB_Baud_CANopen->currentText(), "250K");
    QVERIFY(!editor.dialog->Is_Change());
    QVERIFY(editor.boxes.shown.empty());

    editor.Click(editor.dialog->Btn_OK);
    QVERIFY(editor.boxes.shown.empty());
    QVERIFY(editor.Closed_With(QDialog::Accepted));
    // Listed by position in ParGenKey, since the loop below turns the index into the key. A new or
    // moved key therefore needs its value at the same place here. The "5" is the bit rate, stored
    // as list index and shown as 250K.
    const char* const expected[ParGen_Key_Count] = {
        "192", "168", "0", "10", "255", "255", "255", "0",     "0",     "192", "168",
        "0",   "1",   "1", "5",  "0",   "0",   "0",   "10000", "10001", "0",   "0"};
    const ParGen_File saved = editor.Saved();
    for (size_t n = 0; n < ParGen_Key_Count; ++n) {
        const auto key = static_cast<ParGenKey>(n);
        // Has to come before the comparison: a missing key ends the test here with its name, where
        // dereferencing the empty optional would be undefined.
        QVERIFY2(saved[key].has_value(), Key_Name(key));
        QCOMPARE(Q(*saved[key]), expected[n]);
    }
}

// Loading does not validate or tidy: "$7F", "010", "abc" and "300" must appear letter for letter,
// although some of them would be refused by OK. Keys that the file lacks fall back to their
// defaults.
void ParGenWindowTest::stored_values_are_shown_exactly_as_stored_and_reloaded_at_each_showing() {
    Editor editor;
    // Another order than the written one, another root name, some keys
    // missing, a flag spelt "true".
    editor.Write_File("<Settings><CANopen_IDDev>$7F</CANopen_IDDev><MTCPs_IP1>010</MTCPs_IP1>"
                      "<MTCPs_IP2>abc</MTCPs_IP2><MTCPs_SUB4></MTCPs_SUB4>"
                      "<MTCPs_EN_GAT>1</MTCPs_EN_GAT><MTCPs_GAT3>300</MTCPs_GAT3>"
                      "<CANopen_BAUDRATE>8</CANopen_BAUDRATE>"
                      "<CANopen_Set_Operational>true</CANopen_Set_Operational>"
                      "<CANopen_Network_Start>1</CANopen_Network_Start>"
                      "<CANopen_Delay>12</CANopen_Delay><DALI_DISABLE_SCAN>1</DALI_DISABLE_SCAN>"
                      "</Settings>");
    editor.Open();
    TFParGen& d = *editor.dialog;
    QCOMPARE(d.E_ID_CANopen->text(), "$7F");
    QCOMPARE(d.E_IP1->text(), "010");
    QCOMPARE(d.E_IP2->text(), "abc");
    QCOMPARE(d.E_IP3->text(), "0");
    // An empty element is not the same as a missing one. It shows as empty text, while a missing
    // MTCPs_SUB4 would show the default "0".
    QCOMPARE(d.E_SM4->text(), "");
    QCOMPARE(d.E_GAT3->text(), "300");
    QCOMPARE(d.E_NO_Delay_CANopen->text(), "12");
    QCOMPARE(d.E_SDO_TO_CANopen->text(), "10000");
    QCOMPARE(d.E_DALI_Console_Port->text(), "10001");
    QCOMPARE(d.CB_Baud_CANopen->currentText(), "1000K");
    QVERIFY(d.CB_ModTCPs_EN_GAT->isChecked());
    // The flag was stored as "true", which does not tick the box; the flags stored as "1" around
    // it do.
    QVERIFY(!d.CB_Set_Ope_CANopen->isChecked());
    QVERIFY(d.CB_Net_Ope_CANopen->isChecked());
    QVERIFY(d.CB_DALI_Disable_Scan->isChecked());
    QVERIFY(!d.CB_DALI_En_DALI2->isChecked());
    // Filling the controls is not a change of the user's.
    QVERIFY(!d.Is_Change());
    // Leaving without a question confirms from the outside that loading left the change flag
    // clear.
    editor.Click(d.Btn_Cancel);
    QVERIFY(editor.boxes.shown.empty());
    QVERIFY(editor.Closed_With(QDialog::Rejected));

    // The second file holds a single key. The other controls must go back to their defaults and
    // not keep what the first showing left in them, so E_IP2 turns from "abc" to "168".
    editor.Write_File("<Par_Gen><MTCPs_IP1>7</MTCPs_IP1></Par_Gen>");
    editor.Open();
    QCOMPARE(d.E_IP1->text(), "7");
    QCOMPARE(d.E_IP2->text(), "168");
    QCOMPARE(d.E_ID_CANopen->text(), "1");
    QVERIFY(!d.CB_ModTCPs_EN_GAT->isChecked());
    QCOMPARE(d.CB_Baud_CANopen->currentIndex(), 5);
}

void ParGenWindowTest::bit_rate_is_selected_by_the_stored_index_data() {
    // The stored text is read as a number that picks one of the entries 0 to 8. A "$" prefix marks
    // hexadecimal and a leading blank is accepted, but a trailing blank makes the whole text
    // unreadable.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("first") << "0" << 0;
    QTest::newRow("last") << "8" << 8;
    QTest::newRow("hexadecimal") << "$3" << 3;
    QTest::newRow("leading blank") << " 6" << 6;
    // Values the list cannot show select the default, 250K.
    QTest::newRow("above the list") << "9" << 5;
    QTest::newRow("negative") << "-1" << 5;
    QTest::newRow("letters") << "fast" << 5;
    QTest::newRow("trailing blank") << "2 " << 5;
    QTest::newRow("empty") << "" << 5;
}

// Unlike the edits, the bit rate is not saved as it was stored: OK writes the plain index of the
// selected entry. "$3" comes back as "3", " 6" as "6", and "9", which selects the default, as "5".
void ParGenWindowTest::bit_rate_is_selected_by_the_stored_index() {
    QFETCH(QString, stored);
    QFETCH(int, index);
    Editor editor;
    editor.Write_File("<Par_Gen><CANopen_BAUDRATE>" + S(stored) + "</CANopen_BAUDRATE></Par_Gen>");
    editor.Open();
    QCOMPARE(editor.dialog->CB_Baud_CANopen->currentIndex(), index);
    // Even when the default replaces an unusable value, the dialog does not count this as a
    // change.
    QVERIFY(!editor.dialog->Is_Change());
    editor.Click(editor.dialog->Btn_OK);
    QCOMPARE(Q(editor.Saved()[ParGenKey::CANopen_BAUDRATE].value_or("absent")),
             QString::number(index));
}

void ParGenWindowTest::OK_checks_the_values_in_order_data() {
    // typed: "edit=text" replacements; ticked: check boxes clicked first;
    // message: the expected error, 0 when OK saves.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<int>("message");
    // The default state has all boxes unticked, so one click on a name in these lists ticks it.
    const QStringList none;
    const QStringList gateway{"CB_ModTCPs_EN_GAT"};
    const QStringList network{"CB_Net_Ope_CANopen"};
    // The messages are catalogue indexes. The twelve octets use 469 to 480 one after the other:
    // address, mask, gateway. The wrong octet therefore shows up as the wrong message.
    QTest::newRow("IP 1 above range") << QStringList{"E_IP1=256"} << none << 469;
    QTest::newRow("IP 2 above range") << QStringList{"E_IP2=256"} << none << 470;
    QTest::newRow("IP 3 with a letter") << QStringList{"E_IP3=1a"} << none << 471;
    QTest::newRow("IP 4 negative") << QStringList{"E_IP4=-1"} << none << 472;
    QTest::newRow("IP 1 empty") << QStringList{"E_IP1="} << none << 469;
    QTest::newRow("IP bounds pass") << QStringList{"E_IP1=0", "E_IP4=255"} << none << 0;
    // The mask octets are checked with the gateway box unticked, as the address octets are.
    QTest::newRow("mask 1") << QStringList{"E_SM1=256"} << none << 473;
    QTest::newRow("mask 2") << QStringList{"E_SM2=300"} << none << 474;
    QTest::newRow("mask 3 hexadecimal 256") << QStringList{"E_SM3=0x100"} << none << 475;
    // The number 1 is in range; the row fails because of the trailing blank alone.
    QTest::newRow("mask 4 trailing blank") << QStringList{"E_SM4=1 "} << none << 476;
    QTest::newRow("gateway 1") << QStringList{"E_GAT1=256"} << gateway << 477;
    QTest::newRow("gateway 2") << QStringList{"E_GAT2=999"} << gateway << 478;
    QTest::newRow("gateway 3") << QStringList{"E_GAT3=x"} << gateway << 479;
    QTest::newRow("gateway 4") << QStringList{"E_GAT4=256"} << gateway << 480;
    // The gateway octets are checked only while their box is ticked. Unticked, 999 passes and is
    // saved as typed.
    QTest::newRow("gateway unticked saves 999") << QStringList{"E_GAT2=999"} << none << 0;
    QTest::newRow("gateway ticked and valid") << QStringList{"E_GAT1=10"} << gateway << 0;
    // The node number must lie in 1 to 127, so 0 and 128 are the nearest values refused on either
    // side.
    QTest::newRow("node 0") << QStringList{"E_ID_CANopen=0"} << none << 1846;
    QTest::newRow("node 128") << QStringList{"E_ID_CANopen=128"} << none << 1846;
    // The check reads the number but the file receives the text, so "0127" is saved with its
    // leading zero, and "$7F" below stays hexadecimal.
    QTest::newRow("node 127 kept as typed") << QStringList{"E_ID_CANopen=0127"} << none << 0;
    QTest::newRow("node hexadecimal") << QStringList{"E_ID_CANopen=$7F"} << none << 0;
    // The upper limit of 255 for the delay applies only with network start ticked. The same 300 is
    // saved in this row and refused in the next.
    QTest::newRow("delay 300 without network start")
        << QStringList{"E_NO_Delay_CANopen=300"} << none << 0;
    QTest::newRow("delay 300 with network start")
        << QStringList{"E_NO_Delay_CANopen=300"} << network << 1847;
    QTest::newRow("delay 255 with network start")
        << QStringList{"E_NO_Delay_CANopen=255"} << network << 0;
    // The limit is inclusive: 100000 is saved and 100001 is refused.
    QTest::newRow("timeout 100000") << QStringList{"E_SDO_TO_CANopen=100000"} << none << 0;
    QTest::newRow("timeout 100001") << QStringList{"E_SDO_TO_CANopen=100001"} << none << 1848;
    // Port 10000 is a gap in an otherwise accepted range. The loop below shows that its neighbours
    // 9999 and 10001 pass, as do the ends 0 and 65535.
    QTest::newRow("port 10000") << QStringList{"E_DALI_Console_Port=10000"} << none << 466;
    QTest::newRow("port 65536") << QStringList{"E_DALI_Console_Port=65536"} << none << 466;
    for (const char* port : {"0", "9999", "10001", "65535"})
        QTest::addRow("port %s", port)
            << QStringList{QString("E_DALI_Console_Port=") + port} << none << 0;
    // Both values are wrong, but only the message for the address appears, as checking stops at
    // the first failure.
    QTest::newRow("first failure wins")
        << QStringList{"E_IP1=256", "E_DALI_Console_Port=10000"} << none << 469;
    // The Ethernet box is checked before the CANopen box standing above it.
    QTest::newRow("checks ignore the screen order")
        << QStringList{"E_ID_CANopen=0", "E_GAT1=256"} << gateway << 477;
    QTest::newRow("all flags set")
        << none
        << QStringList{"CB_Set_Ope_CANopen", "CB_Net_Ope_CANopen", "CB_DALI_Disable_Scan",
                       "CB_DALI_En_DALI2", "CB_ModTCPs_EN_GAT"}
        << 0;
}

// Plays one row: clicks the boxes, types the values, presses OK. A row with a message expects one
// error box, an open dialog and no file; a row with 0 expects a silent close and each entry found
// in the file as typed.
void ParGenWindowTest::OK_checks_the_values_in_order() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, ticked);
    QFETCH(int, message);
    Editor editor;
    editor.Open();
    for (const QString& name : ticked)
        editor.Click(name);
    for (const QString& entry : typed) {
        // Splits at the first equals sign. For "E_IP1=" the part after it is empty, which is how a
        // row asks for a cleared edit.
        const qsizetype equals = entry.indexOf('=');
        editor.Type(entry.left(equals), entry.mid(equals + 1));
    }
    editor.Click(editor.dialog->Btn_OK);

    if (message != 0) {
        QCOMPARE(editor.boxes.shown.size(), size_t(1));
        QCOMPARE(editor.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Error);
        QCOMPARE(Q(editor.boxes.shown[0].text), editor.Msg(message));
        QVERIFY(editor.dialog->isVisible());
        // Holds because no file was written before opening, so any file found now would come from
        // a save that should have been refused.
        QVERIFY(!editor.Written());
        return;
    }
    QVERIFY(editor.boxes.shown.empty());
    QVERIFY(editor.Closed_With(QDialog::Accepted));
    const ParGen_File saved = editor.Saved();
    // Looks the key up by its name in the file. The two fallback texts make a failed comparison
    // tell a key missing from the file from a name that matches no key.
    auto saved_text = [&saved](const QString& name) {
        for (size_t n = 0; n < ParGen_Key_Count; ++n) {
            const auto key = static_cast<ParGenKey>(n);
            if (name == Key_Name(key)) return Q(saved[key].value_or("absent"));
        }
        return QString("no such key");
    };
    // The edits' object names map onto the keys they hold.
    const std::pair<const char*, const char*> keys[] = {
        {"E_IP", "MTCPs_IP"},
        {"E_SM", "MTCPs_SUB"},
        {"E_GAT", "MTCPs_GAT"},
        {"E_ID_CANopen", "CANopen_IDDev"},
        {"E_NO_Delay_CANopen", "CANopen_Delay"},
        {"E_SDO_TO_CANopen", "CANopen_SDO_TimeOut"},
        {"E_DALI_Console_Port", "DALI_CONSOLE_PORT"},
        {"CB_Set_Ope_CANopen", "CANopen_Set_Operational"},
        {"CB_Net_Ope_CANopen", "CANopen_Network_Start"},
        {"CB_DALI_Disable_Scan", "DALI_DISABLE_SCAN"},
        {"CB_DALI_En_DALI2", "DALI_ENABLE_DALI_2"},
        {"CB_ModTCPs_EN_GAT", "MTCPs_EN_GAT"},
    };
    // Swaps the matching prefix and keeps the rest, so one entry serves four octets: "E_SM3"
    // becomes "MTCPs_SUB3". The name is taken by value because replace() changes it in place. A
    // name without an entry is returned unchanged and then fails as "no such key".
    auto key_of = [&keys](QString name) {
        for (const auto& [control, key] : keys)
            if (name.startsWith(control)) return name.replace(control, key);
        return name;
    };
    for (const QString& entry : typed) {
        const qsizetype equals = entry.indexOf('=');
        QCOMPARE(saved_text(key_of(entry.left(equals))), entry.mid(equals + 1));
    }
    for (const QString& name : ticked)
        QCOMPARE(saved_text(key_of(name)), "1");
}

// Folding hides a field but does not exempt it. The value 0 typed before the fold must still stop
// OK with the message for the node number.
void ParGenWindowTest::a_field_of_a_collapsed_box_is_still_checked() {
    Editor editor;
    editor.Open();
    editor.Type("E_ID_CANopen", "0");
    editor.Click(editor.dialog->Btn_CANopen_Collapse);
    QVERIFY(!editor.dialog->E_ID_CANopen->isVisible());
    editor.Click(editor.dialog->Btn_OK);
    // Comparing the whole list of texts also proves that there was exactly one box.
    QCOMPARE(editor.boxes.Texts(), std::vector<std::string>{editor.catalogue[1846]});
    QVERIFY(!editor.Written());
}

void ParGenWindowTest::full_stop_is_swallowed_in_the_octet_edits_only() {
    Editor editor;
    editor.Open();
    for (const QString& name : Octet_Names) {
        // The full stop is dropped and the digits on both sides stay: "1.2" arrives as "12". The
        // edit keeps its cursor at the end, so the 3 below completes "123".
        editor.Type(name, "1.2");
        auto* edit = editor.Find<QLineEdit>(name);
        // The keypad's full stop is sent separately, because it carries a modifier that keyClicks
        // does not set and must be swallowed as well.
        QTest::keyClick(edit, Qt::Key_Period, Qt::KeypadModifier);
        QTest::keyClicks(edit, "3");
        QCOMPARE(edit->text(), "123");
    }
    for (const char* name :
         {"E_ID_CANopen", "E_NO_Delay_CANopen", "E_SDO_TO_CANopen", "E_DALI_Console_Port"}) {
        // In these edits the full stop must reach the text, so the key filter may not be applied
        // to all edits of the dialog.
        editor.Type(name, "1.5");
        QCOMPARE(editor.Find<QLineEdit>(name)->text(), "1.5");
    }
}

// Fixes the pixel positions of the unfolded dialog. The numbers must agree with All_Expanded, and
// the folded layouts tested below are shifts of them.
void ParGenWindowTest::every_box_expanded_gives_the_full_layout() {
    Editor editor;
    editor.Open();
    const TFParGen& d = *editor.dialog;
    Check_Layout(d, All_Expanded);
    QCOMPARE(d.GB_CANopen->geometry(), QRect(8, 70, 296, 193));
    QCOMPARE(d.GB_DALI->geometry(), QRect(8, 269, 296, 124));
    QCOMPARE(d.GB_Modbus_TCP_Slave->geometry(), QRect(8, 399, 296, 190));
    for (const QToolButton* button :
         {d.Btn_CANopen_Collapse, d.Btn_DALI_Collapse, d.Btn_Modbus_TCP_Slave_Collapse,
          d.Btn_CANopen_Expande, d.Btn_DALI_Expande, d.Btn_Modbus_TCP_Slave_Expande}) {
        // Level with the box's title, clear of the frame line below it.
        const auto* box = static_cast<const QGroupBox*>(button->parentWidget());
        // The two buttons of a box share one place at its right edge, and only one is visible at a
        // time.
        QCOMPARE(button->x(), 280);
        QCOMPARE(button->size(), QSize(11, 11));
        QVERIFY(button->geometry().bottom() < box->contentsRect().top());
        // The expected visibility follows from the object name: with all boxes open, the _Collapse
        // buttons show and the _Expande buttons are hidden.
        QCOMPARE(button->isVisible(), button->objectName().endsWith("_Collapse"));
    }
    QCOMPARE(d.E_IP3->geometry(), QRect(148, 43, 60, 21));
    QCOMPARE(d.E_NO_Delay_CANopen->geometry().topLeft(), QPoint(239, 124));
    // The window is centred sideways on the usable part of its screen. One pixel either way is
    // allowed, as halving an odd width has to round.
    const QScreen* screen = d.screen();
    QVERIFY(qAbs(d.frameGeometry().center().x() - screen->availableGeometry().center().x()) <= 1);
}

// A folded box is 26 high, so what stands below it moves up by its full height less 26. For
// CANopen that is 193 - 26 = 167: 269 becomes 102, 399 becomes 232, 602 becomes 435 and the height
// 643 becomes 476. DALI gives 98 and Ethernet 164.
void ParGenWindowTest::collapsing_a_box_moves_the_boxes_below_up_data() {
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QList<int>>("layout");
    QTest::addColumn<QStringList>("first_row");
    QTest::newRow("CANopen") << "CANopen"
                             << "GB_CANopen" << QList<int>{70, 102, 232, 435, 476}
                             << QStringList{"L_CANopen_ID_Dev", "E_ID_CANopen"};
    QTest::newRow("DALI") << "DALI"
                          << "GB_DALI" << QList<int>{70, 269, 301, 504, 545}
                          << QStringList{"L_DALI_Console_Port", "E_DALI_Console_Port"};
    QTest::newRow("Ethernet") << "Modbus_TCP_Slave"
                              << "GB_Modbus_TCP_Slave" << QList<int>{70, 269, 399, 438, 479}
                              << QStringList{"L_ModTCPs_IP"};
}

// Folds one box and unfolds it again. The second half has to arrive at exactly the starting
// layout, so an error in the shift cannot hide by cancelling out in the folded state.
void ParGenWindowTest::collapsing_a_box_moves_the_boxes_below_up() {
    QFETCH(QString, stem);
    QFETCH(QString, box);
    QFETCH(QList<int>, layout);
    QFETCH(QStringList, first_row);
    Editor editor;
    editor.Open();
    const TFParGen& d = *editor.dialog;
    // The names of the buttons are put together from the row's stem, for example
    // "Btn_DALI_Collapse", so the stems must match the object names in the dialog.
    auto* collapse = editor.Find<QToolButton>("Btn_" + stem + "_Collapse");
    auto* expand = editor.Find<QToolButton>("Btn_" + stem + "_Expande");

    editor.Click(collapse);
    Check_Layout(d, {layout[0], layout[1], layout[2], layout[3], layout[4]});
    QCOMPARE(editor.Find<QGroupBox>(box)->height(), 26);
    for (const QString& name : first_row)
        QVERIFY2(!editor.Find<QWidget>(name)->isVisible(), qPrintable(name));
    QVERIFY(!collapse->isVisible());
    QVERIFY(expand->isVisible());
    // Folding is a matter of view and must not make leaving ask a question.
    QVERIFY(!d.Is_Change());

    editor.Click(expand);
    Check_Layout(d, All_Expanded);
    for (const QString& name : first_row)
        QVERIFY2(editor.Find<QWidget>(name)->isVisible(), qPrintable(name));
    QVERIFY(collapse->isVisible());
    QVERIFY(!expand->isVisible());
}

// The values are loaded again at each showing, but the fold state belongs to the dialog object and
// outlasts a close.
void ParGenWindowTest::folded_boxes_stay_folded_when_reopened() {
    Editor editor;
    editor.Open();
    TFParGen& d = *editor.dialog;
    editor.Click(d.Btn_CANopen_Collapse);
    editor.Click(d.Btn_Modbus_TCP_Slave_Collapse);
    // Two folds add up: 167 for CANopen and 164 for Ethernet take 331 off, so 602 becomes 271 and
    // 643 becomes 312. The Ethernet box itself moves only by the 167 of the box above it.
    const Layout two_folded{70, 102, 232, 271, 312};
    Check_Layout(d, two_folded);
    editor.Click(d.Btn_Cancel);
    QVERIFY(editor.Closed_With(QDialog::Rejected));

    editor.Open();
    Check_Layout(d, two_folded);
    QVERIFY(d.Btn_CANopen_Expande->isVisible());
    QVERIFY(!d.E_ID_CANopen->isVisible());
    QVERIFY(d.Btn_DALI_Collapse->isVisible());
}

void ParGenWindowTest::leaving_unchanged_closes_at_once() {
    // The three ways enter the dialog at different points: a button's click, a close of the window
    // and a key press. All must end as Rejected without a question.
    const std::pair<const char*, std::function<void(Editor&)>> ways[] = {
        {"Cancel", [](Editor& e) { e.Click(e.dialog->Btn_Cancel); }},
        {"close box", [](Editor& e) { e.dialog->close(); }},
        {"Escape", [](Editor& e) { QTest::keyClick(e.dialog.get(), Qt::Key_Escape); }},
    };
    for (const auto& [way, leave] : ways) {
        // A new Editor for each way, since the dialog of the previous pass is already closed.
        Editor editor;
        editor.Open();
        // Folding is no change of a value.
        editor.Click(editor.dialog->Btn_DALI_Collapse);
        leave(editor);
        QVERIFY2(editor.boxes.shown.empty(), way);
        QVERIFY2(editor.Closed_With(QDialog::Rejected), way);
    }
}

// Runs three kinds of change against three ways of leaving, nine dialogs in all. Each first gets a
// no, which must keep it open, and then a yes, which must close it without saving.
void ParGenWindowTest::every_kind_of_change_makes_leaving_ask() {
    // A change means that the user acted, not that the value differs. Typing "10000" over the
    // default "10000" counts, and so does ticking a box and unticking it again.
    const std::pair<const char*, std::function<void(Editor&)>> changes[] = {
        {"typing", [](Editor& e) { e.Type("E_SDO_TO_CANopen", "10000"); }},
        {"bit rate", [](Editor& e) { QTest::keyClick(e.dialog->CB_Baud_CANopen, Qt::Key_Down); }},
        {"tick and untick",
         [](Editor& e) {
             e.Click(e.dialog->CB_DALI_En_DALI2);
             e.Click(e.dialog->CB_DALI_En_DALI2);
         }},
    };
    const std::pair<const char*, std::function<void(Editor&)>> ways[] = {
        {"Cancel", [](Editor& e) { e.Click(e.dialog->Btn_Cancel); }},
        {"close box", [](Editor& e) { e.dialog->close(); }},
        {"Escape", [](Editor& e) { QTest::keyClick(e.dialog.get(), Qt::Key_Escape); }},
    };
    for (const auto& [change_name, change] : changes) {
        for (const auto& [way, leave] : ways) {
            const QByteArray what = QByteArray(change_name) + ", " + way;
            Editor editor;
            editor.Open();
            change(editor);
            QVERIFY2(editor.dialog->Is_Change(), what);

            // The answer is set before leaving because the question is answered from this list
            // during the call itself.
            editor.boxes.answers = {false};
            leave(editor);
            QCOMPARE(editor.boxes.shown.size(), size_t(1));
            QCOMPARE(editor.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Question);
            QCOMPARE(Q(editor.boxes.shown[0].text), editor.Msg(424));
            QVERIFY2(editor.dialog->isVisible(), what);

            editor.boxes.answers = {true};
            leave(editor);
            // The record was not cleared, so the count of two includes the question answered with
            // no.
            QCOMPARE(editor.boxes.shown.size(), size_t(2));
            QVERIFY2(editor.Closed_With(QDialog::Rejected), what);
            QVERIFY2(!editor.Written(), what);
        }
    }
}

// A failed save must show the reason, leave the dialog open and not touch the change flag. This is
// run once with untouched values and once after typing.
void ParGenWindowTest::a_file_that_cannot_be_written_keeps_the_dialog_open() {
    for (const bool edited : {false, true}) {
        Editor editor(false);
        std::string reason;
        try {
            // Makes the same write directly to learn the error text, so the test does not depend
            // on how the system words the failure.
            Write_ParGen(editor.state.Files.ParGen, Editor_Defaults());
        } catch (const Error& error) {
            reason = error.what();
        }
        // An empty reason would mean that the write succeeded and the setup did not block it.
        QVERIFY(!reason.empty());
        editor.Open();
        if (edited) editor.Type("E_IP4", "11");
        editor.Click(editor.dialog->Btn_OK);
        QCOMPARE(editor.boxes.shown.size(), size_t(1));
        QCOMPARE(editor.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Error);
        QCOMPARE(Q(editor.boxes.shown[0].text), Q(reason));
        QVERIFY(editor.dialog->isVisible());
        // After a failed save the flag is as it was before: clear if nothing was typed, set if
        // E_IP4 was edited.
        QCOMPARE(editor.dialog->Is_Change(), edited);
        QVERIFY(!editor.Written());
    }
}

void ParGenWindowTest::a_file_that_cannot_be_read_is_reported_and_replaced_only_after_a_yes() {
    // Each case spoils the file and undoes what must not outlive the showing.
    struct Case {
        const char* name;
        std::function<void(const Editor&)> spoil;
    };
    // The hook returns an error number for the step that is to fail and 0 to let the others go on.
    // Only opening for reading is refused, so the test can stage a lack of permission without
    // changing rights on disk.
    const File_Step_Hook refuse = [](File_Step step, const fs::path&) {
        return step == File_Step::Open_Read ? EACCES : 0;
    };
    // The first text is malformed because its root element is never closed. The third case puts a
    // folder where the file should be.
    const Case cases[] = {
        {"malformed", [](const Editor& e) { e.Write_File("<Par_Gen><MTCPs_IP1>7</MTCPs_IP1>"); }},
        {"no permission",
         [&refuse](const Editor& e) {
             e.Write_File("<Par_Gen><MTCPs_IP1>7</MTCPs_IP1></Par_Gen>");
             Set_File_Step_Hook(refuse);
         }},
        {"a folder", [](const Editor& e) { fs::create_directory(e.state.Files.ParGen); }},
    };
    for (const Case& c : cases) {
        Editor editor;
        c.spoil(editor);
        // Reads the spoilt file directly for the expected text. The hook is still set at this
        // point, so the dialog meets the same error when it opens.
        std::string reading_error;
        try {
            Read_ParGen(editor.state.Files.ParGen);
        } catch (const Error& error) {
            reading_error = error.what();
        }
        QVERIFY2(!reading_error.empty(), c.name);

        editor.Open();
        // Taken away straight after the showing, as the hook is not tied to this Editor and would
        // also refuse the read in Saved() further down.
        Set_File_Step_Hook({});
        QCOMPARE(editor.boxes.Texts(), std::vector<std::string>{reading_error});
        QCOMPARE(editor.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Error);
        QCOMPARE(editor.dialog->E_IP1->text(), "192");
        // The user has touched nothing, but the defaults shown are not what the file holds, so the
        // dialog starts as changed and leaving asks.
        QVERIFY(editor.dialog->Is_Change());

        editor.boxes.answers = {false};
        editor.Click(editor.dialog->Btn_Cancel);
        QCOMPARE(Q(editor.boxes.Last()), editor.Msg(424));
        QVERIFY(editor.dialog->isVisible());

        // OK asks before the defaults replace the file.
        editor.boxes.Clear();
        editor.boxes.answers = {false};
        editor.Click(editor.dialog->Btn_OK);
        QCOMPARE(editor.boxes.Texts(),
                 std::vector<std::string>{"The file could not be read. Do you want to replace "
                                          "it with the values shown?"});
        QCOMPARE(editor.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Question);
        QVERIFY(editor.dialog->isVisible());
        if (fs::is_directory(editor.state.Files.ParGen)) continue; // cannot be replaced

        // The test sets no new answer for this second OK and expects it to save and close.
        editor.Click(editor.dialog->Btn_OK);
        QVERIFY(editor.Closed_With(QDialog::Accepted));
        const ParGen_File saved = editor.Saved();
        const Par_Gen defaults = Editor_Defaults();
        // All keys hold defaults now; the address octet 7 from the spoilt file must not have
        // survived.
        for (size_t n = 0; n < ParGen_Key_Count; ++n)
            QCOMPARE(Q(saved.Values[n].value_or("absent")), Q(defaults.Values[n]));
    }
}

// A row names an object, one of its properties and the exact text. Blanks around the titles are
// part of the text, and an empty tooltip row demands that there is no hint.
void ParGenWindowTest::captions_and_hints_come_from_the_catalogue_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("text");
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"TFParGen", "windowTitle", "Set Communication"},
        {"L_SW_Code", "text", "SW40718"},
        {"L_SW_Desc", "text", "Set Communication Setting"},
        {"Btn_OK", "text", "OK"},
        {"Btn_OK", "toolTip", "Confirm and Save the current configuration"},
        {"Btn_Cancel", "text", "Cancel"},
        {"Btn_Cancel", "toolTip", "Exit and Discard the current configuration"},
        {"Btn_CANopen_Collapse", "toolTip", "Collapse"},
        {"Btn_CANopen_Expande", "toolTip", "Expand"},
        {"Btn_DALI_Collapse", "toolTip", "Collapse"},
        {"Btn_DALI_Expande", "toolTip", "Expand"},
        {"Btn_Modbus_TCP_Slave_Collapse", "toolTip", "Collapse"},
        {"Btn_Modbus_TCP_Slave_Expande", "toolTip", "Expand"},
        {"GB_CANopen", "title", " CANopen "},
        {"L_CANopen_ID_Dev", "text", "ID Device"},
        {"E_ID_CANopen", "toolTip", ""},
        {"L_CANopen_Baud", "text", "Baudrate"},
        {"CB_Set_Ope_CANopen", "text", "Set Operational State at Start-Up"},
        {"CB_Set_Ope_CANopen", "toolTip", ""},
        {"CB_Net_Ope_CANopen", "text", "Network Start at Start-up. Delay (s)"},
        {"L_CANopen_TimeOut", "text", "SDO Client TimeOut (1/10 ms)"},
        {"GB_DALI", "title", " DALI "},
        {"L_DALI_Console_Port", "text", "DALI Console Port"},
        {"E_DALI_Console_Port", "toolTip", "Insert the Port to use with software DALI Console"},
        {"CB_DALI_Disable_Scan", "text", "Disable DALI Scan"},
        {"CB_DALI_Disable_Scan", "toolTip", "Disable the DALI Scan"},
        {"CB_DALI_En_DALI2", "text", "Enable DALI 2"},
        {"CB_DALI_En_DALI2", "toolTip", "Enable the DALI 2 protocol"},
        {"GB_Modbus_TCP_Slave", "title", " Ethernet "},
        {"L_ModTCPs_IP", "text", "IP ADDRESS"},
        {"L_ModTCPs_SM", "text", "SUBNET Mask"},
        {"CB_ModTCPs_EN_GAT", "text", "GATEWAY"},
        {"CB_ModTCPs_EN_GAT", "toolTip", "Enable/disable the Default Gateway"},
        {"E_IP1", "toolTip", "Insert first byte of IP Address"},
        {"E_IP2", "toolTip", "Insert second byte of IP Address"},
        {"E_IP3", "toolTip", "Insert third byte of IP Address"},
        {"E_IP4", "toolTip", "Insert fourth byte of IP Address"},
        {"E_SM1", "toolTip", "Insert first byte of SubNet Mask"},
        {"E_SM2", "toolTip", "Insert second byte of SubNet Mask"},
        {"E_SM3", "toolTip", "Insert third byte of SubNet Mask"},
        {"E_SM4", "toolTip", "Insert fourth byte of SubNet Mask"},
        {"E_GAT1", "toolTip", "Insert first byte of Default Gateway"},
        {"E_GAT2", "toolTip", "Insert second byte of Default Gateway"},
        {"E_GAT3", "toolTip", "Insert third byte of Default Gateway"},
        {"E_GAT4", "toolTip", "Insert fourth byte of Default Gateway"},
    };
    for (const auto& [object, property, text] : rows)
        QTest::addRow("%s %s", object, property) << object << property << text;
}

// One body serves all rows by reading the value through Qt's property system. The dialog is not
// opened, so the captions must be in place after construction.
void ParGenWindowTest::captions_and_hints_come_from_the_catalogue() {
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QString, text);
    Editor editor;
    // findChild looks only below the dialog, so a row about the dialog itself needs this separate
    // branch.
    QObject* target = object == editor.dialog->objectName()
                          ? static_cast<QObject*>(editor.dialog.get())
                          : editor.Find<QObject>(object);
    QVERIFY(target != nullptr);
    const QString shown = target->property(qPrintable(property)).toString();
    const QString caption = target->property("text").toString();
    // With substitute fonts a caption may be shortened to end in three dots. Those are chopped off
    // and the rest must be the start of the full text: "SUBNET..." would be compared as "SUBNET"
    // against "SUBNET Mask". The exact comparison is skipped then.
    if (test::Fonts_Are_Stand_Ins() && caption.endsWith("...")) {
        // Wider than the real font: cut, and whole in the tooltip.
        if (property == "text") QVERIFY2(text.startsWith(caption.chopped(3)), qPrintable(shown));
        if (property == "toolTip") QVERIFY(shown.startsWith(caption.chopped(3)));
        return;
    }
    QCOMPARE(shown, text);
}

void ParGenWindowTest::a_language_change_reapplies_the_catalogue() {
    Editor editor;
    editor.Open();
    TFParGen& d = *editor.dialog;
    // Replaces seven entries and leaves the others in English, which is why the DALI 2 hint and OK
    // still read as before. The marks around STR1840 protect its outer blanks and do not appear in
    // the title.
    editor.catalogue.Apply_Lng_Text(
        "STR0400 = Comunicazione\n"
        "STR0409 = Chiudi\n"
        "STR0427 = Primo byte dell'indirizzo IP\n"
        "STR1290 = Disabilita scansione DALI\n"
        "STR1292 = Abilita il protocollo DALI 2 per tutti i dispositivi della linea\n"
        "STR1840 = ¶ CANopen IT ¶\n"
        "STR1841 = ID dispositivo\n",
        MessageCatalogue::Language_File_Limit);
    // The open dialog takes over the new texts through this call, so changing the catalogue has to
    // come first.
    d.Set_Lang();
    QCOMPARE(d.windowTitle(), "Comunicazione");
    QCOMPARE(d.Btn_DALI_Collapse->toolTip(), "Chiudi");
    QCOMPARE(d.E_IP1->toolTip(), "Primo byte dell'indirizzo IP");
    QCOMPARE(d.CB_DALI_Disable_Scan->text(), "Disabilita scansione DALI");
    // Too long for its check box: cut, whole in the tooltip before the hint.
    QVERIFY(d.CB_DALI_En_DALI2->text().endsWith("..."));
    // The shortened caption must really fit, which the dots alone would not prove.
    QVERIFY(d.CB_DALI_En_DALI2->sizeHint().width() <= d.CB_DALI_En_DALI2->width());
    QCOMPARE(d.CB_DALI_En_DALI2->toolTip(), "Abilita il protocollo DALI 2 per tutti i dispositivi "
                                            "della linea\nEnable the DALI 2 protocol");
    QCOMPARE(d.GB_CANopen->title(), " CANopen IT ");
    // Too long for its place before the edit: cut, and whole in its tooltip.
    const QString id_caption = d.L_CANopen_ID_Dev->text();
    // The length check makes sure that something of the caption is left; a bare "..." would
    // otherwise pass, since every text starts with an empty one.
    QVERIFY2(id_caption.endsWith("...") && id_caption.size() > 3 &&
                 QString("ID dispositivo").startsWith(id_caption.chopped(3)),
             qPrintable(id_caption));
    QCOMPARE(d.L_CANopen_ID_Dev->toolTip(), "ID dispositivo");
    QVERIFY(d.L_CANopen_ID_Dev->geometry().right() < d.E_ID_CANopen->x());
    QCOMPARE(test::Caption(d.Btn_OK), "OK");
    // Texts change, places do not.
    Check_Layout(d, All_Expanded);
    QCOMPARE(d.L_CANopen_ID_Dev->pos(), QPoint(16, 24));
}

// The order runs from the Ethernet box upwards, against the order on the screen, where CANopen
// stands on top. The first name is what has the focus on opening.
void ParGenWindowTest::tab_order_runs_ethernet_dali_canopen() {
    Editor editor;
    editor.Open();
    // Until the window is active there may be no focus widget, and the next line dereferences it.
    QVERIFY(QTest::qWaitForWindowActive(editor.dialog.get()));
    QStringList order{QApplication::focusWidget()->objectName()};
    // The first name plus 23 presses of Tab give the 24 expected ones: twelve octets and twelve
    // further controls.
    for (int n = 0; n < 23; ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    const QStringList expected = Octet_Names + QStringList{"CB_ModTCPs_EN_GAT",
                                                           "E_DALI_Console_Port",
                                                           "CB_DALI_Disable_Scan",
                                                           "CB_DALI_En_DALI2",
                                                           "CB_Baud_CANopen",
                                                           "E_ID_CANopen",
                                                           "E_SDO_TO_CANopen",
                                                           "CB_Set_Ope_CANopen",
                                                           "CB_Net_Ope_CANopen",
                                                           "E_NO_Delay_CANopen",
                                                           "Btn_OK",
                                                           "Btn_Cancel"};
    QCOMPARE(order, expected);
}

// The correction is tied to the window becoming active. Another window therefore takes the
// activation first, as moving a dialog that is already active would not trigger it.
void ParGenWindowTest::a_window_above_the_screen_moves_down_when_activated() {
    Editor editor;
    editor.Open();
    QVERIFY(QTest::qWaitForWindowActive(editor.dialog.get()));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    editor.dialog->move(editor.dialog->x(), -100);
    editor.dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor.dialog.get()));
    // Retries for a while, because the move may take effect only after further events have been
    // handled.
    QTRY_COMPARE(editor.dialog->frameGeometry().top(), editor.dialog->screen()->geometry().top());
}

namespace {
// The focus, from the field that has it, through one round of Tab.
QStringList Tab_Round(QWidget* window) {
    QStringList names;
    QWidget* first = QApplication::focusWidget();
    for (int n = 0; n < 60; ++n) {
        names << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first ||
            !window->isAncestorOf(QApplication::focusWidget()))
            break;
    }
    return names;
}
} // namespace

// Checks that folding takes the six CANopen controls out of the Tab order, and that arrow keys
// sent along the way cannot change a hidden value.
void ParGenWindowTest::a_folded_box_takes_no_focus_and_no_keys() {
    Editor editor;
    editor.Open();
    TFParGen& d = *editor.dialog;
    QVERIFY(QTest::qWaitForWindowActive(&d));
    editor.Click(d.Btn_CANopen_Collapse);
    // The click has hidden the button it was made on, so the round is given a definite starting
    // point.
    d.E_IP1->setFocus();
    const QStringList round = Tab_Round(&d);
    for (const char* hidden : {"CB_Baud_CANopen", "E_ID_CANopen", "E_SDO_TO_CANopen",
                               "CB_Set_Ope_CANopen", "CB_Net_Ope_CANopen", "E_NO_Delay_CANopen"})
        QVERIFY2(!round.contains(hidden), hidden);
    QVERIFY(round.contains("E_DALI_Console_Port"));
    // The button that unfolds the box must stay within reach of Tab, or a keyboard user could not
    // open it again.
    QVERIFY(round.contains("Btn_CANopen_Expande"));
    // Up and down on every control reached change no value.
    for (int n = 0; n < round.size(); ++n) {
        // A Down key that reached the bit rate list would move it off 250K, which the comparison
        // after the loop would show.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(d.CB_Baud_CANopen->currentText(), QString("250K"));
    QVERIFY(!d.Is_Change());
}

// Works a fold button by keys alone: Tab to reach it, Space to fold, Enter to unfold.
void ParGenWindowTest::the_boxes_fold_from_the_keyboard() {
    Editor editor;
    editor.Open();
    TFParGen& d = *editor.dialog;
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // After OK and Cancel, Tab reaches the fold buttons, Ethernet's first.
    d.Btn_Cancel->setFocus();
    QTest::keyClick(d.Btn_Cancel, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d.Btn_Modbus_TCP_Slave_Collapse);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d.Btn_DALI_Collapse);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(d.GB_DALI->height(), 26);
    // The focus stays on the button that unfolds it again, here with Enter.
    QCOMPARE(QApplication::focusWidget(), d.Btn_DALI_Expande);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(d.GB_DALI->height(), 124);
    QCOMPARE(QApplication::focusWidget(), d.Btn_DALI_Collapse);
}

// QLineEdit puts the cursor behind the text it is given, which would scroll 30 digits to their
// end. The cursor has to be set back to 0, and the text itself must not be cut or refused on
// loading.
void ParGenWindowTest::a_long_value_shows_its_start() {
    Editor editor;
    editor.Write_File(
        "<ParGen><CANopen_SDO_TimeOut>123456789012345678901234567890</CANopen_SDO_TimeOut>"
        "</ParGen>");
    editor.Open();
    QCOMPARE(editor.dialog->E_SDO_TO_CANopen->text(), QString("123456789012345678901234567890"));
    QCOMPARE(editor.dialog->E_SDO_TO_CANopen->cursorPosition(), 0);
}

// The tour is run with all boxes open and again with DALI folded, since folding changes which
// controls can be reached. On failure the helper names what it did not find.
void ParGenWindowTest::a_keyboard_tour_reaches_every_control() {
    Editor editor;
    editor.Open();
    TFParGen& d = *editor.dialog;
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QString missing;
    QVERIFY2(test::Tour_Reaches_Every_Control(&d, &missing), qPrintable(missing));
    editor.Click(d.Btn_DALI_Collapse);
    d.E_IP1->setFocus();
    QVERIFY2(test::Tour_Reaches_Every_Control(&d, &missing), qPrintable(missing));
    // The tour sends keys to the controls, so this confirms that merely passing through them
    // alters nothing.
    QVERIFY(!d.Is_Change());
    // Escape from a field leaves at once: nothing was changed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(editor.Closed_With(QDialog::Rejected));
    QVERIFY(editor.boxes.shown.empty());
}

// Ctrl+Z takes back each change, in a field too (what was typed into one
// field is one step), back to the values the dialog opened with; Ctrl+Y and
// Ctrl+Shift+Z do them again, and OK saves what is shown.
void ParGenWindowTest::undo_and_redo_step_through_the_changes() {
    Editor e;
    e.Write_File("<Par_Gen><CANopen_IDDev>5</CANopen_IDDev></Par_Gen>");
    e.Open();
    QVERIFY(lumarsel::test::Activate(e.dialog.get()));
    TFParGen& d = *e.dialog;
    QWindow* window = d.windowHandle();
    // Sends the keys to the window and not to a chosen widget, so they go to whatever has the
    // focus at that moment. That matters because undo and redo move the focus.
    auto chord = [window](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(window, key, modifiers);
    };
    // Four steps are recorded from here: the node number, the tick, the bit rate and the last
    // address octet. The bit rate is set by a call and must count like a user's change.
    d.E_ID_CANopen->setFocus();
    e.Type("E_ID_CANopen", "12");
    e.Click(d.CB_Set_Ope_CANopen);
    d.CB_Baud_CANopen->setCurrentIndex(2);
    e.Type("E_IP4", "77");

    d.E_IP4->setFocus();
    chord(Qt::Key_Z);
    // Two digits were typed after a Delete, yet one undo brings back the whole "10".
    QCOMPARE(d.E_IP4->text(), QString("10"));
    chord(Qt::Key_Z);
    QCOMPARE(d.CB_Baud_CANopen->currentIndex(), 5);
    chord(Qt::Key_Z);
    QVERIFY(!d.CB_Set_Ope_CANopen->isChecked());
    // The focus follows the value undone.
    QCOMPARE(QApplication::focusWidget(), d.CB_Set_Ope_CANopen);
    chord(Qt::Key_Z);
    QCOMPARE(d.E_ID_CANopen->text(), QString("5"));
    QCOMPARE(QApplication::focusWidget(), d.E_ID_CANopen);
    chord(Qt::Key_Z); // nothing left
    QCOMPARE(d.E_ID_CANopen->text(), QString("5"));

    // Only two of the four steps are done again, the node number and the tick, so the bit rate and
    // the octet stay undone.
    chord(Qt::Key_Y);
    QCOMPARE(d.E_ID_CANopen->text(), QString("12"));
    chord(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(d.CB_Set_Ope_CANopen->isChecked());
    QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
    QVERIFY(e.Closed_With(QDialog::Accepted));
    // The file must match what is shown: "12" and "1" from the redone steps, and the defaults "5"
    // and "10" for the two left undone.
    QCOMPARE(*e.Saved()[ParGenKey::CANopen_IDDev], std::string("12"));
    QCOMPARE(*e.Saved()[ParGenKey::CANopen_Set_Operational], std::string("1"));
    QCOMPARE(*e.Saved()[ParGenKey::CANopen_BAUDRATE], std::string("5"));
    QCOMPARE(*e.Saved()[ParGenKey::MTCPs_IP4], std::string("10"));
}

// Supplies main() with the application object that widgets need. The include after it brings in
// the generated code for the test class, which is required because a class with Q_OBJECT is
// defined in a source file here.
QTEST_MAIN(ParGenWindowTest)
#include "ParGen_window_test.moc"
