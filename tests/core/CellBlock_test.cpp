#include "grid/CellBlock.h"
#include "grid/UndoHistory.h"
#include "shell/AppContext.h"
#include "support/RecordingMessageBoxes.h"

#include <gtest/gtest.h>

using namespace lumarsel;
using Texts = std::vector<std::string>;

namespace {

// A grid of data columns 1..3 (column 3 a check box) and rows 1..4, its
// titles in row 0 and the row numbers in column 0.
struct CellBlock : ::testing::Test {
    CellBlock() : grid(4, 5) {
        catalogue.Fill_Default_Language();
        grid.Checkbox[3] = true;
        grid.Reset_Data();
        for (const auto& [col, title] : {std::pair{1, "Index"}, {2, "Mnemonic"}, {3, "On"}})
            grid.Cell(col, 0) = title;
    }
    Texts Row(int row) const { return {grid.Cell(1, row), grid.Cell(2, row), grid.Cell(3, row)}; }

    ProgramState state;
    MessageCatalogue catalogue;
    test::RecordingMessageBoxes boxes;
    AppContext context{state, catalogue, boxes};
    Grid grid;
};

} // namespace

TEST_F(CellBlock, ReadsWhatSpreadsheetsCopy) {
    const std::pair<const char*, Cell_Block> cases[] = {
        {"", {}},
        {"0x2000", {{"0x2000"}}},
        {"a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}}, // Excel: CR LF, a last line end
        {"a\tb\nc\td\n", {{"a", "b"}, {"c", "d"}}},     // LibreOffice on Linux: LF
        {"a\tb\nc\td", {{"a", "b"}, {"c", "d"}}},       // no last line end
        {"a\rb", {{"a"}, {"b"}}},
        {"a\t\t\n\tb\n", {{"a", "", ""}, {"", "b"}}},
        {"\n", {{""}}},
        {"a\n\nb", {{"a"}, {""}, {"b"}}},
        // Quoted cells keep their tabs, line ends and quotes.
        {"\"two\nlines\"\t\"say \"\"hi\"\"\"\n", {{"two\nlines", "say \"hi\""}}},
        {"\"a\tb\"", {{"a\tb"}}},
        // A quote that does not end its cell is a plain character.
        {"\"Hall\" east\t5 \"", {{"\"Hall\" east", "5 \""}}},
        {"\"open", {{"\"open"}}},
    };
    for (const auto& [text, block] : cases)
        EXPECT_EQ(Block_Of_Text(text), block) << testing::PrintToString(text);
}

TEST_F(CellBlock, CopiedCellsReadBackAlike) {
    grid.Cell(1, 1) = "0x2000";
    grid.Cell(2, 1) = "Temp\t\"Hall\"";
    grid.Cell(3, 1) = "Y";
    grid.Cell(2, 2) = "\"quoted\"";
    grid.Cell(2, 3) = "two\r\nlines";
    EXPECT_EQ(Cells_As_Text(grid, 1, 1, 3, 1), "0x2000\t\"Temp\t\"\"Hall\"\"\"\tY\r\n");
    const std::string text = Cells_As_Text(grid, 1, 1, 3, 3);
    EXPECT_EQ(Block_Of_Text(text), (Cell_Block{{"0x2000", "Temp\t\"Hall\"", "Y"},
                                               {"", "\"quoted\"", ""},
                                               {"", "two\r\nlines", ""}}));
}

TEST_F(CellBlock, PastesAtTheCellAsTyped) {
    grid.Cell(1, 4) = "kept";
    EXPECT_TRUE(Paste_Cells(context, grid, 1, 2, "0x2001\tLamp\ty\r\n2000\t\tx\r\n\tonly\r\n"));
    EXPECT_EQ(Row(1), (Texts{"", "", ""}));
    EXPECT_EQ(Row(2), (Texts{"0x2001", "Lamp", "Y"}));
    EXPECT_EQ(Row(3), (Texts{"2000", "", "N"}));
    // A shorter row leaves the cells beyond it.
    EXPECT_EQ(Row(4), (Texts{"", "only", ""}));
    EXPECT_TRUE(Paste_Cells(context, grid, 1, 4, "kept"));
    EXPECT_EQ(grid.Cell(1, 4), "kept");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CellBlock, ColumnZeroTakesNothing) {
    // A DALI row copied with its label pastes only its box.
    EXPECT_TRUE(Paste_Cells(context, grid, 0, 1, "DALI ID Device 0\t0x2000\n"));
    EXPECT_EQ(grid.Cell(0, 1), "1");
    EXPECT_EQ(grid.Cell(1, 1), "0x2000");
}

TEST_F(CellBlock, ABlockThatDoesNotFitChangesNothing) {
    const Grid before = grid;
    EXPECT_FALSE(Paste_Cells(context, grid, 2, 1, "a\tb\tc\n"));
    EXPECT_FALSE(Paste_Cells(context, grid, 1, 3, "a\nb\nc\n"));
    EXPECT_FALSE(Paste_Cells(context, grid, 1, 1, ""));
    EXPECT_EQ(grid.Cells, before.Cells);
    EXPECT_EQ(boxes.Texts(),
              (Texts{"The pasted block of 1 × 3 cells (rows × columns) does not fit the table "
                     "from row 1, column \"Mnemonic\": nothing was pasted.",
                     "The pasted block of 3 × 1 cells (rows × columns) does not fit the table "
                     "from row 3, column \"Index\": nothing was pasted."}));
}

TEST(UndoHistory, UndoesBackToTheStartAndRedoes) {
    Undo_History history;
    Texts state{"a", "b", "c"};
    history.Reset(state);
    EXPECT_FALSE(history.Undo(state));
    state[1] = "B";
    history.Record(state);
    history.Record(state); // nothing new
    state[0] = "A";
    state[2] = "C";
    EXPECT_EQ(history.Undo(state), size_t(0)); // the unrecorded change goes first
    EXPECT_EQ(state, (Texts{"a", "B", "c"}));
    EXPECT_EQ(history.Undo(state), size_t(1));
    EXPECT_EQ(state, (Texts{"a", "b", "c"}));
    EXPECT_FALSE(history.Undo(state));
    EXPECT_EQ(history.Redo(state), size_t(1));
    EXPECT_EQ(history.Redo(state), size_t(0));
    EXPECT_EQ(state, (Texts{"A", "B", "C"}));
    EXPECT_FALSE(history.Redo(state));

    // A new change after an undo drops what could be redone.
    history.Undo(state);
    state[2] = "z";
    history.Record(state);
    EXPECT_FALSE(history.Can_Redo());
    EXPECT_FALSE(history.Redo(state));
    EXPECT_EQ(state, (Texts{"a", "B", "z"}));
}

TEST(UndoHistory, TypingIntoOneFieldIsOneStep) {
    Undo_History history;
    Texts state{"", "0"};
    history.Reset(state);
    for (const char* typed : {"1", "12", "123"}) {
        state[0] = typed;
        history.Record(state, true);
    }
    state[1] = "1"; // a box ticked: a step of its own
    history.Record(state);
    state[0] = "1234"; // typing again after it: a new step
    history.Record(state, true);
    history.Undo(state);
    EXPECT_EQ(state, (Texts{"123", "1"}));
    history.Undo(state);
    EXPECT_EQ(state, (Texts{"123", "0"}));
    history.Undo(state);
    EXPECT_EQ(state, (Texts{"", "0"}));
    EXPECT_FALSE(history.Can_Undo());

    // Typed and erased again: nothing to undo; an undo ends the typing.
    history.Reset(state);
    state[0] = "9";
    history.Record(state, true);
    state[0] = "";
    history.Record(state, true);
    EXPECT_FALSE(history.Can_Undo());
    state[0] = "7";
    history.Record(state, true);
    history.Undo(state);
    history.Redo(state);
    state[0] = "78";
    history.Record(state, true);
    history.Undo(state);
    EXPECT_EQ(state, (Texts{"7", "0"}));
}
