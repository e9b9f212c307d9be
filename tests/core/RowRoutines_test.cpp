/*
 * Checks the row commands of a table (copy, paste, insert, delete, Enter key, double click on a
 * title) and the parser for IP addresses. The grid tests build a small grid from data cells alone,
 * run one command on it and compare the data cells afterwards. Commands that need settings, the
 * clipboard or a message box get them through one shared context, whose message boxes record what
 * was shown and give prepared answers. Several tests loop over a table of cases, so what one case
 * leaves in the shared state has to be set again for the next.
 */
#include "common/IpAddress.h"
#include "grid/RowRoutines.h"
#include "shell/AppContext.h"
#include "support/RecordingMessageBoxes.h"

#include <gtest/gtest.h>

using namespace lumarsel;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// These texts are compared whole with what the boxes recorded, so a change to the default
// language's wording has to be repeated here.
const char* const Overwrite_Question = "Row Already used. Do you want to overwrite the values?";
const char* const Copy_Does_Not_Fit =
    "Error in the Copy values!!! Copy a valid row before Paste it";
const char* const Nothing_Copied = "Error!!! Copy a valid row before Paste it";
const char* const Insert_Question = "The last row of the table is in use and its values will be "
                                    "lost. Do you want to insert the row?";

// GoogleTest builds a new fixture for each test, so clipboard, options and recorded boxes do not
// leak between tests. They do persist between the cases looped over inside one test.
struct RowRoutines : ::testing::Test {
    RowRoutines() { catalogue.Fill_Default_Language(); }

    // A grid whose data rows hold `rows` (data columns only); the column
    // count follows the first row, and `checkbox` flags data columns.
    static Grid Make_Grid(const Rows& rows, const std::vector<int>& checkbox = {}) {
        // The extra column and row are the number column 0 and the title row 0. Two rows of three
        // cells give a grid of 4 columns by 3 rows. The first row is read here, so `rows` must not
        // be empty.
        Grid grid(static_cast<int>(rows[0].size()) + 1, static_cast<int>(rows.size()) + 1);
        // These are grid columns, counted with the number column: with three data cells per row,
        // {3} marks the last one.
        for (int col : checkbox)
            grid.Checkbox[static_cast<size_t>(col)] = true;
        // Titles and cells are filled in after this call, so that the reset cannot undo them.
        grid.Reset_Data();
        for (int col = 0; col < grid.Cols; ++col)
            grid.Cell(col, 0) = "H" + std::to_string(col);
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                // Cell takes the column first, and both indexes move by one past the numbers and
                // titles: rows[1][0] lands in Cell(1, 2).
                grid.Cell(static_cast<int>(c) + 1, static_cast<int>(r) + 1) = rows[r][c];
            }
        }
        return grid;
    }

    // Data rows 1.. of a grid, and column 0 checked to keep its numbering.
    static Rows Data_Of(const Grid& grid) {
        Rows rows;
        for (int row = 1; row < grid.Rows; ++row) {
            // EXPECT rather than ASSERT, because GoogleTest's fatal checks can only be used in
            // functions that return void.
            EXPECT_EQ(grid.Cell(0, row), std::to_string(row));
            std::vector<std::string> cells;
            for (int col = 1; col < grid.Cols; ++col)
                cells.push_back(grid.Cell(col, row));
            rows.push_back(cells);
        }
        return rows;
    }

    ProgramState state;
    MessageCatalogue catalogue;
    test::RecordingMessageBoxes boxes;
    // Declared last because members are initialised in order of declaration and this one is built
    // from the three above. Tests change `state` directly and the commands see it through the
    // context.
    AppContext context{state, catalogue, boxes};
};

TEST_F(RowRoutines, CopyReplacesTheClipboardWithTheRowsDataCells) {
    // One cell more than the row has, so leftovers of the old content would show. The empty middle
    // cell must be kept too, or later cells would shift to the wrong column on paste.
    state.Row_Clipboard = {"old", "old", "old", "old"};
    const Grid grid = Make_Grid({{"a", "b", "Y"}, {"c", "", "N"}}, {3});
    Grid_Copy_Row(context, grid, 2);
    EXPECT_EQ(state.Row_Clipboard, (std::vector<std::string>{"c", "", "N"}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(RowRoutines, Paste) {
    struct Case {
        const char* name;
        bool copied;
        std::vector<std::string> clipboard;
        std::vector<std::string> target;
        // Left empty where no question is expected; true stands for Yes and false for No.
        std::deque<bool> answers;
        std::vector<std::string> boxes;
        std::vector<std::string> after;
    };
    // Three cells match the three data columns of the target grid. The blanks around x must
    // survive the paste.
    const std::vector<std::string> copy = {"1", " x ", "Y"};
    // The cases follow the order of the checks: was a row copied, does the clipboard have exactly
    // as many cells as the grid has data columns, is the target in use. Blanks do not make a row
    // used, nor does a value in check box column 3, but the "7" in column 2 does.
    const std::vector<Case> cases = {
        {"not copied", false, copy, {"", "", ""}, {}, {Nothing_Copied}, {"", "", ""}},
        {"not copied wins over a bad clipboard",
         false,
         {"1"},
         {"", "", ""},
         {},
         {Nothing_Copied},
         {"", "", ""}},
        {"clipboard from a narrower grid",
         true,
         {"1", "2"},
         {"", "", ""},
         {},
         {Copy_Does_Not_Fit},
         {"", "", ""}},
        {"clipboard from a wider grid",
         true,
         {"1", "2", "3", "4"},
         {"", "", ""},
         {},
         {Copy_Does_Not_Fit},
         {"", "", ""}},
        {"empty row: no question", true, copy, {"", "", ""}, {}, {}, copy},
        {"blanks only: no question", true, copy, {"  ", " ", ""}, {}, {}, copy},
        {"only a check box set: no question", true, copy, {"", "", "N"}, {}, {}, copy},
        {"used row, Yes", true, copy, {"", "7", "N"}, {true}, {Overwrite_Question}, copy},
        {"used row, No", true, copy, {"", "7", "N"}, {false}, {Overwrite_Question}, {"", "7", "N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        boxes.answers = c.answers;
        state.Row_Clipboard = c.clipboard;
        // The target is row 2; the filled row 1 is there to show that a paste leaves its neighbour
        // alone.
        Grid grid = Make_Grid({{"a", "b", "Y"}, c.target}, {3});
        Grid_Paste_Row(context, grid, 2, c.copied);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        EXPECT_EQ(Data_Of(grid), (Rows{{"a", "b", "Y"}, c.after}));
    }
}

TEST_F(RowRoutines, PasteReportsWithErrorBoxesAndAsksWithAQuestionBox) {
    using Kind = test::RecordingMessageBoxes::Kind;
    Grid grid = Make_Grid({{"x", ""}});
    // The three calls meet the three boxes in turn: nothing copied, one cell for two columns, then
    // a clipboard that fits a row already holding "x".
    Grid_Paste_Row(context, grid, 1, false);
    state.Row_Clipboard = {"1"};
    Grid_Paste_Row(context, grid, 1, true);
    state.Row_Clipboard = {"1", "2"};
    Grid_Paste_Row(context, grid, 1, true);
    // Fatal on a wrong count, because the next lines index the list.
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::Error);
    EXPECT_EQ(boxes.shown[1].kind, Kind::Error);
    EXPECT_EQ(boxes.shown[2].kind, Kind::Question);
}

TEST_F(RowRoutines, Insert) {
    struct Case {
        const char* name;
        Rows before;
        std::vector<int> checkbox;
        int row;
        std::optional<bool> answer; // nullopt: no question may be asked
        Rows after;
    };
    const Rows full = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    const Rows last_free = {{"a", "1"}, {"b", "2"}, {"", ""}};
    // Inserting moves the rows from `row` on down by one and drops the last, so the grid keeps its
    // size. The question comes only if the last row is used, and a lone check box value such as
    // "N" does not count.
    const std::vector<Case> cases = {
        {"last row free", last_free, {}, 1, {}, {{"", ""}, {"a", "1"}, {"b", "2"}}},
        {"in the middle", last_free, {}, 2, {}, {{"a", "1"}, {"", ""}, {"b", "2"}}},
        {"last row used, Yes: it is lost", full, {}, 1, true, {{"", ""}, {"a", "1"}, {"b", "2"}}},
        {"last row used, No: nothing changes", full, {}, 1, false, full},
        {"at the last row, Yes: it is emptied",
         full,
         {},
         3,
         true,
         {{"a", "1"}, {"b", "2"}, {"", ""}}},
        {"last row holds only a check box",
         {{"a", "Y"}, {"", "N"}},
         {2},
         1,
         {},
         {{"", ""}, {"a", "Y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        // Tests whether an answer is given, not whether it is Yes: a prepared No also passes.
        if (c.answer) boxes.answers = {*c.answer};
        Grid grid = Make_Grid(c.before, c.checkbox);
        // The result tells whether the row was inserted: false after No, true after Yes or when no
        // question was needed.
        EXPECT_EQ(Grid_Insert_Row(context, c.row, grid), c.answer.value_or(true));
        EXPECT_EQ(boxes.Texts(), c.answer ? std::vector<std::string>{Insert_Question}
                                          : std::vector<std::string>{});
        EXPECT_EQ(Data_Of(grid), c.after);
        EXPECT_EQ(grid.Cell(1, 0), "H1");
    }
}

TEST_F(RowRoutines, Delete) {
    const Rows before = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    // Rows below the deleted one move up and a blank row fills the end, so deleting row 3 of 3
    // merely empties it.
    const std::vector<std::pair<int, Rows>> cases = {
        {1, {{"b", "2"}, {"c", "3"}, {"", ""}}},
        {2, {{"a", "1"}, {"c", "3"}, {"", ""}}},
        {3, {{"a", "1"}, {"b", "2"}, {"", ""}}},
    };
    for (const auto& [row, after] : cases) {
        SCOPED_TRACE(row);
        Grid grid = Make_Grid(before);
        Grid_Delete_Row(row, grid);
        EXPECT_EQ(Data_Of(grid), after);
        // The title row must stay put while the data rows move.
        EXPECT_EQ(grid.Cell(2, 0), "H2");
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(RowRoutines, EnterKey) {
    struct Case {
        const char* name;
        bool option;
        int key;
        int col, row;
        int new_col, new_row, new_key;
    };
    // A grid of 3 data columns and 3 data rows.
    const std::vector<Case> cases = {
        {"next column", true, 13, 1, 1, 2, 1, 0},
        {"last column: next row", true, 13, 3, 2, 1, 3, 0},
        {"last cell: back to row 1", true, 13, 3, 3, 1, 1, 0},
        {"title row: swallowed, no move", true, 13, 2, 0, 2, 0, 0},
        {"number column: swallowed, no move", true, 13, 0, 2, 0, 2, 0},
        {"other key", true, 'a', 1, 1, 1, 1, 'a'},
        {"option off", false, 13, 1, 1, 1, 1, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.Enable_Jump_Field_Tables = c.option;
        Grid grid = Make_Grid({{"", "", ""}, {"", "", ""}, {"", "", ""}});
        grid.Col = c.col;
        grid.Row = c.row;
        // The handler changes the key through its argument, so it gets a copy rather than the
        // constant case.
        int key = c.key;
        Grid_Enter_Key(context, grid, key);
        EXPECT_EQ(grid.Col, c.new_col);
        EXPECT_EQ(grid.Row, c.new_row);
        EXPECT_EQ(key, c.new_key);
    }
}

TEST_F(RowRoutines, DoubleClickOnTitleFitsTheWidestTextOnlyWithTheOption) {
    const Grid grid = Make_Grid({{"a", "longest text"}, {"abcdef", ""}});
    // Seven units per character stand in for real font measuring, so expected widths can be
    // counted by hand.
    const auto width = [](const std::string& text) { return static_cast<int>(text.size()) * 7; };
    EXPECT_EQ(Grid_DblClick_Header(context, grid, 0, 2, width), std::nullopt);
    state.Double_Click_Auto_Size = true;
    // Row comes before column here, unlike in Cell. Column 2 is as wide as "longest text", 12
    // characters, so 84; a click on row 1 gives no width because it is not the title row.
    EXPECT_EQ(Grid_DblClick_Header(context, grid, 0, 2, width), 12 * 7);
    EXPECT_EQ(Grid_DblClick_Header(context, grid, 0, 1, width), 6 * 7);
    EXPECT_EQ(Grid_DblClick_Header(context, grid, 1, 2, width), std::nullopt);
}

TEST(ParseIPAddress, Cases) {
    struct Case {
        const char* text;
        bool ok;
        std::array<std::string, 4> parts;
    };
    // Blanks around the address and around each part are dropped, while accepted parts keep their
    // spelling, as "0x0A" does. Only the first three dots split, so a fifth number stays in the
    // last part as "205.1" and makes it invalid.
    const std::vector<Case> cases = {
        {"192.168.2.205", true, {"192", "168", "2", "205"}},
        {"  192.168.2.205 \t", true, {"192", "168", "2", "205"}},
        {"10 . 0 .0. 1", true, {"10", "0", "0", "1"}},
        {"0.0.0.0", true, {"0", "0", "0", "0"}},
        {"255.255.255.255", true, {"255", "255", "255", "255"}},
        {"0x0A.0.0.$FF", true, {"0x0A", "0", "0", "$FF"}},
        {"192.168.2", false, {}},
        {"192.168.2.205.1", false, {"192", "168", "2", "205.1"}},
        {"192.168.2.256", false, {"192", "168", "2", "256"}},
        {"192.168.-1.2", false, {"192", "168", "-1", "2"}},
        {"192.168..2", false, {"192", "168", "", "2"}},
        {"a.b.c.d", false, {"a", "b", "c", "d"}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IP_Address_Parts result = Parse_IP_Address(c.text);
        EXPECT_EQ(result.ok, c.ok);
        // Cases without expected parts check the verdict only. Other failures must still hand back
        // the parts as typed, including an empty one in the middle.
        if (!c.parts[0].empty()) {
            EXPECT_EQ(result.parts, c.parts);
        }
    }
}

} // namespace
