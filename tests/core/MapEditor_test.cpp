#include "canopen_maps/MapEditor.h"
#include "common/FileIo.h"
#include "common/Xml.h"
#include "shell/AppContext.h"
#include "support/Files.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TempDir.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using namespace lumarsel;
using lumarsel::test::Read_Text;
using Texts = std::vector<std::string>;
using Kind = test::RecordingMessageBoxes::Kind;

namespace {

// Tests that save work on a copy in the temporary folder, because OK overwrites the path it is
// given.
const std::filesystem::path Fixtures = std::filesystem::path(LUMARSEL_FIXTURES) / "maps";

// These texts are compared in full, so a change of wording in the built-in catalogue has to be
// repeated here.
const char* const Rows_Below_Gap_Question =
    "Some rows stand below an empty row and will not be saved. Do you want to save anyway?";
const char* const Replace_Question =
    "The table file could not be shown completely. Do you want to replace it with the table shown?";
const char* const Too_Many_Rows_Warning = "The file holds more rows than the table can show: the "
                                          "rows beyond the last one are not shown.";
const char* const Nothing_Copied = "Error!!! Copy a valid row before Paste it";

// Eight data cells without the row number. The row is valid although three address cells are
// empty: its N Byte is 1, so just the first address is checked.
const Texts Server_Row = {"0x2000", "0", "1", "0", "", "", "", "m"};

// GoogleTest builds a new fixture object for each test, so clipboard, answers, catalogue and
// folder never carry over from one test to another.
struct MapEditorTest : ::testing::Test {
    // The catalogue must be filled before a test creates an editor, because the constructor
    // already takes the header texts from it.
    MapEditorTest() { catalogue.Fill_Default_Language(); }

    // Leaves out the row number, so element 0 of the result is grid column 1.
    static Texts Row_Of(const Grid& grid, int row) {
        Texts cells;
        for (int col = 1; col < grid.Cols; ++col)
            cells.push_back(grid.Cell(col, row));
        return cells;
    }
    // The list must have a text for each data column, Cols - 1 in all. A shorter one would be read
    // past its end, since the index is not checked.
    static void Set_Row(Grid& grid, int row, const Texts& cells) {
        for (int col = 1; col < grid.Cols; ++col)
            grid.Cell(col, row) = cells[static_cast<size_t>(col - 1)];
    }
    // An empty table still has its row numbers, so column 0 is compared with the row index instead
    // of being expected empty.
    static bool Data_Empty(const Grid& grid) {
        for (int row = 1; row < grid.Rows; ++row) {
            if (grid.Cell(0, row) != std::to_string(row)) return false;
            for (int col = 1; col < grid.Cols; ++col) {
                if (!grid.Cell(col, row).empty()) return false;
            }
        }
        return true;
    }
    // A row of the SDO server table with index 0x2000 + n.
    static Texts Server_Row_N(int n) {
        Texts row = Server_Row;
        // The index is written in decimal: n = 1 gives "8193", which is 0x2001. It stays inside
        // the permitted range up to n = 0x3FFF.
        row[0] = std::to_string(0x2000 + n);
        return row;
    }

    test::TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    test::RecordingMessageBoxes boxes;
    // Declared last because members are initialised in declaration order and this one is built
    // from the three above. The editor works on those same objects, so a test can look at the
    // clipboard in the state and at the boxes directly.
    AppContext context{state, catalogue, boxes};
};

TEST_F(MapEditorTest, SetLangFillsHeadersAndHintsOfBothPages) {
    MapEditor editor(SDO_Server_Table, context);
    Texts headers;
    // Starts at column 0 because the row number column has a header too.
    for (int col = 0; col < editor.Page(1).Cols; ++col)
        headers.push_back(editor.Page(1).Cell(col, 0));
    EXPECT_EQ(headers, (Texts{"N", "Index", "SubIndex", "N Byte", "Add Byte1", "Add Byte2",
                              "Add Byte3", "Add Byte4", "Mnemonic"}));
    // Nine columns but eight hints: the row number column has none, so hint 0 belongs to grid
    // column 1.
    ASSERT_EQ(editor.Hints(0).size(), 8u);
    EXPECT_EQ(editor.Hints(0)[0], "Insert the Index of SDO");
    EXPECT_EQ(editor.Hints(0)[3],
              "Insert the position of array where read the byte 1 of CANopen SDO Request");
    // The same column has a different hint on the second page, "write" instead of "read", so the
    // pages cannot share one list.
    EXPECT_EQ(editor.Hints(1)[3],
              "Insert the position of array where write the byte 1 of CANopen SDO Request");

    // A language change replaces the texts instead of adding to them.
    catalogue.Apply_Lng_Text("STR2417 = Indice\nSTR2434 = Indice SDO\n", 2500);
    // 2417 is the header of column 1 on the first page and 2434 its hint. Eight hints afterwards
    // prove that the list was rebuilt, as appending would give sixteen.
    editor.Set_Lang();
    EXPECT_EQ(editor.Page(0).Cell(1, 0), "Indice");
    EXPECT_EQ(editor.Hints(0).size(), 8u);
    EXPECT_EQ(editor.Hints(0)[0], "Indice SDO");

    // The two replaced texts belong to the server table's numbers, so this editor still has its
    // English ones.
    MapEditor pdo(PDO_Table, context);
    EXPECT_EQ(pdo.Page(1).Cell(12, 0), "On Change");
    EXPECT_TRUE(pdo.Page(1).Checkbox[12]);
    EXPECT_EQ(pdo.Hints(1).back(), "Insert a description of the CANopen PDO Frame");
}

TEST_F(MapEditorTest, ShowWithoutAFileThenOkWritesEmptyLists) {
    MapEditor editor(SDO_Server_Table, context);
    Set_Row(editor.Page(0), 4, Server_Row); // left over from an earlier showing
    editor.Active_Page = 1;
    // No such file exists yet. That is a normal start with empty pages and no message, not an
    // error.
    editor.FormShow(dir / "SDO_Server_CANopen.xml");
    // Showing goes back to the first page, whatever page was active before.
    EXPECT_EQ(editor.Active_Page, 0);
    for (int page = 0; page < 2; ++page) {
        // 500 data rows plus the header row, and eight data columns plus the row number.
        EXPECT_EQ(editor.Page(page).Rows, 501);
        EXPECT_EQ(editor.Page(page).Cols, 9);
        EXPECT_TRUE(Data_Empty(editor.Page(page)));
        EXPECT_FALSE(editor.Copied(page));
    }
    EXPECT_EQ(editor.Page(0).Cell(1, 0), "Index");
    EXPECT_TRUE(editor.Btn_OK_Click(dir / "SDO_Server_CANopen.xml"));
    EXPECT_TRUE(boxes.shown.empty());
    const TableFile file = Read_Table_File(SDO_Server_Table, dir / "SDO_Server_CANopen.xml");
    // Saving an empty table still creates the file, with both list elements in it.
    EXPECT_TRUE(file.Exists);
    EXPECT_TRUE(file.Pages[0].empty() && file.Pages[1].empty());
    const std::string text = Read_Text(dir / "SDO_Server_CANopen.xml");
    EXPECT_NE(text.find("<SDO_Read />"), std::string::npos) << text;
    EXPECT_NE(text.find("<SDO_Write />"), std::string::npos) << text;
}

TEST_F(MapEditorTest, ShowLoadsTheFileAndCancelKeepsIt) {
    const auto path = dir / "SDO_Server_CANopen.xml";
    std::filesystem::copy_file(Fixtures / "sdo_server_two_rows.xml", path);
    MapEditor editor(SDO_Server_Table, context);
    editor.FormShow(path);
    EXPECT_EQ(Row_Of(editor.Page(0), 1),
              (Texts{"0x2000", "0", "1", "0", "", "", "", "Lamp 1 – Büro"}));
    // The dollar form of the hexadecimal index stays as it stands in the file and is not turned
    // into another notation.
    EXPECT_EQ(Row_Of(editor.Page(0), 2), (Texts{"$2001", "1", "2", "1", "2", "", "", "Lamp 2"}));
    EXPECT_EQ(Row_Of(editor.Page(0), 3), Texts(8, ""));
    EXPECT_EQ(Row_Of(editor.Page(1), 1),
              (Texts{"8194", "0", "4", "10", "11", "12", "13", "Scene"}));

    // Cancel is simply no OK: the next showing starts again from the file.
    editor.Page(0).Cell(1, 1) = "changed";
    // Nothing was saved, so showing the file again must overwrite the typed cell.
    editor.FormShow(path);
    EXPECT_EQ(editor.Page(0).Cell(1, 1), "0x2000");
    EXPECT_TRUE(boxes.shown.empty());

    // OK without changes keeps every text as it stands.
    EXPECT_TRUE(editor.Btn_OK_Click(path));
    const TableFile file = Read_Table_File(SDO_Server_Table, path);
    // The indices are page, row and data column, all from 0, so this is grid cell (1, 2) of the
    // first page.
    EXPECT_EQ(file.Pages[0][1][0], "$2001");
    EXPECT_EQ(file.Pages[0][0][7], "Lamp 1 – Büro");
}

TEST_F(MapEditorTest, ValidationFailureShowsTheErrorAndWritesNothing) {
    const auto path = dir / "SDO_Server_CANopen.xml";
    MapEditor editor(SDO_Server_Table, context);
    // The file does not exist, so its absence at the end shows that the failed OK wrote nothing.
    editor.FormShow(path);
    Set_Row(editor.Page(0), 1, Server_Row);
    Set_Row(editor.Page(1), 1, Server_Row);
    Set_Row(editor.Page(1), 2, Server_Row);
    // Column 4 is the first address byte, and 1440 is one above its upper limit. Row 1 of this
    // page stays valid, so the message has to name row 2.
    editor.Page(1).Cell(4, 2) = "1440";
    // The cursor is put on a place of its own, so that a jump to the faulty cell would be noticed.
    editor.Page(0).Col = 3;
    editor.Page(0).Row = 1;
    EXPECT_FALSE(editor.Btn_OK_Click(path));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::Error);
    EXPECT_EQ(boxes.Last(),
              "Error row 2!! [SDO in Write] Address Byte1 must be between 0 and 1439");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The error is on the second page, yet the editor neither switches to it nor moves the cursor.
    EXPECT_EQ(editor.Active_Page, 0);
    EXPECT_EQ(editor.Page(0).Col, 3);
    EXPECT_EQ(editor.Page(1).Cell(4, 2), "1440");
}

TEST_F(MapEditorTest, RowsBelowAGapAreDroppedOnlyAfterAYes) {
    const auto path = dir / "SDO_Server_CANopen.xml";
    MapEditor editor(SDO_Server_Table, context);
    editor.FormShow(path);
    // Row 3 keeps an empty first cell and so ends the table, leaving rows 4 and 5 below the gap.
    for (int row : {1, 2, 4, 5})
        Set_Row(editor.Page(0), row, Server_Row_N(row));
    // A row counts as used by its first cell alone, so text in another column does not close the
    // gap.
    editor.Page(0).Cell(5, 3) = "only a byte cell";
    editor.Page(0).Cell(1, 4) = "not checked"; // below the gap: never validated

    // The answer no stops the save before the file is touched.
    boxes.answers = {false};
    EXPECT_FALSE(editor.Btn_OK_Click(path));
    EXPECT_EQ(boxes.Texts(), Texts{Rows_Below_Gap_Question});
    EXPECT_EQ(boxes.shown[0].kind, Kind::Question);
    EXPECT_FALSE(std::filesystem::exists(path));

    boxes.Clear();
    boxes.answers = {true};
    EXPECT_TRUE(editor.Btn_OK_Click(path));
    // The earlier no is not remembered: the second OK asks the same question again.
    EXPECT_EQ(boxes.Texts(), Texts{Rows_Below_Gap_Question});
    editor.FormShow(path);
    EXPECT_EQ(Row_Of(editor.Page(0), 1), Server_Row_N(1));
    EXPECT_EQ(Row_Of(editor.Page(0), 2), Server_Row_N(2));
    EXPECT_EQ(Row_Of(editor.Page(0), 3), Texts(8, ""));
    // The rows below the gap are dropped, not moved up to fill it.
    EXPECT_EQ(Row_Of(editor.Page(0), 4), Texts(8, ""));
}

TEST_F(MapEditorTest, AMalformedFileIsReportedAndReplacedOnlyAfterAYes) {
    const auto path = dir / "SDO_Server_CANopen.xml";
    std::filesystem::copy_file(Fixtures / "sdo_server_malformed.xml", path);
    // Kept to prove that a refused replacement leaves the file's content as it was.
    const std::string original = Read_Text(path);
    MapEditor editor(SDO_Server_Table, context);
    editor.FormShow(path);
    // Showing reports the parse error at once, and the editor then offers two empty pages.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::Error);
    EXPECT_NE(boxes.Last().find("Start-end tags mismatch"), std::string::npos) << boxes.Last();
    EXPECT_TRUE(Data_Empty(editor.Page(0)) && Data_Empty(editor.Page(1)));

    // Validation comes first; then the question.
    editor.Page(0).Cell(1, 1) = "0x1FFF";
    boxes.Clear();
    // The index is one below the lower limit. The validation message stands alone, so the replace
    // question is not reached while the table is invalid.
    EXPECT_FALSE(editor.Btn_OK_Click(path));
    EXPECT_EQ(boxes.Texts(),
              Texts{"Error row 1!! [SDO in Read] Index must be between 0x2000 and 0x5FFF"});
    Set_Row(editor.Page(0), 1, Server_Row);

    boxes.Clear();
    boxes.answers = {false};
    EXPECT_FALSE(editor.Btn_OK_Click(path));
    EXPECT_EQ(boxes.Texts(), Texts{Replace_Question});
    EXPECT_EQ(Read_Text(path), original);

    boxes.Clear();
    // No answer is scripted here, which the recorder takes as a yes.
    EXPECT_TRUE(editor.Btn_OK_Click(path));
    EXPECT_EQ(boxes.Texts(), Texts{Replace_Question});
    EXPECT_EQ(Read_Table_File(SDO_Server_Table, path).Pages[0], TableRows{Server_Row});

    // A file that was shown whole is replaced without a question.
    editor.FormShow(path);
    boxes.Clear();
    EXPECT_TRUE(editor.Btn_OK_Click(path));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MapEditorTest, AFileThatCannotBeReadIsReportedAndNotReplacedWithoutAsking) {
    const auto path = dir / "SDO_Server_CANopen.xml";
    // A well-formed file, so the read can fail just for the reason that the case brings about.
    const std::string original = "<SDO_Server_CANopen/>";
    struct Case {
        const char* name;
        std::function<void()> make; // makes the file unreadable
        std::string reason;
    };
    // The hook gets the step about to be done and returns an error number to make it fail, or 0 to
    // let it go on. Unlike file permissions, this also works for a user whom permissions do not
    // stop.
    File_Step_Hook refuse = [](File_Step step, const std::filesystem::path&) {
        return step == File_Step::Open_Read ? EACCES : 0;
    };
    // The second case grows the file to one byte beyond the limit, the smallest size that must be
    // refused.
    const Case cases[] = {
        {"no permission", [&] { Set_File_Step_Hook(refuse); }, "Permission denied"},
        {"too long", [&] { std::filesystem::resize_file(path, Max_Xml_File_Size + 1); },
         "the file is longer than " + std::to_string(Max_Xml_File_Size) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the short file before each case, as an earlier one may have changed its length.
        test::Write_Text(path, original);
        c.make();
        // Read after the case was set up, because the long file no longer equals the original
        // text.
        const std::string content = Read_Text(path);
        MapEditor editor(SDO_Server_Table, context);
        boxes.Clear();
        editor.FormShow(path);
        // Removed before OK is pressed, so the question that follows comes from the failed showing
        // and not from a new failure. The hook is set outside the editor and would otherwise reach
        // later cases.
        Set_File_Step_Hook({});
        EXPECT_EQ(boxes.Texts(), Texts{"Cannot read file " + path.string() + ": " + c.reason});
        EXPECT_EQ(boxes.shown[0].kind, Kind::Error);
        EXPECT_TRUE(Data_Empty(editor.Page(0)) && Data_Empty(editor.Page(1)));

        boxes.Clear();
        boxes.answers = {false};
        EXPECT_FALSE(editor.Btn_OK_Click(path));
        EXPECT_EQ(boxes.Texts(), Texts{Replace_Question});
        EXPECT_EQ(Read_Text(path), content);
    }
}

TEST_F(MapEditorTest, AFileWithTooManyRowsShowsTheFirstOnesAndAsksBeforeReplacing) {
    const auto path = dir / "PDO_CANopen.xml";
    // Twelve data cells of the first page. Dimension is 1, so just the first address is needed and
    // the other seven may be empty.
    const Texts receive = {"0x181", "1", "0", "", "", "", "", "", "", "", "0", ""};
    TablePages pages;
    // One row more than the 30 that a page shows.
    for (int n = 1; n <= 31; ++n) {
        pages[0].push_back(receive);
        // Element 11 of the row is the Mnemonic, which the grid shows in column 12.
        pages[0].back()[11] = "PDO " + std::to_string(n);
    }
    // Writing sets no limit on the rows, so the overlong file can be made with the ordinary
    // writer.
    Write_Table_File(PDO_Table, path, pages);
    const std::string original = Read_Text(path);

    MapEditor editor(PDO_Table, context);
    editor.FormShow(path);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::Warning);
    EXPECT_EQ(boxes.Last(), Too_Many_Rows_Warning);
    EXPECT_EQ(editor.Page(0).Cell(12, 1), "PDO 1");
    EXPECT_EQ(editor.Page(0).Cell(12, 30), "PDO 30");

    boxes.Clear();
    boxes.answers = {false};
    EXPECT_FALSE(editor.Btn_OK_Click(path));
    EXPECT_EQ(boxes.Texts(), Texts{Replace_Question});
    EXPECT_EQ(Read_Text(path), original);

    // Thirty rows on each page are a full, valid table.
    boxes.Clear();
    EXPECT_TRUE(editor.Btn_OK_Click(path));
    // After the yes the file holds what was shown: row 31 is lost, which is why the editor asks.
    EXPECT_EQ(Read_Table_File(PDO_Table, path).Pages[0].size(), 30u);
}

TEST_F(MapEditorTest, AWriteFailureIsReportedAndTheEditorStaysOpen) {
    const auto path = dir / "missing_folder" / "SDO_Server_CANopen.xml";
    MapEditor editor(SDO_Server_Table, context);
    // A missing folder is treated like a missing file when showing, so the single box counted
    // below comes from the failed write.
    editor.FormShow(path);
    Set_Row(editor.Page(0), 1, Server_Row);
    EXPECT_FALSE(editor.Btn_OK_Click(path));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::Error);
    EXPECT_NE(boxes.Last().find("SDO_Server_CANopen.xml"), std::string::npos) << boxes.Last();
    // The typed row is still in the grid, so the user can try again.
    EXPECT_EQ(Row_Of(editor.Page(0), 1), Server_Row);
}

TEST_F(MapEditorTest, AChangeIsACellThatDiffersFromTheLoadedOrSavedOne) {
    const auto path = dir / "SDO_Server_CANopen.xml";
    std::filesystem::copy_file(Fixtures / "sdo_server_two_rows.xml", path);
    MapEditor editor(SDO_Server_Table, context);
    editor.FormShow(path);
    EXPECT_FALSE(editor.Is_Change());
    // With nothing changed no question is put. The single text expected further down would
    // otherwise be two.
    EXPECT_TRUE(editor.May_Leave_Without_Saving());

    editor.Page(1).Cell(8, 1) = "Scene 2";
    EXPECT_TRUE(editor.Is_Change());
    boxes.answers = {false};
    EXPECT_FALSE(editor.May_Leave_Without_Saving());
    // Compared through the catalogue number, so the wording of this question is free to change.
    EXPECT_EQ(boxes.Texts(), Texts{catalogue[424]});

    // Typed back as it was: nothing to lose.
    editor.Page(1).Cell(8, 1) = "Scene";
    // The state is found by comparing cells, not by a flag set on typing, so undoing an edit by
    // hand counts as no change.
    EXPECT_FALSE(editor.Is_Change());

    // Saved: what is shown is what the file holds.
    editor.Page(0).Cell(8, 2) = "Lamp 3";
    ASSERT_TRUE(editor.Btn_OK_Click(path));
    // A successful save makes the shown table the new basis of comparison.
    EXPECT_FALSE(editor.Is_Change());

    // A file that could not be read leaves nothing to lose either.
    std::filesystem::copy_file(Fixtures / "sdo_server_malformed.xml", path,
                               std::filesystem::copy_options::overwrite_existing);
    editor.FormShow(path);
    boxes.Clear();
    // After the failed read the basis is the empty table on show, so leaving needs no question
    // although the file has other content.
    EXPECT_TRUE(editor.May_Leave_Without_Saving());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MapEditorTest, PasteIsAcceptedOnlyOnThePageCopiedLastDuringThisShowing) {
    const auto path = dir / "SDO_Client_CANopen.xml";
    MapEditor editor(SDO_Client_Table, context);
    editor.FormShow(path);
    // Ten cells for the first page. The second page has eleven because of its On Change column, so
    // a row of one page does not fit the other.
    const Texts read_row = {"1", "0x1000", "0", "1", "10", "0", "", "", "", "r"};
    Set_Row(editor.Page(0), 1, read_row);

    editor.Btn_CopyRowClick();
    EXPECT_TRUE(editor.Copied(0));
    EXPECT_FALSE(editor.Copied(1));
    // The copied row is kept in the program state, outside the editor, and without the row number.
    EXPECT_EQ(state.Row_Clipboard, read_row);

    editor.Active_Page = 1;
    editor.Page(1).Row = 3;
    // The clipboard holds a row, but it was copied on the other page, so the paste is refused and
    // the target row stays empty.
    editor.Btn_PasteRowClick();
    EXPECT_EQ(boxes.Texts(), Texts{Nothing_Copied});
    EXPECT_EQ(Row_Of(editor.Page(1), 3), Texts(11, ""));

    editor.Active_Page = 0;
    editor.Page(0).Row = 2;
    editor.Btn_PasteRowClick();
    EXPECT_EQ(Row_Of(editor.Page(0), 2), read_row);

    // Copying on page 2 clears page 1's flag.
    editor.Active_Page = 1;
    // The current row here is the empty row 3. Copying it is accepted and still moves the flag to
    // this page.
    editor.Btn_CopyRowClick();
    EXPECT_FALSE(editor.Copied(0));
    EXPECT_TRUE(editor.Copied(1));

    // A new showing forgets the copy although the clipboard still holds it.
    editor.FormShow(path);
    // Whether pasting is allowed depends on the editor's own flags, not on the clipboard being
    // filled.
    EXPECT_FALSE(editor.Copied(0) || editor.Copied(1));
    EXPECT_FALSE(state.Row_Clipboard.empty());
    boxes.Clear();
    editor.Btn_PasteRowClick();
    EXPECT_EQ(boxes.Texts(), Texts{Nothing_Copied});
}

TEST_F(MapEditorTest, RowButtonsActOnTheActivePagesCurrentRow) {
    MapEditor editor(PDO_Table, context);
    editor.FormShow(dir / "PDO_CANopen.xml");
    for (int row = 1; row <= 3; ++row)
        editor.Page(1).Cell(1, row) = std::to_string(row);
    // A marker in the same row of the inactive page, to show at the end that the buttons left that
    // page alone.
    editor.Page(0).Cell(1, 2) = "page 1";
    editor.Active_Page = 1;
    editor.Page(1).Row = 2;

    boxes.answers = {false};
    editor.Btn_DelRow_Click();
    EXPECT_EQ(boxes.Texts(), Texts{"Are you sure to delete the Row number 2"});
    EXPECT_EQ(editor.Page(1).Cell(1, 2), "2");

    // The scripted no is used up, so this time the deletion is confirmed.
    editor.Btn_DelRow_Click();
    // The first column goes from 1, 2, 3 to 1, 3 and an empty cell: the rows below the deleted one
    // move up.
    EXPECT_EQ(editor.Page(1).Cell(1, 2), "3");
    EXPECT_EQ(editor.Page(1).Cell(1, 3), "");

    editor.Btn_InsRowClick();
    // The new row appears at the current position and pushes the 3 back down to row 3.
    EXPECT_EQ(editor.Page(1).Cell(1, 2), "");
    EXPECT_EQ(editor.Page(1).Cell(1, 3), "3");
    EXPECT_EQ(editor.Page(0).Cell(1, 2), "page 1");

    // An empty row is asked about too.
    boxes.Clear();
    // The last row of the page, which also tests the deletion at the end of the grid.
    editor.Page(1).Row = 30;
    editor.Btn_DelRow_Click();
    EXPECT_EQ(boxes.Texts(), Texts{"Are you sure to delete the Row number 30"});

    // Inserting with the last row in use asks first.
    editor.Page(1).Cell(1, 30) = "last";
    editor.Page(1).Row = 1;
    boxes.Clear();
    boxes.answers = {false};
    // Inserting at row 1 would push "last" out of the grid. After the no, both ends of the table
    // are as before.
    editor.Btn_InsRowClick();
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(editor.Page(1).Cell(1, 1), "1");
    EXPECT_EQ(editor.Page(1).Cell(1, 30), "last");
}

} // namespace
