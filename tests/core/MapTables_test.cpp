/*
 * Tests the table layer that three CANopen map editors share, driven by the descriptions
 * SDO_Server_Table, SDO_Client_Table and PDO_Table. The same description goes to the reader, the
 * writer and the validator Controllo_dati. Rows are lists of texts that leave out the row-number
 * column, so cell 0 of a row belongs to column 1 of its page. Validation cases are data: Check_All
 * passes each one to Check, which spoils a row built by Valid_Rows and compares the message
 * returned. The memory test starts this program again with an address-space limit and gets its
 * result back as an exit status.
 */
#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "common/Xml.h"
#include "support/AddressSpace.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sstream>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace lumarsel;
using lumarsel::test::Read_Text;
using Texts = std::vector<std::string>;

namespace {

// LUMARSEL_FIXTURES has to be defined by the build as a path that can initialise a
// std::filesystem::path; the input files sit in its maps folder.
const std::filesystem::path Fixtures = std::filesystem::path(LUMARSEL_FIXTURES) / "maps";

// The catalogue numbers of one editor's block, as first..last ranges.
struct Numbering {
    // Points at one of the global descriptions and owns nothing.
    const TableDesc* table;
    int headers_first, headers_last;
    // Column 0 has no hint, so this range is one number shorter per page than the header range.
    int hints_first, hints_last;
    int error_row;
    // Covers just the columns that have a rule, so its length is the number of rules on both pages
    // together.
    int rules_first, rules_last;
    int delete_question;
};

// The ranges of a block follow each other without gaps: headers, hints, error row, rules, delete
// question. For the SDO server, 9 columns on 2 pages give 18 headers (2416 to 2433), 8 hinted
// columns give 16 hints (2434 to 2449), then comes 2450, 7 rules per page give 2451 to 2464, and
// 2465 closes the block. Adding a column shifts everything behind it.
const Numbering Numberings[] = {
    {&SDO_Server_Table, 2416, 2433, 2434, 2449, 2450, 2451, 2464, 2465},
    {&SDO_Client_Table, 2316, 2338, 2339, 2359, 2360, 2361, 2378, 2379},
    {&PDO_Table, 2216, 2242, 2243, 2267, 2268, 2269, 2290, 2291},
};

// Counts the row-number column too, so a page has one data column fewer than this returns: 9 for
// the SDO server, of which 8 are data.
int Cols(const TableDesc& table, int page) {
    return static_cast<int>(table.Pages[static_cast<size_t>(page)].Columns.size());
}

TEST(MapTables, CatalogueNumbersFollowTheEditorBlock) {
    for (const Numbering& n : Numberings) {
        const TableDesc& t = *n.table;
        SCOPED_TRACE(t.Form_Class);
        EXPECT_EQ(t.Header_Msg(0, 0), n.headers_first);
        // Page 2 continues where page 1 stops, so its first header is offset by the full column
        // count of page 1, for instance 2416 + 9 = 2425.
        EXPECT_EQ(t.Header_Msg(1, 0), n.headers_first + Cols(t, 0));
        EXPECT_EQ(t.Header_Msg(1, Cols(t, 1) - 1), n.headers_last);
        // Hints start at column 1. Page 1 therefore uses up Cols - 1 numbers, and the first hint
        // of page 2 for the SDO server is 2434 + 8 = 2442.
        EXPECT_EQ(t.Hint_Msg(0, 1), n.hints_first);
        EXPECT_EQ(t.Hint_Msg(1, 1), n.hints_first + Cols(t, 0) - 1);
        EXPECT_EQ(t.Hint_Msg(1, Cols(t, 1) - 1), n.hints_last);
        EXPECT_EQ(t.Error_Row_Msg(), n.error_row);
        EXPECT_EQ(t.Delete_Question_Msg(), n.delete_question);
        // The rule messages run without a gap, page 1 first, in column order.
        int expected = n.rules_first;
        for (const PageDesc& page : t.Pages) {
            for (const ColumnDesc& column : page.Columns) {
                // A column without a rule takes no number, so the counter must not move here;
                // otherwise each later message would be expected one too high.
                if (column.Rule == RuleKind::None) continue;
                EXPECT_EQ(column.Message, expected++) << column.Attribute;
            }
        }
        // The counter has gone one past the last rule by now. This comparison catches a rule
        // missing at the end, which the loop alone would not notice.
        EXPECT_EQ(expected - 1, n.rules_last);
        // Cross-check with the English texts of the block.
        EXPECT_EQ(Built_In_Catalogue()[t.Header_Msg(0, 0)], "N");
        EXPECT_EQ(Built_In_Catalogue()[t.Header_Msg(1, 0)], "N");
        EXPECT_EQ(Built_In_Catalogue()[t.Header_Msg(1, Cols(t, 1) - 1)], "Mnemonic");
        EXPECT_EQ(Built_In_Catalogue()[t.Error_Row_Msg()], "Error row ");
        EXPECT_EQ(Built_In_Catalogue()[t.Delete_Question_Msg()],
                  "Are you sure to delete the Row number ");
    }
}

TEST(MapTables, DescriptionsOfTheThreeEditors) {
    EXPECT_EQ(SDO_Server_Table.Data_Rows, 500);
    EXPECT_EQ(SDO_Client_Table.Data_Rows, 256);
    EXPECT_EQ(PDO_Table.Data_Rows, 30);
    EXPECT_EQ(Built_In_Catalogue()[SDO_Server_Table.Caption_Msg()], "Set SDO Server Access");
    EXPECT_EQ(Built_In_Catalogue()[SDO_Client_Table.Tab_Msg(1)], "SDO Write");
    EXPECT_EQ(Built_In_Catalogue()[PDO_Table.Button_Hint_Msg(0)],
              "Confirm and save the CANopen PDOs List");
    for (const TableDesc* t : {&SDO_Server_Table, &SDO_Client_Table, &PDO_Table}) {
        for (const PageDesc& page : t->Pages) {
            SCOPED_TRACE(page.List_Element);
            // The byte-position condition reads the N Byte / Dimension column.
            const std::string count =
                page.Columns[static_cast<size_t>(page.Count_Column)].Attribute;
            // Count_Column is an index into the page's columns and must point at the cell that
            // says how many address bytes are in use; a column inserted before it makes the index
            // stale.
            EXPECT_TRUE(count == "NByte" || count == "Dimension") << count;
            // The row-number column has no attribute name because it is not stored in the table
            // file. Code that walks the columns has to allow for this null pointer.
            EXPECT_EQ(page.Columns[0].Attribute, nullptr);
            for (const ColumnDesc& column : page.Columns) {
                // Only the On Change boxes are check-box columns, and never checked.
                const bool on_change =
                    column.Attribute && std::string(column.Attribute) == "On_Change";
                EXPECT_EQ(column.Checkbox, on_change);
                if (on_change) {
                    // An On Change cell may hold any text, as the SDO client rules confirm with
                    // "not a box".
                    EXPECT_EQ(column.Rule, RuleKind::None);
                }
            }
        }
    }
}

TEST(MapTables, FileAttributesInColumnOrder) {
    const Texts sdo_server = {"Index",      "SubIndex",   "NByte",      "Address_B1",
                              "Address_B2", "Address_B3", "Address_B4", "Mnemonic"};
    const Texts client_read = {"Device_ID",  "Index",      "SubIndex",   "NByte",      "Poll_Time",
                               "Address_B1", "Address_B2", "Address_B3", "Address_B4", "Mnemonic"};
    Texts client_write = client_read;
    // Position 5 is right after Poll_Time, so on the write page On_Change pushes the address bytes
    // one column to the right compared with the read page.
    client_write.insert(client_write.begin() + 5, "On_Change");
    Texts pdo_receive = {"COB-ID", "Dimension"};
    for (int b = 1; b <= 8; ++b)
        pdo_receive.push_back("Address_B" + std::to_string(b));
    // The copy has to be taken here, while the list holds just the shared columns; the two pages
    // end differently.
    Texts pdo_transmit = pdo_receive;
    pdo_receive.insert(pdo_receive.end(), {"TimeOut", "Mnemonic"});
    pdo_transmit.insert(pdo_transmit.end(), {"Send_Time", "On_Change", "Mnemonic"});

    const std::vector<std::pair<const PageDesc*, Texts>> expected = {
        {&SDO_Server_Table.Pages[0], sdo_server},  {&SDO_Server_Table.Pages[1], sdo_server},
        {&SDO_Client_Table.Pages[0], client_read}, {&SDO_Client_Table.Pages[1], client_write},
        {&PDO_Table.Pages[0], pdo_receive},        {&PDO_Table.Pages[1], pdo_transmit},
    };
    for (const auto& [page, attributes] : expected) {
        SCOPED_TRACE(page->List_Element);
        Texts actual;
        // Starts at 1 because the attribute of column 0 is null, and building a std::string from a
        // null pointer is undefined.
        for (size_t c = 1; c < page->Columns.size(); ++c)
            actual.push_back(page->Columns[c].Attribute);
        EXPECT_EQ(actual, attributes);
    }
}

TEST(MapTables, UsedRowsEndAtTheFirstBlankColumnOne) {
    // Only the first cell decides whether a row is used. The third row has nothing but white space
    // there, so the used part ends after two rows, although "2" in the fourth row is filled in
    // again.
    const TableRows rows = {{"1", ""}, {"x", "a"}, {" \t\r\n", "b"}, {"2", "c"}, {"", ""}};
    EXPECT_EQ(Used_Rows(rows), (TableRows{{"1", ""}, {"x", "a"}}));
    // There is a gap when a used row follows a blank one. Blank rows at the end, as in the next
    // check, do not count.
    EXPECT_TRUE(Rows_Below_Gap(rows));
    EXPECT_FALSE(Rows_Below_Gap({{"1"}, {""}, {"  "}}));
    EXPECT_FALSE(Rows_Below_Gap({{"1"}, {"2"}}));
    EXPECT_TRUE(Used_Rows({{""}, {"1"}}).empty());
    EXPECT_TRUE(Row_Used({"\xC3\xA9"})); // a non-ASCII letter is text
    EXPECT_FALSE(Row_Used({"", "filled"}));
}

TEST(MapTables, ReadingRules) {
    const TableFile file =
        Read_Table_File(SDO_Server_Table, Fixtures / "sdo_server_reading_rules.xml");
    // The expected cells show that the reader hands texts on unchanged, including the leading
    // blank of " 8192", and that a wholly blank row keeps its place in the list. Cutting at the
    // first blank row is left to Used_Rows.
    EXPECT_TRUE(file.Exists);
    EXPECT_EQ(file.Pages[0], (TableRows{{"0x2000", "0", "2", "0", "1", "", "", "first"},
                                        {" 8192", "", "", "", "", "", "", ""},
                                        {"", "", "", "", "", "", "", ""}}));
    EXPECT_EQ(file.Pages[1], (TableRows{{"0x2100", "1", "1", "10", "", "", "", "w1"}}));
}

TEST(MapTables, AMissingListOrFileGivesEmptyPages) {
    const TableFile partial =
        Read_Table_File(SDO_Server_Table, Fixtures / "sdo_server_write_list_only.xml");
    EXPECT_TRUE(partial.Exists);
    EXPECT_TRUE(partial.Pages[0].empty());
    EXPECT_EQ(partial.Pages[1].size(), 1u);

    // A file that does not exist is no error: the reader returns empty pages, and Exists is what
    // tells this case from a file with empty lists.
    const TableFile none = Read_Table_File(SDO_Server_Table, Fixtures / "no_such_file.xml");
    EXPECT_FALSE(none.Exists);
    EXPECT_TRUE(none.Pages[0].empty() && none.Pages[1].empty());
}

TEST(MapTables, AMalformedFileThrowsWithTheParsersText) {
    try {
        Read_Table_File(SDO_Server_Table, Fixtures / "sdo_server_malformed.xml");
        // Reached only when nothing was thrown. Without it the test would pass silently, since the
        // checks are all in the handler.
        FAIL() << "no error";
    } catch (const Error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("sdo_server_malformed.xml"), std::string::npos) << text;
        // This is pugixml's own description of the parse error, so the message must carry both the
        // file's name and the parser's reason.
        EXPECT_NE(text.find("Start-end tags mismatch"), std::string::npos) << text;
    }
}

// A table file whose two lists hold `rows` rows each, of `row` text.
std::string Table_Text(const TableDesc& table, size_t rows, const std::string& row) {
    // The row text is inserted as it is, without escaping, so callers must pass well-formed XML.
    std::string text = std::string("<") + table.Root + ">";
    for (const PageDesc& page : table.Pages) {
        text += std::string("<") + page.List_Element + ">";
        for (size_t n = 0; n < rows; ++n)
            text += row;
        text += std::string("</") + page.List_Element + ">";
    }
    return text + "</" + table.Root + ">";
}

TEST(MapTables, ReadersKeepOneRowMoreThanAPageHolds) {
    test::TempDir dir;
    for (const TableDesc* table : {&SDO_Server_Table, &SDO_Client_Table, &PDO_Table}) {
        SCOPED_TRACE(table->File_Name);
        const auto path = dir / table->File_Name;
        const auto capacity = static_cast<size_t>(table->Data_Rows);
        // Tries a full list, one row too many and far too many. For the PDO table that is 30, 31
        // and 3000 rows, which come back as 30, 31 and 31. The extra row is what distinguishes an
        // overlong list from a full one. The rows have a blank first column, so the limit counts
        // rows whether they are used or not.
        for (const size_t rows : {capacity, capacity + 1, 100 * capacity}) {
            test::Write_Text(path, Table_Text(*table, rows, "<row Mnemonic=\"m\"/>"));
            const TableFile file = Read_Table_File(*table, path);
            EXPECT_EQ(file.Pages[0].size(), std::min(rows, capacity + 1));
            EXPECT_EQ(file.Pages[1].size(), std::min(rows, capacity + 1));
        }
    }
}

#ifndef _WIN32
// The child of Load_Longest_File_With, in a fresh copy of this program: the
// heap of a forked test process keeps the free space that earlier tests
// left, which the load would use beyond its limit. Exits 0 when the rows came
// back, 1 for a lumarsel::Error naming the file and memory, 2 for any other
// outcome.
TEST(MapTables, DISABLED_LoadInAChildWithLimitedMemory) {
    const char* path = std::getenv("LUMARSEL_LOAD_FILE");
    const char* headroom = std::getenv("LUMARSEL_LOAD_HEADROOM");
    // _exit ends the whole program at once, without gtest's summary. Running the disabled tests by
    // hand without these two variables therefore stops here with status 2.
    if (path == nullptr || headroom == nullptr) _exit(2);
    // The first number in statm is the size of the process's address space in pages, the same
    // quantity that RLIMIT_AS limits. Memory already mapped is thus allowed for, and the headroom
    // is what the load can add.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + std::stoull(headroom);
    const rlimit memory = {limit, limit};
    setrlimit(RLIMIT_AS, &memory);
    try {
        const TableFile file = Read_Table_File(SDO_Server_Table, path);
        // 501 is the SDO server's 500 rows plus the one extra row that the reader keeps.
        _exit(file.Pages[0].size() == 501 ? 0 : 2);
    } catch (const Error& error) {
        const std::string text = error.what();
        // The whole text is compared, so the parent has to give its file exactly this name.
        _exit(text == "SDO_Server_CANopen.xml cannot be read: not enough memory" ? 1 : 2);
    } catch (...) {
        _exit(2);
    }
}

// Loads the longest table file the readers take, made of the smallest rows
// (the most memory per byte), in a child process whose memory is limited to
// `headroom` bytes above what it uses; returns the child's exit status.
int Load_Longest_File_With(const std::filesystem::path& path, size_t headroom) {
    // The variables are set after the fork, so they reach the new program through its environment
    // and leave the parent's own untouched.
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("LUMARSEL_LOAD_FILE", path.c_str(), 1);
        setenv("LUMARSEL_LOAD_HEADROOM", std::to_string(headroom).c_str(), 1);
        // The child's own test report stays out of this one.
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(3);
        // /proc/self/exe is the running test program itself. The filter picks the one disabled
        // test, which gtest would skip without the first option. A successful execl does not
        // return, so status 3 means that the child could not be set up.
        execl("/proc/self/exe", "unit_tests", "--gtest_also_run_disabled_tests",
              "--gtest_filter=MapTables.DISABLED_LoadInAChildWithLimitedMemory", nullptr);
        _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status and gives -1, which matches neither of the
    // expected results.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MapTables, TheLongestFileLoadsInBoundedMemoryOrFailsClearly) {
    // AddressSanitizer reserves a huge range of addresses for its own bookkeeping, so a limit on
    // address space says nothing useful there.
    SKIP_UNDER_ADDRESS_SANITIZER();
    test::TempDir dir;
    const auto path = dir / "SDO_Server_CANopen.xml";
    // Leaves 100 bytes for the root and list tags, then shares the rest between two lists of
    // 4-byte "<r/>" rows. The size check below confirms that the tags fit. The rows are not named
    // "row", so the 501 expected rows also need a reader that accepts other element names.
    const size_t rows = (Max_Xml_File_Size - 100) / 2 / 4;
    test::Write_Text(path, Table_Text(SDO_Server_Table, rows, "<r/>"));
    ASSERT_LE(std::filesystem::file_size(path), Max_Xml_File_Size);
    constexpr size_t MB = 1024 * 1024;
    EXPECT_EQ(Load_Longest_File_With(path, 128 * MB), 0) << "20 times the file's size suffices";
    // Too little memory must end in a lumarsel::Error with its message, not in a crash or a stray
    // std::bad_alloc; the child reports those differently.
    EXPECT_EQ(Load_Longest_File_With(path, 16 * MB), 1);
}
#endif

TEST(MapTables, WritesTheTableFilePattern) {
    test::TempDir dir;
    const auto path = dir / "SDO_Client_CANopen.xml";
    TablePages pages;
    // Page 1 stays empty on purpose, to show that its list element is still written.
    pages[1] = {{"1", "0x1000", "0", "1", "0", "", "5", "", "", "", "m"},
                {"2", "0x1001", "0", "1", "0", "N", "6", "", "", "", ""}};
    Write_Table_File(SDO_Client_Table, path, pages);

    const std::string text = Read_Text(path);
    // Has to be checked on the raw text, because pugixml drops a declaration when parsing with
    // these options.
    EXPECT_EQ(text.rfind("<SDO_Client_CANopen>", 0), 0u) << "no XML declaration";
    pugi::xml_document doc;
    // pugixml skips comments by default, and the version comment behind the root element would
    // then be missing from the tree.
    ASSERT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_comments));
    const pugi::xml_node root = doc.first_child();
    EXPECT_STREQ(root.name(), "SDO_Client_CANopen");
    EXPECT_TRUE(root.attributes().begin() == root.attributes().end());
    EXPECT_EQ(root.next_sibling().type(), pugi::node_comment);
    EXPECT_STREQ(root.next_sibling().value(), "SW_VERSION = 1.000");
    EXPECT_FALSE(root.next_sibling().next_sibling());

    Texts lists;
    for (pugi::xml_node list : root.children())
        lists.push_back(list.name());
    EXPECT_EQ(lists, (Texts{"SDO_Read", "SDO_Write"}));
    EXPECT_FALSE(root.child("SDO_Read").first_child());

    std::vector<Texts> rows;
    for (pugi::xml_node row : root.child("SDO_Write").children()) {
        EXPECT_STREQ(row.name(), "row");
        Texts attributes;
        for (pugi::xml_attribute a : row.attributes())
            attributes.push_back(a.name() + std::string("=") + a.value());
        rows.push_back(attributes);
    }
    ASSERT_EQ(rows.size(), 2u);
    // Blank cells are written as empty attributes rather than left out, so each row carries the
    // full set in column order.
    EXPECT_EQ(rows[0], (Texts{"Device_ID=1", "Index=0x1000", "SubIndex=0", "NByte=1", "Poll_Time=0",
                              "On_Change=", "Address_B1=5",
                              "Address_B2=", "Address_B3=", "Address_B4=", "Mnemonic=m"}));
    // Index 5 is the sixth attribute, right after Poll_Time.
    EXPECT_EQ(rows[1][5], "On_Change=N");
}

TEST(MapTables, TextsRoundTripExactly) {
    test::TempDir dir;
    const auto path = dir / "PDO_CANopen.xml";
    // Twelve cells, one for each data column of the receive page. XML turns plain tabs and line
    // breaks inside attribute values into blanks, so "a\tb" and "a\nb\r\nc" are the cells most
    // easily damaged. "&amp;" would come back as "&" if the writer did not escape the ampersand.
    const Texts tricky = {"  0x181  ",  "<&>\"'", "Büro – 温度 😀", "a\tb",  "a\nb\r\nc",
                          " trailing ", "",       "]]>",           "&amp;", "\"quoted\"",
                          "x",          "y"};
    TablePages pages;
    pages[0] = {tricky};
    pages[1] = {
        Texts(13, "7"),
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "Y", "  Mnemonic with spaces\t"}};
    Write_Table_File(PDO_Table, path, pages);
    const TableFile back = Read_Table_File(PDO_Table, path);
    EXPECT_EQ(back.Pages[0], pages[0]);
    EXPECT_EQ(back.Pages[1], pages[1]);
    // A second save of what was read changes nothing.
    Write_Table_File(PDO_Table, dir / "again.xml", back.Pages);
    EXPECT_EQ(Read_Text(dir / "again.xml"), Read_Text(path));
}

TEST(MapTables, WriteFailureThrows) {
    test::TempDir dir;
    // The writer does not create missing folders; a target it cannot open must be reported, or the
    // user's table would be lost unnoticed.
    EXPECT_THROW(Write_Table_File(PDO_Table, dir / "missing" / "PDO_CANopen.xml", {}), Error);
}

// Validation: each case fills every used row with a valid row of its page,
// then changes some cells of one row.
struct Rule_Case {
    // Must be the address of one of the global descriptions, because Valid_Rows recognises a table
    // by its address.
    const TableDesc* table;
    // Counts from 0, unlike row and the column numbers in cells.
    int page;
    int row;                                        // 1-based; the rows above it stay valid
    std::vector<std::pair<int, std::string>> cells; // data column (1..) -> text
    // Empty when the changed row must still pass; otherwise the complete message.
    std::optional<std::string> error;
};

TableRows Valid_Rows(const TableDesc& table, int page, int count) {
    static const Texts sdo_server = {"0x2000", "0", "4", "0", "1", "2", "3", "m"};
    static const Texts client_read = {"1", "0x1000", "0", "4", "100", "0", "1", "2", "3", "m"};
    static const Texts client_write = {"1", "0x1000", "0", "4", "0", "", "0", "1", "2", "3", "m"};
    static const Texts receive = {"0x181", "8", "0", "1", "2", "3", "4", "5", "6", "7", "0", "m"};
    static const Texts transmit = {"0x201", "8", "0", "1",   "2", "3", "4",
                                   "5",     "6", "7", "100", "Y", "m"};
    // The SDO server row is the fallback for a table that matches neither comparison below, so a
    // fourth table would need its own row here.
    const Texts* row = &sdo_server;
    if (&table == &SDO_Client_Table) row = page == 0 ? &client_read : &client_write;
    if (&table == &PDO_Table) row = page == 0 ? &receive : &transmit;
    TableRows rows(static_cast<size_t>(count), *row);
    // SDO server rows are objects of the device: each row its own.
    for (size_t r = page == 0 ? 1 : 0; row == &sdo_server && r < rows.size(); ++r)
        rows[r][0] = std::to_string(0x2000 + 0x100 * page + static_cast<int>(r));
    return rows;
}

std::optional<std::string> Check(const Rule_Case& c) {
    // Three rows per page, so a case may name rows 1 to 3. The other rows remain valid, which
    // means that a reported error can come only from the changed one.
    TablePages pages = {Valid_Rows(*c.table, 0, 3), Valid_Rows(*c.table, 1, 3)};
    auto& row = pages[static_cast<size_t>(c.page)][static_cast<size_t>(c.row - 1)];
    for (const auto& [col, text] : c.cells)
        row[static_cast<size_t>(col - 1)] = text;
    return Controllo_dati(*c.table, pages, Built_In_Catalogue());
}

void Check_All(const std::vector<Rule_Case>& cases) {
    for (const Rule_Case& c : cases) {
        std::string trace =
            std::string(c.table->Form_Class) + " page " + std::to_string(c.page + 1);
        for (const auto& [col, text] : c.cells)
            trace += " [" + std::to_string(col) + "]='" + text + "'";
        SCOPED_TRACE(trace);
        // A failed expectation does not stop the loop, so one run shows all failing cases, each
        // with its trace of table, page and changed cells.
        EXPECT_EQ(Check(c), c.error);
    }
}

const TableDesc* const Server = &SDO_Server_Table;
const TableDesc* const Client = &SDO_Client_Table;
const TableDesc* const Pdo = &PDO_Table;

TEST(MapTables, ValidRowsPass) {
    for (const TableDesc* t : {Server, Client, Pdo}) {
        EXPECT_EQ(
            Controllo_dati(*t, {Valid_Rows(*t, 0, 2), Valid_Rows(*t, 1, 2)}, Built_In_Catalogue()),
            std::nullopt);
        // Pages without rows are valid too.
        EXPECT_EQ(Controllo_dati(*t, {}, Built_In_Catalogue()), std::nullopt);
    }
}

TEST(MapTables, SdoServerRules) {
    const std::string read = "Error row 1!! [SDO in Read] ";
    // The first cases fix the accepted number forms: decimal, 0x or $ for hexadecimal, and leading
    // blanks. A trailing blank as in "8192 " or a suffix as in "2000h" fails with the range
    // message. N Byte decides how many address bytes are checked: with 2, "abc" in column 6
    // (Byte3) passes but in column 5 (Byte2) fails. 0x5A0 is 1440, one above the limit.
    Check_All({
        {Server, 0, 1, {{1, "0x2000"}}, {}},
        {Server, 0, 1, {{1, "$2000"}}, {}},
        {Server, 0, 1, {{1, "8192"}}, {}},
        {Server, 0, 1, {{1, "   8192"}}, {}},
        {Server, 0, 1, {{1, "0x5FFF"}}, {}},
        {Server, 0, 1, {{1, "0x1FFF"}}, read + "Index must be between 0x2000 and 0x5FFF"},
        {Server, 0, 1, {{1, "0x6000"}}, read + "Index must be between 0x2000 and 0x5FFF"},
        {Server, 0, 1, {{1, "8192 "}}, read + "Index must be between 0x2000 and 0x5FFF"},
        {Server, 0, 1, {{1, "2000h"}}, read + "Index must be between 0x2000 and 0x5FFF"},
        {Server, 0, 1, {{2, "255"}}, {}},
        {Server, 0, 1, {{2, "256"}}, read + "SubIndex must be between 0x00 and 0xFF"},
        {Server, 0, 1, {{2, ""}}, read + "SubIndex must be between 0x00 and 0xFF"},
        {Server, 0, 1, {{3, "3"}}, read + "N Byte must be 1 or 2 or 4"},
        {Server, 0, 1, {{3, "0"}}, read + "N Byte must be 1 or 2 or 4"},
        {Server, 0, 1, {{3, "1"}, {5, "abc"}, {6, "abc"}, {7, "abc"}}, {}},
        {Server, 0, 1, {{3, "2"}, {6, "abc"}, {7, "abc"}}, {}},
        {Server, 0, 1, {{3, "2"}, {5, "abc"}}, read + "Address Byte2 must be between 0 and 1439"},
        {Server, 0, 1, {{4, "1439"}}, {}},
        {Server, 0, 1, {{4, "1440"}}, read + "Address Byte1 must be between 0 and 1439"},
        {Server, 0, 1, {{4, "-1"}}, read + "Address Byte1 must be between 0 and 1439"},
        {Server, 0, 1, {{6, "1440"}}, read + "Address Byte3 must be between 0 and 1439"},
        {Server, 0, 1, {{7, "0x5A0"}}, read + "Address Byte4 must be between 0 and 1439"},
        // The first failing rule of a row is reported.
        {Server, 0, 1, {{1, "1"}, {2, "999"}}, read + "Index must be between 0x2000 and 0x5FFF"},
        {Server, 0, 1, {{2, "999"}, {4, "9999"}}, read + "SubIndex must be between 0x00 and 0xFF"},
        {Server,
         1,
         2,
         {{4, "1440"}},
         "Error row 2!! [SDO in Write] Address Byte1 must be between 0 and 1439"},
        {Server,
         1,
         3,
         {{1, "0"}},
         "Error row 3!! [SDO in Write] Index must be between 0x2000 and 0x5FFF"},
        {Server,
         1,
         1,
         {{2, "-1"}},
         "Error row 1!! [SDO in Write] SubIndex must be between 0x00 and 0xFF"},
        {Server, 1, 1, {{3, "8"}}, "Error row 1!! [SDO in Write] N Byte must be 1 or 2 or 4"},
        {Server,
         1,
         1,
         {{5, "x"}},
         "Error row 1!! [SDO in Write] Address Byte2 must be between 0 and 1439"},
        {Server,
         1,
         1,
         {{6, "x"}},
         "Error row 1!! [SDO in Write] Address Byte3 must be between 0 and 1439"},
        {Server,
         1,
         1,
         {{7, "x"}},
         "Error row 1!! [SDO in Write] Address Byte4 must be between 0 and 1439"},
    });
}

TEST(MapTables, PageOneIsCheckedFirst) {
    TablePages pages = {Valid_Rows(SDO_Server_Table, 0, 3), Valid_Rows(SDO_Server_Table, 1, 1)};
    // Both pages get an error, and the one on page 2 is in an earlier row. Row 3 of page 1 must
    // still be reported, so the order goes by page first and by row second.
    pages[1][0][0] = "0";
    pages[0][2][1] = "300";
    EXPECT_EQ(Controllo_dati(SDO_Server_Table, pages, Built_In_Catalogue()),
              "Error row 3!! [SDO in Read] SubIndex must be between 0x00 and 0xFF");
}

TEST(MapTables, SdoClientRules) {
    const std::string read = "Error row 1!! [SDO Read] ";
    const std::string write = "Error row 1!! [SDO Write] ";
    // The pages differ in two ways. Poll Time may be 0 on the write page but starts at 1 on the
    // read page, and On Change moves Address Byte1 from column 6 to column 7. Column 9 is
    // therefore Byte4 when reading and Byte3 when writing.
    Check_All({
        {Client, 0, 1, {{1, "127"}}, {}},
        {Client, 0, 1, {{1, "0"}}, read + "Device ID must be between 1 and 127"},
        {Client, 1, 1, {{1, "128"}}, write + "Device ID must be between 1 and 127"},
        {Client, 0, 1, {{2, "0xFFFF"}}, {}},
        {Client, 0, 1, {{2, "0x0FFF"}}, read + "Index must be between 0x1000 and 0xFFFF"},
        {Client, 1, 1, {{2, "0x0FFF"}}, write + "Index must be between 0x1000 and 0xFFFF"},
        {Client, 1, 1, {{2, ""}}, write + "Index must be between 0x1000 and 0xFFFF"},
        {Client, 0, 1, {{3, "0x100"}}, read + "SubIndex must be between 0x00 and 0xFF"},
        {Client, 1, 1, {{4, "3"}}, write + "N Byte must be 1 or 2 or 4"},
        {Client, 0, 1, {{5, "0"}}, read + "Poll Time must be between 1 and 100000000"},
        {Client, 0, 1, {{5, "100000000"}}, {}},
        {Client, 1, 1, {{5, "0"}}, {}},
        {Client, 1, 1, {{5, "100000001"}}, write + "Poll Time must be between 0 and 100000000"},
        {Client, 1, 1, {{6, "not a box"}}, {}},
        {Client, 0, 1, {{6, "1440"}}, read + "Address Byte1 must be between 0 and 1439"},
        {Client, 0, 1, {{9, ""}}, read + "Address Byte4 must be between 0 and 1439"},
        {Client, 0, 1, {{4, "2"}, {8, ""}, {9, ""}}, {}},
        {Client, 1, 1, {{7, "x"}}, write + "Address Byte1 must be between 0 and 1439"},
        {Client, 1, 1, {{9, "x"}}, write + "Address Byte3 must be between 0 and 1439"},
        {Client, 1, 1, {{4, "1"}, {8, "x"}, {9, "x"}, {10, "x"}}, {}},
    });
}

TEST(MapTables, PdoRules) {
    const std::string receive = "Error row 1!! [Receive PDO] ";
    const std::string transmit = "Error row 1!! [Transmit PDO] ";
    // Address Byte1 is column 3, so with Dimension 3 the checks end at column 5: "abc" fails there
    // and passes in column 6. Column 11 has a different limit on each page, 65535 for TimeOut and
    // 100000000 for Send Time.
    Check_All({
        {Pdo, 0, 1, {{1, "0x7FF"}}, {}},
        {Pdo, 0, 1, {{1, "2047"}}, {}},
        {Pdo, 0, 1, {{1, "$7FF"}}, {}},
        {Pdo, 1, 1, {{1, "0"}}, {}},
        {Pdo, 0, 1, {{1, "0x800"}}, receive + "COB-ID must be between 0x000 and 0x7FF"},
        {Pdo, 1, 1, {{1, "0x800"}}, transmit + "COB-ID must be between 0x000 and 0x7FF"},
        {Pdo, 0, 1, {{1, "0xFFFFFFFF"}}, receive + "COB-ID must be between 0x000 and 0x7FF"},
        {Pdo, 0, 1, {{2, "0"}}, receive + "Dimension must be between 1 and 8"},
        {Pdo, 1, 1, {{2, "9"}}, transmit + "Dimension must be between 1 and 8"},
        {Pdo, 0, 1, {{2, "3"}, {6, "abc"}, {10, "abc"}}, {}},
        {Pdo, 0, 1, {{2, "3"}, {5, "abc"}}, receive + "Address Byte3 must be between 0 and 1439"},
        {Pdo, 0, 1, {{3, "1440"}}, receive + "Address Byte1 must be between 0 and 1439"},
        {Pdo, 1, 1, {{10, "1440"}}, transmit + "Address Byte8 must be between 0 and 1439"},
        {Pdo, 0, 1, {{11, "65536"}}, receive + "TimeOut must be between 0 and 65535"},
        {Pdo, 0, 1, {{11, "65535"}}, {}},
        {Pdo, 1, 1, {{11, "100000000"}}, {}},
        {Pdo, 1, 1, {{11, "100000001"}}, transmit + "Send Time must be between 0 and 100000000"},
        {Pdo, 1, 1, {{12, ""}}, {}},
    });
}

TEST(MapTables, ThirtyFullPdoRowsPass) {
    // 30 is the PDO table's full capacity. The rows of a page are identical here, so repeating a
    // COB-ID is not an error.
    EXPECT_EQ(Controllo_dati(PDO_Table,
                             {Valid_Rows(PDO_Table, 0, 30), Valid_Rows(PDO_Table, 1, 30)},
                             Built_In_Catalogue()),
              std::nullopt);
}

} // namespace
