/*
 * Drives three mapping table editors as real windows, with synthesized mouse clicks and key
 * presses, and checks the cells, the message boxes and the XML files that result. Each test builds
 * its own workspace, makes an editor with Make_Editor, shows it, then acts through the typing and
 * clicking helpers. OK writes the table file, and showing the editor again reads it back, so many
 * tests compare both sides. Questions are mostly answered by the workspace's recording boxes,
 * whose answers must be queued before the action that asks. The typing helpers report failure by
 * their result, so calls stand inside QVERIFY.
 */
#include "editors/USet_PDO_Access.h"
#include "editors/USet_SDO_Client_Access.h"
#include "editors/USet_SDO_Server_Access.h"
#include "gui/GuiTestSupport.h"
#include "shell/QtMessageBoxes.h"
#include "support/Cli.h"
#include "support/EditorWorkspace.h"
#include "support/Files.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <fstream>
#include <memory>
#include <sstream>

using namespace lumarsel;
using lumarsel::test::RecordingMessageBoxes;

namespace {

using Workspace = test::Editor_Workspace;

// Picks the editor class in Make_Editor. The values are unscoped, so they convert to the int that
// Make_Editor takes. The QTest data rows cast them explicitly, because the type streamed into a
// row has to match the declared column type, which is int.
enum Editor_Kind { SDO_Server, SDO_Client, PDO };

// The context comes from a workspace that each test declares before the editor, so locals are
// destroyed in the order editor first, workspace second. Keep that order in new tests. Any kind
// other than the two SDO values yields the PDO editor.
std::unique_ptr<TFMapping_Table_Editor> Make_Editor(int kind, const AppContext& context) {
    switch (kind) {
    case SDO_Server:
        return std::make_unique<TFSet_SDO_Server_Access>(context, nullptr);
    case SDO_Client:
        return std::make_unique<TFSet_SDO_Client_Access>(context, nullptr);
    default:
        return std::make_unique<TFSet_PDO_Access>(context, nullptr);
    }
}

// Reads in binary mode, so line ends and UTF-8 bytes arrive unchanged and two results can be
// compared byte for byte. A file that cannot be opened gives an empty string, not an error; tests
// that care about existence ask the file system instead.
std::string File_Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pages count from 0 here: 0 is sga and any other number is sgb. Comments in the tests that speak
// of page 1 and page 2 mean indexes 0 and 1.
QTableView* Grid_Of(TFMapping_Table_Editor& editor, int page) {
    return page == 0 ? editor.sga : editor.sgb;
}

// Reads the model, not the screen, with row and column counted from 0. An empty cell and an index
// outside the model both give an empty string. The edit text does not tell whether a check box
// cell is ticked; Ticked answers that.
QString Cell(QTableView* view, int row, int col) {
    return view->model()->index(row, col).data(Qt::EditRole).toString();
}

// Compares with Qt::Checked, so a cell without a check state counts as not ticked: its invalid
// value converts to 0, which is Qt::Unchecked.
bool Ticked(QTableView* view, int row, int col) {
    return view->model()->index(row, col).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// Clicks the tab itself instead of setting the current index, so whatever the editor does on a
// user's page change, such as giving the new grid the focus, takes place as well.
void Click_Tab(TFMapping_Table_Editor& editor, int page) {
    QTabBar* tabs = editor.PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
}

// Scrolling comes first because visualRect is in viewport coordinates: a row out of view would
// give a point the click cannot hit. The click also makes the cell current, which the row buttons
// rely on, and in a check box column it toggles the tick.
void Click_Cell(QTableView* view, int row, int col) {
    const QModelIndex index = view->model()->index(row, col);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// The vertical header holds the row numbers. The y position is the middle of the section in header
// coordinates: with rows 21 high and no scrolling, row 1 starts at 21, and 21 + 21 / 2 gives 31.
void Click_Row_Number(QTableView* view, int row) {
    QHeaderView* numbers = view->verticalHeader();
    view->scrollTo(view->model()->index(row, 0));
    const int y = numbers->sectionViewportPosition(row) + numbers->sectionSize(row) / 2;
    QTest::mouseClick(numbers->viewport(), Qt::LeftButton, {}, QPoint(numbers->width() / 2, y));
}

// Types `text` into a cell's editor key by key, then presses Enter.
bool Type_Cell(QTableView* view, int row, int col, const QString& text) {
    // The text replaces what the cell held, as Leaving_Asks_Only_After_Changes shows by typing
    // "Changed" over "Temp" and reading back "Changed" alone.
    const QModelIndex index = view->model()->index(row, col);
    view->scrollTo(index);
    view->setCurrentIndex(index);
    view->edit(index);
    // While a cell is being edited, indexWidget returns its open editor. A null or a widget of
    // another class means the cell did not open for typing, and the caller gets false instead of a
    // crash on the next key.
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index));
    if (editor == nullptr) return false;
    // Each character is sent as the text of a key event with no key code. QTest::keyClicks goes
    // through Latin-1, which would lose characters such as those of the mnemonic in
    // Mnemonic_Round_Trips_Exactly.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // Qt's item delegate queues the commit that Enter starts, so the model still holds the old
    // value when keyClick returns. Processing events delivers the commit, and only then may a
    // caller read the cell.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    return true;
}

// Types the non-empty texts of a row, page shown first as a user would.
bool Type_Row(TFMapping_Table_Editor& editor, int page, int row, const QStringList& texts) {
    // The page has to be on top before a cell of its grid is edited, and it stays on top
    // afterwards. Tests that need the other page in front click its tab again.
    Click_Tab(editor, page);
    // An empty text skips its cell and so cannot clear an old value. It also steps over the On
    // Change column, which holds a check box and no line editor. A short list fills only the
    // leading columns: {"0x2002"} types one cell. The first cell that refuses typing ends the row
    // with false.
    for (int col = 0; col < texts.size(); ++col)
        if (!texts[col].isEmpty() && !Type_Cell(Grid_Of(editor, page), row, col, texts[col]))
            return false;
    return true;
}

// Covers every column, empty ones included, so an expected list needs one entry per column: 8 for
// the SDO server, 10 or 11 for the SDO client, 12 or 13 for PDO.
QStringList Row_Texts(QTableView* view, int row) {
    QStringList texts;
    for (int col = 0; col < view->model()->columnCount(); ++col)
        texts << Cell(view, row, col);
    return texts;
}

QStringList Header_Texts(QTableView* view) {
    QStringList texts;
    for (int col = 0; col < view->model()->columnCount(); ++col)
        texts << view->model()->headerData(col, Qt::Horizontal).toString();
    return texts;
}

// Gives the texts in the order shown, gathered since the workspace was made or the recorder was
// last cleared. A test that expects a second question therefore compares with both. As a
// QStringList, a mismatch is printed readably by QCOMPARE.
QStringList Box_Texts(const RecordingMessageBoxes& boxes) {
    QStringList texts;
    for (const std::string& text : boxes.Texts())
        texts << QString::fromStdString(text);
    return texts;
}

// Waiting for exposure matters because clicks, header positions and frame geometry depend on a
// window that is really laid out and on screen. The result is false when the wait times out.
// Exposed does not mean active: tests that depend on keyboard focus wait for that separately.
bool Show(TFMapping_Table_Editor& editor) {
    editor.show();
    return QTest::qWaitForWindowExposed(&editor);
}

// A valid one-byte row and a valid two-byte row: N Byte 1 goes with one address (5), N Byte 2 with
// two (6 and 7). The second writes its index with $ instead of 0x, so comparing it after a reload
// also shows that the spelling is kept. Both have the eight texts that Row_Texts returns for this
// editor.
const QStringList Server_Row{"0x2000", "0", "1", "5", "", "", "", "Temp"};
const QStringList Server_Row_2{"$2001", "1", "2", "6", "7", "", "", "Level"};

} // namespace

// QtTest runs each private slot as a test and feeds a slot X from X_data when that exists, so the
// two names must stay in step. Workspaces are not shared between tests, but the clipboard and the
// tool tip belong to the whole process.
class MapEditorWindowTest : public QObject {
    Q_OBJECT

private slots:
    void Saves_And_Shows_Rows_Again_data();
    void Saves_And_Shows_Rows_Again();
    void Leaving_Asks_Only_After_Changes_data();
    void Leaving_Asks_Only_After_Changes();
    void Closing_While_Typing_Counts_The_Cell();
    void Validation_Error_Keeps_Page_And_Writes_Nothing();
    void Copy_Paste_Follow_The_Active_Page();
    void OK_Refuses_An_Object_Twice_As_Check_And_Compile_Do();
    void OK_Asks_Before_Saving_Rows_No_EDS_Describes();
    void Row_Number_Click_Selects_Row_For_Delete();
    void Insert_Row_Asks_Only_When_Last_Row_Used();
    void Check_Box_Column_Saves_Untouched_Ticked_Cleared();
    void Enter_Key_data();
    void Enter_Key();
    void Double_Click_Header_data();
    void Double_Click_Header();
    void Header_Hints_Follow_Active_Page();
    void Widest_Values_And_Titles_Fit_Their_Columns_data();
    void Widest_Values_And_Titles_Fit_Their_Columns();
    void A_Cut_Cell_Shows_Its_Text_As_Tooltip();
    void Opens_Centred_With_The_Row_Number_Title();
    void Keyboard_Tour_Reaches_Every_Control();
    void Mnemonic_Round_Trips_Exactly();
    void Typing_Goes_To_The_Current_Cell_Of_The_Page_Shown();
    void A_Number_Meant_As_Hexadecimal_Is_Explained_data();
    void A_Number_Meant_As_Hexadecimal_Is_Explained();
    void Escape_Question_Keeps_The_Edits_On_Enter();
    void Undo_And_Redo_Step_Through_Every_Change();
    void Cell_Blocks_Go_Through_The_Clipboard();
    void On_Change_Boxes_Show_What_Is_Ticked_data();
    void On_Change_Boxes_Show_What_Is_Ticked();
};

// One data row per editor. Values are streamed in the order of the addColumn calls and must have
// the declared types, so a new column needs a value at the same place in all three rows. The size,
// the widths and the row count are the layout a new window is expected to have.
void MapEditorWindowTest::Saves_And_Shows_Rows_Again_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QStringList>("headers1");
    QTest::addColumn<QStringList>("headers2");
    QTest::addColumn<QList<int>>("widths1");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("elements"); // root, page 1 list, page 2 list
    QTest::addColumn<QString>("attribute");    // first attribute of a row
    QTest::addColumn<QStringList>("row1");
    QTest::addColumn<QStringList>("row2");

    // The SDO server editor has the same titles on both pages, so one list serves twice. The other
    // two editors have an extra column on page 2 and need separate lists.
    const QStringList server_headers{"Index",     "SubIndex",  "N Byte",    "Add Byte1",
                                     "Add Byte2", "Add Byte3", "Add Byte4", "Mnemonic"};
    QTest::newRow("SDO server") << int(SDO_Server) << "TFSet_SDO_Server_Access"
                                << "Set SDO Server Access"
                                << QStringList{"SDO in Read", "SDO in Write"} << server_headers
                                << server_headers << QList<int>{65, 61, 55, 80, 80, 80, 80, 170}
                                << QSize(749, 337) << 500 << "SDO_Server_CANopen.xml"
                                << QStringList{"SDO_Server_CANopen", "SDO_Read", "SDO_Write"}
                                << "Index" << Server_Row << Server_Row_2;
    // Page 2 has On Change as its sixth column, so its row has 11 texts against 10 on page 1, with
    // an empty one at that place. The widths belong to page 1 only.
    QTest::newRow("SDO client")
        << int(SDO_Client) << "TFSet_SDO_Client_Access"
        << "Set SDO Client Access" << QStringList{"SDO Read", "SDO Write"}
        << QStringList{"ID Device", "Index",     "SubIndex",  "N Byte",    "Poll Time",
                       "Add Byte1", "Add Byte2", "Add Byte3", "Add Byte4", "Mnemonic"}
        << QStringList{"ID Device", "Index",     "SubIndex",  "N Byte",    "Poll Time", "On Change",
                       "Add Byte1", "Add Byte2", "Add Byte3", "Add Byte4", "Mnemonic"}
        << QList<int>{60, 55, 60, 45, 60, 70, 70, 70, 70, 163} << QSize(798, 337) << 256
        << "SDO_Client_CANopen.xml" << QStringList{"SDO_Client_CANopen", "SDO_Read", "SDO_Write"}
        << "Device_ID" << QStringList{"1", "0x1000", "0", "1", "100", "0", "", "", "", "Poll"}
        << QStringList{"127", "0xFFFF", "2", "2", "0", "", "3", "4", "", "", "Write"};
    // The number in Dimension matches the addresses filled in: 1 goes with address 0 in row1, 2
    // with addresses 1 and 2 in row2. The unused address columns stay empty. On page 2, On Change
    // is column 11, between Send Time and Mnemonic.
    QTest::newRow("PDO") << int(PDO) << "TFSet_PDO_Access"
                         << "Set PDO Access" << QStringList{"Receive PDO", "Transmit PDO"}
                         << QStringList{"COB-ID", "Dimension", "Add B1",  "Add B2",
                                        "Add B3", "Add B4",    "Add B5",  "Add B6",
                                        "Add B7", "Add B8",    "TimeOut", "Mnemonic"}
                         << QStringList{"COB-ID",    "Dimension", "Add B1",  "Add B2", "Add B3",
                                        "Add B4",    "Add B5",    "Add B6",  "Add B7", "Add B8",
                                        "Send Time", "On Change", "Mnemonic"}
                         << QList<int>{65, 65, 45, 45, 45, 45, 45, 45, 45, 45, 65, 173}
                         << QSize(798, 337) << 30 << "PDO_CANopen.xml"
                         << QStringList{"PDO_CANopen", "Receive_PDO", "Transmit_PDO"} << "COB-ID"
                         << QStringList{"0x181", "1", "0", "", "", "", "", "", "", "", "0", "Rx"}
                         << QStringList{"$7FF", "2", "1", "2",   "", "",  "",
                                        "",     "",  "",  "100", "", "Tx"};
}

void MapEditorWindowTest::Saves_And_Shows_Rows_Again() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QStringList, tabs);
    QFETCH(QStringList, headers1);
    QFETCH(QStringList, headers2);
    QFETCH(QList<int>, widths1);
    QFETCH(QSize, client);
    QFETCH(int, rows);
    QFETCH(QString, file);
    QFETCH(QStringList, elements);
    QFETCH(QString, attribute);
    QFETCH(QStringList, row1);
    QFETCH(QStringList, row2);
    Workspace ws;
    auto editor = Make_Editor(kind, ws.context);

    // The name and the size are checked before the first showing, so the constructor alone has to
    // set them.
    QCOMPARE(editor->objectName(), name);
    QCOMPARE(editor->size(), client);
    QVERIFY(Show(*editor));
    QCOMPARE(editor->windowTitle(), caption);
    QCOMPARE(editor->findChild<QLabel*>("L_SW_Desc")->text(), caption);
    QCOMPARE(editor->findChild<QLabel*>("L_SW_Code")->text(), QString("SW40718"));
    QCOMPARE(editor->P_Title->height(), 69);
    QCOMPARE(editor->P_Button->height(), 40);
    QCOMPARE(editor->Btn_PasteRow->geometry(), QRect(606, 6, 110, 28));
    QCOMPARE(test::Caption(editor->Btn_OK), QString("OK"));
    QCOMPARE(editor->Btn_DelRow->toolTip(), QString("Delete the Selected Row in the table"));
    QCOMPARE(editor->PageControl1->tabText(0), tabs[0]);
    QCOMPARE(editor->PageControl1->tabText(1), tabs[1]);
    QCOMPARE(editor->PageControl1->currentIndex(), 0);
    QCOMPARE(Header_Texts(editor->sga), headers1);
    QCOMPARE(Header_Texts(editor->sgb), headers2);
    for (int col = 0; col < widths1.size(); ++col)
        QCOMPARE(editor->sga->columnWidth(col), widths1[col]);
    // The row count is a fixed table size, not the number of used rows. Row numbers start at 1, so
    // the last header of a 500-row table, at index 499, reads "500".
    QCOMPARE(editor->sga->model()->rowCount(), rows);
    QCOMPARE(editor->sgb->model()->headerData(rows - 1, Qt::Vertical).toString(),
             QString::number(rows));
    QCOMPARE(editor->sga->verticalHeader()->width(), 40);
    QCOMPARE(editor->sga->rowHeight(0), 21);

    QVERIFY(Type_Row(*editor, 0, 0, row1));
    QVERIFY(Type_Row(*editor, 1, 0, row2));
    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);

    // The boxes are compared before the visibility: if OK refused a row, the failure then prints
    // the refusal's text instead of only saying that the window is still open.
    QCOMPARE(Box_Texts(ws.boxes), QStringList());
    QVERIFY(!editor->isVisible());
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    const std::filesystem::path path = ws.dir / file.toStdString();
    const QString text = QString::fromStdString(File_Text(path));
    // The search is for the plain opening tag. A page without rows may be written as <SDO_Read/>,
    // which would not match, so both pages must have been given a row.
    for (const QString& element : elements)
        QVERIFY2(text.contains("<" + element + ">"), qPrintable(text));
    // The attribute must hold the text exactly as typed: for the SDO server's second page that is
    // Index="$2001", not the same number spelled 0x2001.
    QVERIFY(text.contains(attribute + "=\"" + row1[0] + "\""));
    QVERIFY(text.contains(attribute + "=\"" + row2[0] + "\""));

    // Showing the same editor object again reloads it from the file just written. The empty cell
    // in row 2 shows that no extra row came back.
    QVERIFY(Show(*editor));
    QCOMPARE(Row_Texts(editor->sga, 0), row1);
    QCOMPARE(Row_Texts(editor->sgb, 0), row2);
    QVERIFY(Cell(editor->sga, 1, 0).isEmpty());
}

namespace {

// The ways of leaving an editor without OK. Escape is pressed twice while a
// cell is being typed in: the first leaves the cell (and drops what it held),
// the second the window.
enum Leave_Way { By_Cancel, By_Close_Box, By_Escape };

// A QVERIFY that fails in here marks the running test as failed but returns only from this
// function, so the test itself goes on. The Escape way works on page 1's grid, which must be the
// page shown.
void Leave(TFMapping_Table_Editor& editor, int way) {
    switch (way) {
    case By_Cancel:
        QTest::mouseClick(editor.Btn_Cancel, Qt::LeftButton);
        break;
    case By_Close_Box:
        editor.close();
        break;
    default: {
        // Row 6 is unused in the tests that call this. The text typed there is dropped by the
        // first Escape, so this way of leaving adds no change of its own, and the run on an
        // unchanged table can still expect no question.
        const QModelIndex cell = editor.sga->model()->index(5, 0);
        editor.sga->setCurrentIndex(cell);
        editor.sga->edit(cell);
        QWidget* typing = editor.sga->indexWidget(cell);
        QVERIFY(typing != nullptr);
        QTest::keyClicks(typing, "0x2005");
        QTest::keyClick(typing, Qt::Key_Escape);
        QVERIFY(editor.sga->indexWidget(cell) == nullptr);
        QVERIFY(editor.isVisible());
        // The cell editor is gone by now, so this Escape goes to the grid and reaches the window
        // as a request to leave.
        QTest::keyClick(editor.sga, Qt::Key_Escape);
    }
    }
}

} // namespace

void MapEditorWindowTest::Leaving_Asks_Only_After_Changes_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("Cancel") << int(By_Cancel);
    QTest::newRow("close box") << int(By_Close_Box);
    QTest::newRow("Escape twice") << int(By_Escape);
}

void MapEditorWindowTest::Leaving_Asks_Only_After_Changes() {
    QFETCH(int, way);
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(Type_Row(*editor, 0, 0, Server_Row));
    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    // Kept as the reference for the end of the test: leaving with Yes must not alter one byte of
    // the file. The question text is taken from the message catalogue, so rewording the entry does
    // not break the test.
    const std::string saved = File_Text(ws.state.Files.SDO_Server_CANopen);
    const QString question = Q(ws.catalogue[424]);

    // Nothing changed: the editor closes at once.
    int result = -1;
    // exec blocks until the dialog closes, so the second function acts on it while it runs. The
    // starting value -1 is neither Rejected (0) nor Accepted (1), and therefore shows if exec did
    // not return a result.
    test::With_Modal([&] { result = editor->exec(); }, [&](QDialog*) { Leave(*editor, way); });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(Box_Texts(ws.boxes), QStringList());

    // Typed rows: No keeps every one of them; Yes leaves and writes nothing.
    test::With_Modal([&] { result = editor->exec(); },
                     [&](QDialog*) {
                         QCOMPARE(Row_Texts(editor->sga, 0), Server_Row);
                         QVERIFY(Type_Cell(editor->sga, 0, 7, "Changed"));
                         QVERIFY(Type_Row(*editor, 1, 0, Server_Row_2));
                         // Typing the second row left page 2 in front. The Escape way edits a cell
                         // of page 1, so that page has to be shown again first.
                         Click_Tab(*editor, 0);
                         // One answer is queued for the one question expected: false is No, true
                         // is Yes. It must be set before Leave, because the box is asked and
                         // answered inside that call.
                         ws.boxes.answers = {false};
                         Leave(*editor, way);
                         QCOMPARE(Box_Texts(ws.boxes), QStringList{question});
                         QVERIFY(editor->isVisible());
                         QCOMPARE(Cell(editor->sga, 0, 7), QString("Changed"));
                         QCOMPARE(Row_Texts(editor->sgb, 0), Server_Row_2);
                         ws.boxes.answers = {true};
                         Leave(*editor, way);
                     });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(Box_Texts(ws.boxes), (QStringList{question, question}));
    QCOMPARE(File_Text(ws.state.Files.SDO_Server_CANopen), saved);
    // The next showing starts again from the file, on page 1, at row 1.
    QVERIFY(Show(*editor));
    QCOMPARE(Row_Texts(editor->sga, 0), Server_Row);
    // The row typed on page 2 was never saved, so it is gone, and both the page and the current
    // cell of the hidden grid are back at their starting places.
    QVERIFY(Cell(editor->sgb, 0, 0).isEmpty());
    QCOMPARE(editor->PageControl1->currentIndex(), 0);
    QCOMPARE(editor->sgb->currentIndex(), editor->sgb->model()->index(0, 0));
}

// The text is still in the cell's line editor when the window is told to close. It has to count as
// a change, so the question appears, and after No it stands in the cell. Escape in a cell does the
// opposite and drops the text.
void MapEditorWindowTest::Closing_While_Typing_Counts_The_Cell() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    // Keyboard focus is given only within an active window, so without this wait the setFocus
    // below might not reach the cell editor.
    QVERIFY(QTest::qWaitForWindowActive(editor.get()));
    const QModelIndex cell = editor->sga->model()->index(0, 0);
    editor->sga->setCurrentIndex(cell);
    editor->sga->edit(cell);
    QWidget* typing = editor->sga->indexWidget(cell);
    QVERIFY(typing != nullptr);
    typing->setFocus();
    QTest::keyClicks(typing, "0x2005");
    ws.boxes.answers = {false};
    editor->close();
    QCOMPARE(Box_Texts(ws.boxes), QStringList{Q(ws.catalogue[424])});
    QVERIFY(editor->isVisible());
    QCOMPARE(Cell(editor->sga, 0, 0), QString("0x2005"));
}

void MapEditorWindowTest::Validation_Error_Keeps_Page_And_Writes_Nothing() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(Type_Row(*editor, 0, 0, Server_Row));
    QVERIFY(Type_Row(*editor, 1, 0, Server_Row));
    // Row 2 of page 2 is good except for its address, 1440, one above the highest allowed value of
    // 1439. Row 1 of each page is valid, so the message can only come from this cell.
    QVERIFY(Type_Row(*editor, 1, 1, {"0x2001", "0", "1", "1440"}));
    // Page 1 is brought to the front so that the fault lies on the hidden page. The message must
    // then name page and row by itself, because the editor does not switch pages.
    Click_Tab(*editor, 0);

    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);

    QCOMPARE(ws.boxes.shown.size(), size_t(1));
    QCOMPARE(ws.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Error);
    QCOMPARE(ws.boxes.Last(),
             std::string("Error row 2!! [SDO in Write] Address Byte1 must be between 0 and 1439"));
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->PageControl1->currentIndex(), 0);
    // Nothing was saved earlier in this workspace, so the mere existence of the file would show
    // that OK wrote despite the error.
    QVERIFY(!std::filesystem::exists(ws.state.Files.SDO_Server_CANopen));
    QCOMPARE(Cell(editor->sgb, 1, 3), QString("1440"));
}

void MapEditorWindowTest::Copy_Paste_Follow_The_Active_Page() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(Type_Row(*editor, 0, 0, Server_Row));
    // Copy takes the whole row of the current cell, whatever its column. Pasting later from column
    // 5 likewise fills the row from column 0.
    Click_Cell(editor->sga, 0, 2);
    QTest::mouseClick(editor->Btn_CopyRow, Qt::LeftButton);

    // The copy was made on page 1, so page 2 refuses it.
    Click_Tab(*editor, 1);
    Click_Cell(editor->sgb, 0, 0);
    QTest::mouseClick(editor->Btn_PasteRow, Qt::LeftButton);
    QCOMPARE(Box_Texts(ws.boxes), QStringList{"Error!!! Copy a valid row before Paste it"});
    QCOMPARE(Row_Texts(editor->sgb, 0), QStringList(8, QString()));

    Click_Tab(*editor, 0);
    Click_Cell(editor->sga, 4, 5);
    QTest::mouseClick(editor->Btn_PasteRow, Qt::LeftButton);
    // Still the one box from the refused paste: pasting into an empty row asks nothing.
    QCOMPARE(ws.boxes.shown.size(), size_t(1));
    QCOMPARE(Row_Texts(editor->sga, 4), Server_Row);

    // A paste over a used row asks first; No keeps the row.
    QVERIFY(Type_Row(*editor, 0, 2, Server_Row_2));
    ws.boxes.answers = {false};
    // Typing left row 3 of page 1 current, so the paste aims at that used row and has to ask. The
    // copied row is still available after the earlier paste.
    QTest::mouseClick(editor->Btn_PasteRow, Qt::LeftButton);
    QCOMPARE(ws.boxes.Last(),
             std::string("Row Already used. Do you want to overwrite the values?"));
    QCOMPARE(Row_Texts(editor->sga, 2), Server_Row_2);
}

// Copy Row and Paste Row make one object twice on a page: OK refuses it,
// naming both rows, as check and the compiler refuse the same rows in a file.
void MapEditorWindowTest::OK_Refuses_An_Object_Twice_As_Check_And_Compile_Do() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(Type_Row(*editor, 0, 0, Server_Row_2));
    Click_Cell(editor->sga, 0, 2);
    QTest::mouseClick(editor->Btn_CopyRow, Qt::LeftButton);
    Click_Cell(editor->sga, 1, 0);
    QTest::mouseClick(editor->Btn_PasteRow, Qt::LeftButton);
    QCOMPARE(Row_Texts(editor->sga, 1), Server_Row_2);

    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    // The row was typed as $2001, yet the message writes the index as 0x2001. Rows are named by
    // page title and a number starting at 1.
    const std::string refused = "SDO server index 0x2001 sub-index 1 is mapped more than once on "
                                "one page: SDO server, SDO in Read, row 1; SDO server, SDO in "
                                "Read, row 2";
    QCOMPARE(ws.boxes.shown.size(), size_t(1));
    QCOMPARE(ws.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Error);
    QCOMPARE(ws.boxes.Last(), refused);
    QVERIFY(editor->isVisible());
    QVERIFY(!std::filesystem::exists(ws.state.Files.SDO_Server_CANopen));

    // The same two rows are written to the file directly, since the editor refuses to save them.
    // This puts the command line tool in front of the table the editor rejected.
    std::vector<std::string> row;
    for (const QString& text : Server_Row_2)
        row.push_back(text.toStdString());
    Write_Table_File(SDO_Server_Table, ws.state.Files.SDO_Server_CANopen,
                     {TableRows{row, row}, {}});
    std::filesystem::create_directory(ws.state.Files.Bin_Dir);
    // Both commands must end with exit code 1 and the same refusal text behind the file name. They
    // differ in where it goes: check reports on standard output, compile on standard error behind
    // the program's name.
    const test::Result check = test::Run_Cli({"check", ws.dir.path().string()});
    QCOMPARE(check.Exit_Code, 1);
    QCOMPARE(check.Out, "SDO_Server_CANopen.xml: " + refused + "\n");
    const test::Result compile = test::Run_Cli({"compile", ws.dir.path().string()});
    QCOMPARE(compile.Exit_Code, 1);
    QCOMPARE(compile.Err, "lumarsel-cli: SDO_Server_CANopen.xml: " + refused + "\n");
}

// A row for sub-index 255: the images and the device take it, no EDS file
// describes it, so OK asks first; No keeps the editor open and the file as
// it was.
void MapEditorWindowTest::OK_Asks_Before_Saving_Rows_No_EDS_Describes() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    // Only the first four columns are typed, which is enough for a one-byte row. The sub-index is
    // the one unusual value, so the question can have no other cause.
    QVERIFY(Type_Row(*editor, 0, 0, {"0x2000", "255", "1", "5"}));
    const std::string question =
        "SDO server index 0x2000 sub-index 255 is reserved by CiA 301, and no EDS file can "
        "describe it: SDO server, SDO in Read, row 1\nStep 7 cannot write an EDS file of such a "
        "table; the images and the device take it. Do you want to save anyway?";
    ws.boxes.answers = {false};
    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    QCOMPARE(ws.boxes.shown.size(), size_t(1));
    QCOMPARE(ws.boxes.shown[0].kind, RecordingMessageBoxes::Kind::Question);
    QCOMPARE(ws.boxes.Last(), question);
    QVERIFY(editor->isVisible());
    QVERIFY(!std::filesystem::exists(ws.state.Files.SDO_Server_CANopen));

    ws.boxes.answers = {true};
    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    QCOMPARE(ws.boxes.Texts(), (std::vector<std::string>{question, question}));
    QVERIFY(!editor->isVisible());
    // After Yes the row is really in the file: the reader finds one row on page 1, not an empty
    // table.
    QCOMPARE(Read_Table_File(SDO_Server_Table, ws.state.Files.SDO_Server_CANopen).Pages[0].size(),
             size_t(1));
}

void MapEditorWindowTest::Row_Number_Click_Selects_Row_For_Delete() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    // Three used rows make the move visible: deleting the middle one must bring 0x2002 up from row
    // 3 to row 2 and leave row 3 empty.
    QVERIFY(Type_Row(*editor, 1, 0, Server_Row));
    QVERIFY(Type_Row(*editor, 1, 1, Server_Row_2));
    QVERIFY(Type_Row(*editor, 1, 2, {"0x2002"}));

    Click_Row_Number(editor->sgb, 1);
    QVERIFY(editor->sgb->selectionModel()->isRowSelected(1, QModelIndex()));
    QCOMPARE(editor->sgb->currentIndex().row(), 1);

    // Covers the first click only. The second click on Delete has no answer queued and still goes
    // through, so the test counts on the recorder answering Yes once its list is used up.
    ws.boxes.answers = {false};
    QTest::mouseClick(editor->Btn_DelRow, Qt::LeftButton);
    QCOMPARE(ws.boxes.Last(), std::string("Are you sure to delete the Row number 2"));
    QCOMPARE(Row_Texts(editor->sgb, 1), Server_Row_2);

    QTest::mouseClick(editor->Btn_DelRow, Qt::LeftButton);
    QCOMPARE(Row_Texts(editor->sgb, 0), Server_Row);
    QCOMPARE(Cell(editor->sgb, 1, 0), QString("0x2002"));
    QVERIFY(Cell(editor->sgb, 2, 0).isEmpty());
    // Row numbers belong to positions, not to the data: the second row is still 2 although its
    // values came from row 3.
    QCOMPARE(editor->sgb->model()->headerData(1, Qt::Vertical).toString(), QString("2"));
    QVERIFY(Cell(editor->sga, 0, 0).isEmpty()); // page 1 untouched
}

void MapEditorWindowTest::Insert_Row_Asks_Only_When_Last_Row_Used() {
    Workspace ws;
    // The PDO table has 30 rows, so its last row is index 29 and the row pushed out at the end is
    // easy to reach.
    auto editor = Make_Editor(PDO, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(Type_Row(*editor, 0, 0, {"0x181"}));
    QVERIFY(Type_Row(*editor, 0, 1, {"0x182"}));

    // The new row goes in at the current row, here row 1, so 0x181 and 0x182 each move down by
    // one. The last row is empty and nothing can be lost, so no question is expected.
    Click_Cell(editor->sga, 0, 1);
    QTest::mouseClick(editor->Btn_InsRow, Qt::LeftButton);
    QCOMPARE(Box_Texts(ws.boxes), QStringList());
    QVERIFY(Cell(editor->sga, 0, 0).isEmpty());
    QCOMPARE(Cell(editor->sga, 1, 0), QString("0x181"));
    QCOMPARE(Cell(editor->sga, 2, 0), QString("0x182"));

    QVERIFY(Type_Cell(editor->sga, 29, 0, "0x19E"));
    Click_Cell(editor->sga, 1, 0);
    ws.boxes.answers = {false};
    QTest::mouseClick(editor->Btn_InsRow, Qt::LeftButton);
    QCOMPARE(ws.boxes.Last(), std::string("The last row of the table is in use and its values "
                                          "will be lost. Do you want to insert the row?"));
    QCOMPARE(Cell(editor->sga, 1, 0), QString("0x181"));
    QCOMPARE(Cell(editor->sga, 29, 0), QString("0x19E"));

    // With no answer queued this insert is accepted: 0x181 moves from row 2 to row 3, and 0x19E is
    // pushed off the end, which leaves the last row empty.
    QTest::mouseClick(editor->Btn_InsRow, Qt::LeftButton);
    QVERIFY(Cell(editor->sga, 1, 0).isEmpty());
    QCOMPARE(Cell(editor->sga, 2, 0), QString("0x181"));
    QVERIFY(Cell(editor->sga, 29, 0).isEmpty());
}

void MapEditorWindowTest::Check_Box_Column_Saves_Untouched_Ticked_Cleared() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Client, ws.context);
    QVERIFY(Show(*editor));
    // The column index holds for page 2 of the SDO client only; page 1 has no On Change column,
    // and the PDO editor has it at index 11.
    const int on_change = 5;
    for (int row = 0; row < 3; ++row)
        QVERIFY(Type_Row(*editor, 1, row, {"1", "0x1000", "0", "1", "0", "", "0"}));
    // Row 2 is clicked once and row 3 twice, while row 1 is left alone. Rows 1 and 3 look the same
    // on screen, but the file tells them apart: untouched is saved as an empty text, cleared as
    // "N", ticked as "Y".
    Click_Cell(editor->sgb, 1, on_change);
    Click_Cell(editor->sgb, 2, on_change);
    Click_Cell(editor->sgb, 2, on_change);

    const QAbstractItemModel* model = editor->sgb->model();
    QCOMPARE(model->index(0, on_change).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(model->index(1, on_change).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model->index(2, on_change).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The cell must offer no display text, or a "Y" would be drawn beside its box.
    QVERIFY(!model->index(1, on_change).data(Qt::DisplayRole).isValid());

    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    QCOMPARE(Box_Texts(ws.boxes), QStringList());
    const TableFile saved = Read_Table_File(SDO_Client_Table, ws.state.Files.SDO_Client_CANopen);
    QCOMPARE(saved.Pages[1].size(), size_t(3));
    QCOMPARE(saved.Pages[1][0][on_change], std::string(""));
    QCOMPARE(saved.Pages[1][1][on_change], std::string("Y"));
    QCOMPARE(saved.Pages[1][2][on_change], std::string("N"));
}

void MapEditorWindowTest::Enter_Key_data() {
    QTest::addColumn<bool>("jump");
    QTest::addColumn<QString>("typed"); // empty: Enter on the grid, not in an editor
    QTest::addColumn<QPoint>("from");   // (column, row) of the model
    QTest::addColumn<QPoint>("to");

    QTest::newRow("on: next column") << true << "" << QPoint(0, 0) << QPoint(1, 0);
    QTest::newRow("on: last column to next row") << true << "" << QPoint(7, 3) << QPoint(0, 4);
    // The table is 8 columns by 500 rows, so (7, 499) is its very last cell and Enter wraps round
    // to the first one.
    QTest::newRow("on: last row back to row 1") << true << "" << QPoint(7, 499) << QPoint(0, 0);
    QTest::newRow("on: while editing") << true << "0x2000" << QPoint(0, 2) << QPoint(1, 2);
    QTest::newRow("off: stays") << false << "" << QPoint(3, 1) << QPoint(3, 1);
    QTest::newRow("off: while editing") << false << "0x2000" << QPoint(0, 2) << QPoint(0, 2);
}

void MapEditorWindowTest::Enter_Key() {
    QFETCH(bool, jump);
    QFETCH(QString, typed);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    Workspace ws;
    // The option is set before the editor is made, so the editor has it from the start.
    ws.state.Enable_Jump_Field_Tables = jump;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    QTableView* view = editor->sga;

    if (typed.isEmpty()) {
        view->setCurrentIndex(view->model()->index(from.y(), from.x()));
        // A table view emits activated when it handles Enter itself. A count of 0 therefore means
        // the editor took the key for the jump, and 1 means the key reached the view.
        QSignalSpy activated(view, &QAbstractItemView::activated);
        QTest::keyClick(view, Qt::Key_Return);
        QCoreApplication::processEvents();
        // With the option off the grid itself gets the Enter key.
        QCOMPARE(activated.count(), jump ? 0 : 1);
    } else {
        QVERIFY(Type_Cell(view, from.y(), from.x(), typed));
        QCOMPARE(Cell(view, from.y(), from.x()), typed);
    }

    QCOMPARE(view->currentIndex().column(), to.x());
    QCOMPARE(view->currentIndex().row(), to.y());
    // The editor keeps its own current position, counted from 1, and it must follow the view: a
    // jump to column 1, row 0 has to read Col 2, Row 1.
    QCOMPARE(editor->Editor().Page(0).Col, to.x() + 1);
    QCOMPARE(editor->Editor().Page(0).Row, to.y() + 1);
}

void MapEditorWindowTest::Double_Click_Header_data() {
    QTest::addColumn<bool>("auto_size");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void MapEditorWindowTest::Double_Click_Header() {
    QFETCH(bool, auto_size);
    Workspace ws;
    ws.state.Double_Click_Auto_Size = auto_size;
    auto editor = Make_Editor(SDO_Client, ws.context);
    QVERIFY(Show(*editor));
    QTableView* view = editor->sga;
    QVERIFY(Type_Cell(view, 3, 0, "0x2000 with a rather long note behind it"));
    QVERIFY(Type_Cell(view, 4, 4, "100000000"));

    QHeaderView* titles = view->horizontalHeader();
    // Aims at the middle of the title, away from the edges, where a header takes a double click
    // for its resize handle. The position is worked out on each call because resizing column 0
    // moves the columns to its right.
    auto double_click = [titles](int section) {
        const QPoint centre(titles->sectionViewportPosition(section) +
                                titles->sectionSize(section) / 2,
                            titles->height() / 2);
        QTest::mouseDClick(titles->viewport(), Qt::LeftButton, {}, centre);
    };
    // A long value, a value as wide as its column's default, and an empty
    // column whose bold title is its widest text.
    for (const int section : {0, 4, 2})
        double_click(section);

    if (!auto_size) {
        QCOMPARE(view->columnWidth(0), 60);
        QCOMPARE(view->columnWidth(4), 60);
        QCOMPARE(view->columnWidth(2), 60);
        return;
    }
    // Qt's own measure of a column (cell texts with margins and grid line
    // in the visible rows, bold title with its margins): the auto-size gives
    // the same width.
    for (const int section : {0, 4, 2}) {
        // Read before Qt resizes the same column, since that call overwrites the width being
        // checked.
        const int fitted = view->columnWidth(section);
        view->resizeColumnToContents(section);
        QCOMPARE(fitted, view->columnWidth(section));
    }
    // Column 2 has no values, so its title alone decides the width. With real fonts that is less
    // than the default 60, which shows that auto-size also narrows a column.
    QCOMPARE(view->columnWidth(2), titles->sectionSizeHint(2));
    if (!test::Fonts_Are_Stand_Ins()) QVERIFY(view->columnWidth(2) < 60);
}

void MapEditorWindowTest::Header_Hints_Follow_Active_Page() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    // Hints are given for column titles only: the text depends on the page, with "read" on page 1
    // and "write" on page 2. Cells and row numbers return no value for this role.
    const QAbstractItemModel* model = editor->sga->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QString("Insert the Index of SDO"));
    QCOMPARE(model->headerData(3, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QString("Insert the position of array where read the byte 1 of CANopen SDO Request"));
    QVERIFY(!model->index(0, 0).data(Qt::ToolTipRole).isValid());
    QVERIFY(!model->headerData(0, Qt::Vertical, Qt::ToolTipRole).isValid());

    // The hint the user sees, hovering over a title on page 2.
    Click_Tab(*editor, 1);
    QHeaderView* titles = editor->sgb->horizontalHeader();
    const QPoint at(titles->sectionViewportPosition(3) + 5, titles->height() / 2);
    // The event carries both the local point, which selects the title, and the global one, where
    // the tip is placed. Sending it to the viewport takes the path a real hover would take.
    QHelpEvent help(QEvent::ToolTip, at, titles->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(titles->viewport(), &help);
    QCOMPARE(QToolTip::text(),
             QString("Insert the position of array where write the byte 1 of CANopen SDO Request"));
    // The tip is shared by the whole process, so it is closed here to keep it out of later tests.
    QToolTip::hideText();
}

// The accepted range is 0x2000 to 0x5FFF, or 8192 to 24575. 2000 is too small as a decimal but
// fits as 0x2000, and 5A00 fits as 0x5A00, so both get the note. 8191 would become 0x8191, above
// the range, and 1FFF becomes 0x1FFF, one below it. A number already written with 0x gets no note.
void MapEditorWindowTest::A_Number_Meant_As_Hexadecimal_Is_Explained_data() {
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("note"); // after the rule's message; empty: none
    const QString note = " (plain numbers are decimal; 0x marks a hexadecimal number, as in 0x%1)";
    QTest::newRow("2000") << "2000" << note.arg("2000");
    // The blanks are typed into the cell, but the note quotes the number without them.
    QTest::newRow("5A00, blanks before") << "  5A00" << note.arg("5A00");
    QTest::newRow("8191: 0x8191 is too large") << "8191"
                                               << "";
    QTest::newRow("1FFF: too small either way") << "1FFF"
                                                << "";
    QTest::newRow("0x1FFF") << "0x1FFF"
                            << "";
}

// A number refused that would pass written in hexadecimal gets a note on
// how numbers are read.
void MapEditorWindowTest::A_Number_Meant_As_Hexadecimal_Is_Explained() {
    QFETCH(QString, index);
    QFETCH(QString, note);
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    QStringList row = Server_Row;
    row[0] = index;
    QVERIFY(Type_Row(*editor, 0, 0, row));
    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    QVERIFY(editor->isVisible());
    QCOMPARE(
        Box_Texts(ws.boxes),
        QStringList{"Error row 1!! [SDO in Read] Index must be between 0x2000 and 0x5FFF" + note});
}

// The grid has the keys when the editor opens and when a page is chosen,
// by a click on its tab or by Ctrl+Tab: the first digits typed land in the
// current cell and the arrows move between cells, not between pages.
void MapEditorWindowTest::Typing_Goes_To_The_Current_Cell_Of_The_Page_Shown() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(test::Activate(editor.get()));
    // Looks up the focus widget for each key, because the first digit opens a cell editor that
    // then takes the focus. Sending keys to a fixed widget would hide the very behaviour under
    // test.
    auto type = [](const QString& keys) {
        for (const QChar c : keys)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents(); // the cell takes the text a moment later
    };
    type("8192");
    QCOMPARE(Cell(editor->sga, 0, 0), QString("8192"));
    // Enter left the first cell current, so one step to the right must end in column 1 with page 1
    // still shown.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(editor->PageControl1->currentIndex(), 0);
    QCOMPARE(editor->sga->currentIndex(), editor->sga->model()->index(0, 1));

    Click_Tab(*editor, 1);
    QCOMPARE(QApplication::focusWidget(), editor->sgb);
    type("7");
    QCOMPARE(Cell(editor->sgb, 0, 0), QString("7"));
    // With two pages, Ctrl+Tab on the second goes round to the first, and the focus has to move to
    // that page's grid with it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(editor->PageControl1->currentIndex(), 0);
    QCOMPARE(QApplication::focusWidget(), editor->sga);

    // A new showing starts again on page 1, with its grid taking the keys.
    Click_Tab(*editor, 1);
    editor->hide();
    QVERIFY(Show(*editor));
    // Asks the window for its own focus child, not the application for the focused widget, so the
    // check does not depend on the window being active again after the second showing.
    QCOMPARE(editor->focusWidget(), editor->sga);
}

namespace {

// A key chord as the user presses it: through the window, so that its
// shortcuts see it.
void Chord(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    // The native window handle exists only once the window has been shown, and shortcuts answer
    // only in an active window, so callers show and activate the editor first.
    QTest::keyClick(window->windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
}

} // namespace

// Ctrl+Z takes back every change, typed, ticked, pasted or by a row
// button, on either page, back to the table the editor opened with; Ctrl+Y
// and Ctrl+Shift+Z do them again. Each undo shows the cell it changed.
void MapEditorWindowTest::Undo_And_Redo_Step_Through_Every_Change() {
    Workspace ws;
    // The file starts page 2 with one row and page 1 with none, so undoing everything has to end
    // at this table and not at an empty one.
    test::Write_Text(ws.state.Files.SDO_Client_CANopen,
                     "<SDO_Client_CANopen><SDO_Read/><SDO_Write><row Device_ID=\"1\" "
                     "Index=\"0x1000\" SubIndex=\"0\" NByte=\"1\" Poll_Time=\"0\" "
                     "Address_B1=\"0\"/></SDO_Write></SDO_Client_CANopen>");
    auto editor = Make_Editor(SDO_Client, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(test::Activate(editor.get()));
    const QStringList opened = Row_Texts(editor->sgb, 0);
    // Eight of the ten texts are filled in and each makes one undo step. With the tick and the
    // deletion that gives ten steps in all, which the counts of undo and redo below depend on.
    const QStringList row1{"2", "0x2000", "1", "2", "50", "5", "6", "", "", "Level"};
    QVERIFY(Type_Row(*editor, 0, 0, row1));
    Click_Tab(*editor, 1);
    Click_Cell(editor->sgb, 0, 5); // On Change ticked
    QVERIFY(Ticked(editor->sgb, 0, 5));
    ws.boxes.answers = {true};
    QTest::mouseClick(editor->Btn_DelRow, Qt::LeftButton); // the row goes
    QVERIFY(Cell(editor->sgb, 0, 0).isEmpty());

    Chord(editor.get(), Qt::Key_Z);
    QVERIFY(Ticked(editor->sgb, 0, 5));
    // The texts equal the opened row although the box is ticked, because the tick does not show in
    // the edit text. That is why the tick is checked on its own.
    QCOMPARE(Row_Texts(editor->sgb, 0), opened);
    Chord(editor.get(), Qt::Key_Z);
    QVERIFY(!Ticked(editor->sgb, 0, 5));
    QCOMPARE(Row_Texts(editor->sgb, 0), opened);
    // Then the typing on page 1, which comes to the front, cell by cell.
    Chord(editor.get(), Qt::Key_Z);
    QCOMPARE(editor->PageControl1->currentIndex(), 0);
    // The last cell typed was Mnemonic at column 9, so it is the first of the eight to go. Seven
    // more undos clear the rest.
    QCOMPARE(editor->sga->currentIndex(), editor->sga->model()->index(0, 9));
    QCOMPARE(Cell(editor->sga, 0, 9), QString());
    for (int n = 0; n < 7; ++n)
        Chord(editor.get(), Qt::Key_Z);
    QCOMPARE(Row_Texts(editor->sga, 0), QStringList(10, QString()));
    QCOMPARE(Row_Texts(editor->sgb, 0), opened);
    // Nothing left: the table is as it opened, and leaving would ask nothing.
    Chord(editor.get(), Qt::Key_Z);
    QCOMPARE(Row_Texts(editor->sga, 0), QStringList(10, QString()));
    QVERIFY(!editor->Editor().Is_Change());

    Chord(editor.get(), Qt::Key_Y);
    QCOMPARE(Cell(editor->sga, 0, 0), QString("2"));
    for (int n = 0; n < 7; ++n)
        Chord(editor.get(), Qt::Key_Y);
    // The eight typed cells are back, so the next two steps are the tick and then the deletion,
    // this time through the other redo shortcut.
    Chord(editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Ticked(editor->sgb, 0, 5));
    Chord(editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Cell(editor->sgb, 0, 0).isEmpty());
    QCOMPARE(Row_Texts(editor->sga, 0), row1);

    // A new change drops what could be redone.
    Chord(editor.get(), Qt::Key_Z);
    // The undo before this brought the deleted row back and left its deletion to be redone.
    // Ticking a box in row 2 is the new change. If Ctrl+Y still worked, it would empty row 1 and
    // 0x1000 would be missing below.
    Click_Cell(editor->sgb, 1, 5);
    Chord(editor.get(), Qt::Key_Y);
    QCOMPARE(Cell(editor->sgb, 0, 1), QString("0x1000"));

    // A new showing starts again from the file (another window active
    // meanwhile, as the main window is between two showings).
    editor->hide();
    QWidget other;
    other.show();
    QVERIFY(test::Activate(&other));
    QVERIFY(Show(*editor));
    QVERIFY(test::Activate(editor.get()));
    // The steps of the earlier showing must be gone: an undo here changes nothing in the row read
    // from the file.
    Chord(editor.get(), Qt::Key_Z);
    QCOMPARE(Row_Texts(editor->sgb, 0), opened);
}

// Ctrl+C copies the selected cells as a spreadsheet takes them; Ctrl+V
// pastes a spreadsheet's block at the current cell, and OK checks the
// pasted cells as typed ones. A block that does not fit is refused.
void MapEditorWindowTest::Cell_Blocks_Go_Through_The_Clipboard() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(test::Activate(editor.get()));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // As Excel copies: CRLF and a last line end; a quoted cell with a tab.
    clipboard->setText("0x2000\t0\t1\t5\t\t\t\t\"Temp\thall\"\r\n"
                       "2000\t1\t2\t6\t7\t\t\tLevel\r\n");
    // The current cell is the top left corner of the paste, so the two lines land in rows 3 and 4.
    Click_Cell(editor->sga, 2, 0);
    Chord(editor.get(), Qt::Key_V);
    // The quotes around the last cell are removed and the tab inside them stays part of its text
    // instead of starting a new column.
    QCOMPARE(Row_Texts(editor->sga, 2),
             (QStringList{"0x2000", "0", "1", "5", "", "", "", "Temp\thall"}));
    QCOMPARE(Row_Texts(editor->sga, 3), (QStringList{"2000", "1", "2", "6", "7", "", "", "Level"}));
    // The line end after the second line must not count as a third, empty row.
    QVERIFY(Cell(editor->sga, 4, 0).isEmpty());

    // Copied back out: the block as it went in.
    editor->sga->setCurrentIndex(editor->sga->model()->index(2, 0));
    // Selects exactly 2 rows by 8 columns. Making a cell current does not select the block by
    // itself, and copying works on the selection.
    editor->sga->selectionModel()->select(
        QItemSelection(editor->sga->model()->index(2, 0), editor->sga->model()->index(3, 7)),
        QItemSelectionModel::ClearAndSelect);
    Chord(editor.get(), Qt::Key_C);
    QCOMPARE(clipboard->text(), QString("0x2000\t0\t1\t5\t\t\t\t\"Temp\thall\"\r\n"
                                        "2000\t1\t2\t6\t7\t\t\tLevel\r\n"));

    // OK: rows 1 and 2 are empty, so the pasted rows are below a gap, and
    // once moved up the pasted 2000 fails as a typed one would.
    ws.boxes.answers = {false};
    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    // Pasting the block again at the top puts 0x2000 in row 1 and the plain 2000 in row 2, so the
    // table starts without a gap and the check reaches the wrong number in row 2.
    Click_Cell(editor->sga, 0, 0);
    clipboard->setText(clipboard->text());
    Chord(editor.get(), Qt::Key_V);
    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    QCOMPARE(ws.boxes.Last(),
             std::string("Error row 2!! [SDO in Read] Index must be between 0x2000 and 0x5FFF "
                         "(plain numbers are decimal; 0x marks a hexadecimal number, as in "
                         "0x2000)"));
    QVERIFY(!std::filesystem::exists(ws.state.Files.SDO_Server_CANopen));

    // LibreOffice on Linux: LF only; too wide for the last columns.
    ws.boxes.Clear();
    clipboard->setText("a\tb\tc\n");
    // From column 6 of 8 only two columns are left, and the block has three. The message counts
    // the row from 1, so index 5 is row 6, and it names the column by its title.
    Click_Cell(editor->sga, 5, 6);
    Chord(editor.get(), Qt::Key_V);
    QCOMPARE(Box_Texts(ws.boxes),
             QStringList{"The pasted block of 1 × 3 cells (rows × columns) does not fit the "
                         "table from row 6, column \"Add Byte4\": nothing was pasted."});
    QVERIFY(Cell(editor->sga, 5, 6).isEmpty());
    // One line fits one row: pasted, and one undo takes it back.
    clipboard->setText("1439\n");
    // The refused paste left the current cell where it was, so this one aims at the same cell
    // without another click.
    Chord(editor.get(), Qt::Key_V);
    QCOMPARE(Cell(editor->sga, 5, 6), QString("1439"));
    Chord(editor.get(), Qt::Key_Z);
    QVERIFY(Cell(editor->sga, 5, 6).isEmpty());
}

// Escape after a change asks with the real message box, whose default is
// the safe answer: Enter keeps the editor and its edits, Yes leaves.
void MapEditorWindowTest::Escape_Question_Keeps_The_Edits_On_Enter() {
    Workspace ws;
    QtMessageBoxes real;
    // Shares the workspace's state and catalogue but puts in real message boxes, so the recorder
    // sees nothing here and the box itself has to be answered.
    const AppContext context{ws.state, ws.catalogue, real};
    auto editor = Make_Editor(SDO_Server, context);
    QVERIFY(Show(*editor));
    QVERIFY(Type_Cell(editor->sga, 0, 0, "0x2000"));
    // No has to come first: it keeps the editor open for the second round, while Yes closes it.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString asked;
        bool no_is_default = false;
        // The key press does not return until the box is closed, because the box runs its own
        // event loop. The second function answers it meanwhile and stores what it saw for the
        // checks afterwards.
        test::With_Modal([&] { QTest::keyClick(editor->sga, Qt::Key_Escape); },
                         [&](QDialog* dialog) {
                             auto* box = qobject_cast<QMessageBox*>(dialog);
                             QVERIFY(box != nullptr);
                             asked = box->text();
                             no_is_default = box->defaultButton() == box->button(QMessageBox::No);
                             if (answer == QMessageBox::No)
                                 QTest::keyClick(box, Qt::Key_Return);
                             else
                                 box->button(QMessageBox::Yes)->click();
                         });
        QCOMPARE(asked, QString("Do you want to exit without saving changes?"));
        QVERIFY(no_is_default);
        QCOMPARE(editor->isVisible(), answer == QMessageBox::No);
    }
    // Leaving with Yes hides the window but does not clear the cell at once. The edit is dropped
    // by the next showing, and no file has been written.
    QCOMPARE(Cell(editor->sga, 0, 0), QString("0x2000"));
    QVERIFY(!std::filesystem::exists(ws.state.Files.SDO_Server_CANopen));
}

void MapEditorWindowTest::On_Change_Boxes_Show_What_Is_Ticked_data() {
    // Makes one data row for each style in the shared list. Styles the platform lacks are skipped
    // in the test itself, so they still appear in the report.
    QTest::addColumn<QString>("style");
    for (const char* style : test::Grid_Styles)
        QTest::newRow(style) << QString(style);
}

// The transmit page's On Change boxes are drawn as the file and the clicks
// have them, under every style of the platform.
void MapEditorWindowTest::On_Change_Boxes_Show_What_Is_Ticked() {
    QFETCH(QString, style);
    if (!test::Has_Style(style)) QSKIP("this platform has no such style");
    Workspace ws;
    test::Write_Text(ws.state.Files.PDO_CANopen,
                     "<PDO_CANopen><Receive_PDO/><Transmit_PDO>"
                     "<row COB-ID=\"0x181\" Dimension=\"1\" Address_B1=\"1\" On_Change=\"Y\"/>"
                     "<row COB-ID=\"0x182\" Dimension=\"1\" Address_B1=\"2\" On_Change=\"N\"/>"
                     "</Transmit_PDO></PDO_CANopen>");
    auto editor = Make_Editor(PDO, ws.context);
    // Declared after the editor and so destroyed before it. It is made before the showing, so the
    // first painting already uses the style.
    const test::Styled_Window styled(editor.get(), style);
    QVERIFY(Show(*editor));
    Click_Tab(*editor, 1);
    const int on_change = 11;
    // Pending events are processed first so that the repaint after a click has taken place. The
    // result is the list of row indexes whose box is drawn ticked, read from the picture and not
    // from the model.
    auto drawn = [&] {
        QCoreApplication::processEvents();
        return test::Drawn_Ticks(editor->sgb, on_change);
    };
    // The file ticks its first row and clears its second, so the list starts as {0}. A click on
    // row 2 gives {0, 1}, and a click on row 1 leaves {1}.
    QCOMPARE(drawn(), std::vector<int>{0});
    Click_Cell(editor->sgb, 1, on_change);
    QCOMPARE(drawn(), (std::vector<int>{0, 1}));
    Click_Cell(editor->sgb, 0, on_change);
    QCOMPARE(drawn(), std::vector<int>{1});
    editor->sgb->setFocus();
    // Row 4 is beyond the two rows of the file and still empty. The space key must tick its box
    // all the same.
    editor->sgb->setCurrentIndex(editor->sgb->model()->index(3, on_change));
    QTest::keyClick(editor->sgb, Qt::Key_Space);
    QCOMPARE(drawn(), (std::vector<int>{1, 3}));
}

void MapEditorWindowTest::Mnemonic_Round_Trips_Exactly() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    // Combines what a round trip through XML could damage: blanks at both ends, markup characters,
    // quotes and letters outside Latin-1.
    const QString mnemonic = QString::fromUtf8("  <Temp & \"Hall\"> Größe 温度 € ");
    QStringList row = Server_Row;
    row[7] = mnemonic;
    QVERIFY(Type_Row(*editor, 0, 0, row));
    QTest::mouseClick(editor->Btn_OK, Qt::LeftButton);
    QCOMPARE(Box_Texts(ws.boxes), QStringList());

    QVERIFY(Show(*editor));
    QCOMPARE(Cell(editor->sga, 0, 7), mnemonic);
    // Looks for the raw UTF-8 bytes, so character references in the file would fail here. Only the
    // part without markup characters is searched, since those are escaped in XML.
    QVERIFY(File_Text(ws.state.Files.SDO_Server_CANopen).find("Größe 温度 €") != std::string::npos);
}

void MapEditorWindowTest::Widest_Values_And_Titles_Fit_Their_Columns_data() {
    QTest::addColumn<int>("kind");
    // The widest text each column's rule accepts, one list per page.
    QTest::addColumn<QStringList>("values1");
    QTest::addColumn<QStringList>("values2");
    // Mnemonic is left empty because it is free text without a widest value. On Change is empty on
    // the pages that have it, as it is a check box.
    const QStringList server{"0x5FFF", "255", "4", "1439", "1439", "1439", "1439", ""};
    QTest::newRow("SDO server") << int(SDO_Server) << server << server;
    QTest::newRow("SDO client") << int(SDO_Client)
                                << QStringList{"127",  "0xFFFF", "255",  "4",    "100000000",
                                               "1439", "1439",   "1439", "1439", ""}
                                << QStringList{"127",  "0xFFFF", "255",  "4",    "100000000", "",
                                               "1439", "1439",   "1439", "1439", ""};
    const QStringList bytes(8, "1439");
    // The two pages differ in the time column: TimeOut is given 65535, while Send Time takes up to
    // 100000000 and needs more room.
    QTest::newRow("PDO") << int(PDO)
                         << (QStringList{"0x7FF", "8"} + bytes + QStringList{"65535", ""})
                         << (QStringList{"0x7FF", "8"} + bytes + QStringList{"100000000", "", ""});
}

void MapEditorWindowTest::Widest_Values_And_Titles_Fit_Their_Columns() {
    if (test::Fonts_Are_Stand_Ins()) QSKIP("wine's stand-in fonts measure otherwise");
    QFETCH(int, kind);
    QFETCH(QStringList, values1);
    QFETCH(QStringList, values2);
    Workspace ws;
    auto editor = Make_Editor(kind, ws.context);
    QVERIFY(Show(*editor));
    for (int page = 0; page < 2; ++page) {
        // The values have to be in the cells before measuring, because Qt's fitted width covers
        // the cell texts as well as the title.
        QVERIFY(Type_Row(*editor, page, 0, page == 0 ? values1 : values2));
        QTableView* view = Grid_Of(*editor, page);
        for (int col = 0; col < view->model()->columnCount(); ++col) {
            // Qt's own measure of the column (cells and bold title, with
            // their margins) must not ask for more than the table gives.
            const int width = view->columnWidth(col);
            view->resizeColumnToContents(col);
            // Names the failing column as page and title, for instance 0/Index, since a bare width
            // comparison would not tell which one is too narrow.
            const QByteArray what = QByteArray::number(page) + "/" +
                                    view->model()->headerData(col, Qt::Horizontal).toByteArray();
            QVERIFY2(view->columnWidth(col) <= width, what);
            // Puts the table's own width back after the measuring, so the remaining columns are
            // measured in the original layout.
            view->setColumnWidth(col, width);
        }
    }
}

void MapEditorWindowTest::A_Cut_Cell_Shows_Its_Text_As_Tooltip() {
    Workspace ws;
    auto editor = Make_Editor(SDO_Server, ws.context);
    QVERIFY(Show(*editor));
    const QString note = "Lamp level of the hall on the first floor, east wing";
    QVERIFY(Type_Cell(editor->sga, 0, 7, note));
    QVERIFY(Type_Cell(editor->sga, 1, 7, "Hall"));
    // Returns the tip's text, or an empty string when none is visible. Any earlier tip is told to
    // close first so that it is not taken for the new one.
    auto hover = [&](int row) {
        QToolTip::hideText();
        const QPoint at = editor->sga->visualRect(editor->sga->model()->index(row, 7)).center();
        QHelpEvent help(QEvent::ToolTip, at, editor->sga->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(editor->sga->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The short text is hovered first, while the tip of the long one has not yet been opened. It
    // fits its column, so no tip is expected.
    QCOMPARE(hover(1), QString());
    QCOMPARE(hover(0), note);
    QToolTip::hideText();
}

void MapEditorWindowTest::Opens_Centred_With_The_Row_Number_Title() {
    Workspace ws;
    for (int kind : {SDO_Server, SDO_Client, PDO}) {
        auto editor = Make_Editor(kind, ws.context);
        QVERIFY(Show(*editor));
        const QRect area = editor->screen()->availableGeometry();
        // The frame counts too, so its centre is compared with that of the usable screen area. One
        // pixel of difference is allowed, because halving odd sizes rounds.
        QVERIFY(qAbs(editor->frameGeometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(editor->frameGeometry().center().y() - area.center().y()) <= 1);
        for (int page = 0; page < 2; ++page) {
            Click_Tab(*editor, page);
            QTableView* view = Grid_Of(*editor, page);
            auto* corner = view->findChild<QLabel*>("L_Corner");
            QVERIFY(corner != nullptr);
            QVERIFY(corner->isVisible());
            QCOMPARE(corner->text(), QString("N"));
            // The label has to cover the corner exactly: it starts just inside the view's frame
            // and is as wide as the row number column (40) and as high as the title row (21).
            QCOMPARE(corner->mapTo(view, QPoint(0, 0)),
                     QPoint(view->frameWidth(), view->frameWidth()));
            QCOMPARE(corner->size(), QSize(40, 21));
            QVERIFY(corner->font().bold());
        }
    }
}

void MapEditorWindowTest::Keyboard_Tour_Reaches_Every_Control() {
    Workspace ws;
    auto editor = Make_Editor(PDO, ws.context);
    QVERIFY(Show(*editor));
    QVERIFY(QTest::qWaitForWindowActive(editor.get()));
    editor->sga->setFocus();
    // Receives what the tour could not reach, so a failure names it instead of reporting only
    // false.
    QString missing;
    QVERIFY2(test::Tour_Reaches_Every_Control(editor.get(), &missing), qPrintable(missing));
    // Tab leaves the grid for OK; the arrows move between cells.
    editor->sga->setFocus();
    QTest::keyClick(editor->sga, Qt::Key_Right);
    QCOMPARE(editor->sga->currentIndex().column(), 1);
    QTest::keyClick(editor->sga, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), editor->Btn_OK);
    // Page 2 from the keyboard: Ctrl+Tab in the grid.
    editor->sga->setFocus();
    QTest::keyClick(editor->sga, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(editor->PageControl1->currentIndex(), 1);
}

// Supplies main with the application object these widgets need and runs the test slots. The
// generated moc source is included after the class because Q_OBJECT stands in a .cpp file.
QTEST_MAIN(MapEditorWindowTest)
#include "MapEditor_window_test.moc"
