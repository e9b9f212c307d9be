/*
 * Writes small XML files into a temporary folder and checks what the table readers make of them. A
 * visit hands over one row at a time with its page and row number, and the tests gather these rows
 * into pages to compare them with the result of a whole read or with cells written out here. They
 * also fix how the two ways of reading part at a page's row limit, and what a missing or a broken
 * file gives.
 */
#include "configuration/TableFiles.h"

#include "common/Errors.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumarsel {
namespace {

TablePages Visited(const TableDesc& table, const std::filesystem::path& path) {
    TablePages pages;
    Visit_Table_File(table, path, [&](size_t page, size_t row, const Row_View& cells) {
        // Row numbers start at 0 on each page and have no gaps, so the number handed over equals
        // the count of rows gathered so far.
        EXPECT_EQ(row, pages[page].size());
        pages[page].emplace_back(cells.begin(), cells.end());
    });
    return pages;
}

// The visit must see exactly what the editors' reader sees.
TEST(TableFiles, Rows_Are_Read_As_Read_Table_File_Reads_Them) {
    test::TempDir dir;
    const auto path = dir / "PDO_CANopen.xml";
    test::Write_Text(
        path,
        "<Whatever>text<Transmit_PDO><!-- c --><row Mnemonic=\"m\" COB-ID=\"1\" Dimension=\"2\" "
        "COB-ID=\"9\" Extra=\"x\"/>between<frame On_Change=\"Y\"/><row/></Transmit_PDO>"
        "<Receive_PDO><row COB-ID=\"$181\" Dimension=\"1\" Address_B1=\"0\" Address_B2=\"\" "
        "TimeOut=\"5\"/></Receive_PDO><Receive_PDO><row COB-ID=\"2\"/></Receive_PDO></Whatever>");
    const TablePages visited = Visited(PDO_Table, path);
    EXPECT_EQ(visited, Read_Table_File(PDO_Table, path).Pages);
    // The element named frame counts as a row like its neighbours, while text and comments do not,
    // which makes three.
    ASSERT_EQ(visited[1].size(), 3u);
    EXPECT_EQ(visited[1][0][0], "1") << "the first attribute of a name counts";
    EXPECT_EQ(visited[1][1][11], "Y");
    // The file has two Receive_PDO lists of one row each; only one of them is read.
    EXPECT_EQ(visited[0].size(), 1u);
}

// A reader asking for a few columns gets them in its own order, by the same
// rules.
TEST(TableFiles, A_Selection_Reads_Its_Columns_In_Its_Order) {
    test::TempDir dir;
    const auto path = dir / "SDO_Server_CANopen.xml";
    test::Write_Text(path, "<S><SDO_Read><row Mnemonic=\"m\" NByte=\"2\" Index=\"0x2000\" "
                           "NByte=\"9\"/><row Index=\"1\"/><row NByte=\"4\"/></SDO_Read>"
                           "<SDO_Write><row/><row/></SDO_Write></S>");
    Row_Selection selection;
    // One list of columns for each page: two for SDO_Read, one for SDO_Write.
    selection.Attributes = {{{"NByte", "Index"}, {"Mnemonic"}}};
    TablePages pages;
    EXPECT_TRUE(Visit_Table_File(SDO_Server_Table, path, selection,
                                 [&](size_t page, size_t, const Row_View& cells) {
                                     pages[page].emplace_back(cells.begin(), cells.end());
                                 }));
    // The first NByte of a row wins (2, not 9), and a column the row lacks gives an empty cell, so
    // each row keeps its width.
    EXPECT_EQ(pages[0], (TableRows{{"2", "0x2000"}, {"", "1"}, {"4", ""}}));
    EXPECT_EQ(pages[1], (TableRows{{""}, {""}}));
}

// A list with more rows than a page holds: the readers of the saved files
// refuse the file before any row, naming the list and the limit; the
// editor's reading gets one row more, so that it can tell. Comments and text
// between rows are no rows.
TEST(TableFiles, A_List_Beyond_A_Page_Is_Refused_Before_Any_Row) {
    test::TempDir dir;
    const auto path = dir / "PDO_CANopen.xml";
    const auto rows = [](int count) {
        std::string text;
        for (int n = 0; n < count; ++n)
            text += "<row COB-ID=\"" + std::to_string(n) + "\"/><!-- c -->";
        return text;
    };
    // 30 rows are the most a page holds, 31 the first count refused.
    for (const int count : {30, 31, 5000}) {
        SCOPED_TRACE(count);
        test::Write_Text(path, "<PDO_CANopen><Receive_PDO/><Transmit_PDO>" + rows(count) +
                                   "</Transmit_PDO></PDO_CANopen>");
        size_t visited = 0;
        try {
            Visit_Table_File(PDO_Table, path, [&](size_t, size_t, const Row_View&) { ++visited; });
            // Reached only when the visit did not throw, so a count of 31 or 5000 that got through
            // fails here.
            EXPECT_EQ(count, 30);
        } catch (const Error& error) {
            EXPECT_GT(count, 30);
            EXPECT_STREQ(error.what(), "PDO_CANopen.xml: Transmit_PDO holds more than 30 rows, the "
                                       "most a page of the table holds");
            EXPECT_EQ(visited, 0u);
        }
        const TableFile shown = Read_Table_File(PDO_Table, path);
        // 30 rows give 30, while 31 and 5000 both give 31: one beyond the limit is enough to tell.
        EXPECT_EQ(shown.Pages[1].size(), static_cast<size_t>(std::min(count, 31)));
    }
}

TEST(TableFiles, A_Missing_File_Is_Not_Visited_And_A_Malformed_One_Throws) {
    test::TempDir dir;
    // A missing file is no error: the visit returns false and its callback, which would fail the
    // test, is not run.
    EXPECT_FALSE(Visit_Table_File(SDO_Server_Table, dir / "none.xml",
                                  [](size_t, size_t, const Row_View&) { FAIL(); }));
    // Neither element is closed, so the text is not well-formed XML.
    test::Write_Text(dir / "bad.xml", "<SDO_Server_CANopen><SDO_Read>");
    EXPECT_THROW(
        Visit_Table_File(SDO_Server_Table, dir / "bad.xml", [](size_t, size_t, const Row_View&) {}),
        Error);
}

} // namespace
} // namespace lumarsel
