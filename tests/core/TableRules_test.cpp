// The rules about the SDO server table as a whole: which rows give objects
// that the device's dictionary, and its EDS file, can hold.
#include "canopen_maps/TableRules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

using Cells = std::vector<std::string>;

// A row of the server table with the three cells the rules look at; the remaining ones are filled
// with values that pass the cell checks.
Cells Row(const std::string& index, const std::string& sub, const std::string& size) {
    return {index, sub, size, "0", "1", "2", "3", ""};
}

// The parts of a finding that the tests compare, with the rows as plain pairs so that a case can
// be written as nested braces.
struct Expected_Finding {
    Table_Rule Rule;
    int Index;
    int Sub_Index;
    std::vector<std::pair<size_t, size_t>> Rows; // page, row
};

std::vector<Expected_Finding> Seen(const std::vector<Table_Finding>& findings) {
    std::vector<Expected_Finding> seen;
    for (const Table_Finding& f : findings) {
        // The finding goes in without rows, and the loop below fills them in through the last
        // element.
        seen.push_back({f.Rule, f.Index, f.Sub_Index, {}});
        for (const Page_Row& row : f.Rows)
            seen.back().Rows.emplace_back(row.Page, row.Row);
    }
    return seen;
}

// EXPECT_EQ on two vectors needs this to compare their elements.
bool operator==(const Expected_Finding& a, const Expected_Finding& b) {
    return a.Rule == b.Rule && a.Index == b.Index && a.Sub_Index == b.Sub_Index && a.Rows == b.Rows;
}

// GoogleTest finds this by its name and argument type and uses it when a comparison fails. The
// index is printed in hexadecimal, and the stream is set back to decimal because std::hex would
// otherwise stay in force for the sub-index and the rows.
void PrintTo(const Expected_Finding& f, std::ostream* out) {
    *out << "rule " << static_cast<int>(f.Rule) << " 0x" << std::hex << f.Index << std::dec
         << " sub " << f.Sub_Index << " rows";
    for (const auto& [page, row] : f.Rows)
        *out << " " << page << ":" << row;
}

// Findings come in the order they arose, each naming every row that breaks
// its rule, in reading order.
TEST(TableRules, Findings_Name_Every_Row_That_Breaks_A_Rule) {
    // Cells are compared as numbers, not as text: 8192 is 0x2000, and $1 and 0x01 are both 1. Thus
    // rows 0, 2 and 3 of the second case name one object. Once on each page is no repetition, as
    // the first case shows.
    const struct {
        const char* Name;
        TablePages Rows;
        // The order counts too: in the third case the differing sizes come before the repetition.
        // In the fourth, the rows named are those at sub-index 0 and the first one beside them
        // (sub-index 3), not the row at sub-index 4.
        std::vector<Expected_Finding> Expected;
    } cases[] = {
        {"each object once, one read and written with one size",
         {TableRows{Row("0x2000", "1", "2"), Row("0x2000", "2", "4"), Row("0x2001", "0", "1")},
          TableRows{Row("8192", "$1", "2"), Row("0x2001", "0", "1")}},
         {}},
        {"one object thrice on a page",
         {TableRows{Row("0x2000", "1", "1"), Row("0x2000", "2", "1"), Row("8192", "1", "1"),
                    Row("0x2000", "0x01", "1")},
          {}},
         {{Table_Rule::Object_Repeated, 0x2000, 1, {{0, 0}, {0, 2}, {0, 3}}}}},
        {"two sizes, then the write page twice",
         {TableRows{Row("0x2000", "1", "2")},
          TableRows{Row("0x2000", "1", "1"), Row("0x2000", "1", "2")}},
         {{Table_Rule::Sizes_Differ, 0x2000, 1, {{0, 0}, {1, 0}, {1, 1}}},
          {Table_Rule::Object_Repeated, 0x2000, 1, {{1, 0}, {1, 1}}}}},
        {"sub-index 0 beside others, read and written",
         {TableRows{Row("0x3000", "3", "1"), Row("0x3000", "0", "1"), Row("0x3000", "4", "1")},
          TableRows{Row("0x3000", "0", "1")}},
         {{Table_Rule::Sub_Zero_And_Others, 0x3000, 0, {{0, 0}, {0, 1}, {1, 0}}}}},
        {"sub-index 255 on both pages",
         {TableRows{Row("0x2000", "255", "4")}, TableRows{Row("0x2000", "0xFF", "4")}},
         {{Table_Rule::Reserved_Sub_Index, 0x2000, 255, {{0, 0}, {1, 0}}}}},
        {"rows whose numbers are no numbers are left out",
         {TableRows{Row("0x2000", "1", "x"), Row("0x2000", "1", "1"), Row("", "1", "1")}, {}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // In the last case the size x and the empty index take their rows out, so the one left at
        // 0x2000 sub-index 1 repeats nothing.
        EXPECT_EQ(Seen(Table_Findings(SDO_Server_Table, c.Rows)), c.Expected);
    }
}

TEST(TableRules, An_Object_Twice_Is_Refused_What_No_EDS_Describes_Is_Not) {
    const MessageCatalogue& english = Built_In_Catalogue();
    // Goes through the whole table of rules, so a rule added there is expected to be Not_Described
    // unless it is named in the condition below.
    for (const Table_Rule_Desc& rule : Table_Rules) {
        const bool refused =
            rule.Rule == Table_Rule::Object_Repeated || rule.Rule == Table_Rule::Sizes_Differ;
        EXPECT_EQ(rule.Effect, refused ? Rule_Effect::Refused : Rule_Effect::Not_Described);
    }
    // The editor's OK: the cell rules first, then the objects.
    TablePages twice = {TableRows{Row("0x2000", "1", "1"), Row("0x2000", "1", "1")}, {}};
    // The message counts rows from 1, while the findings count them from 0.
    EXPECT_EQ(Controllo_dati(SDO_Server_Table, twice, english),
              "SDO server index 0x2000 sub-index 1 is mapped more than once on one page: SDO "
              "server, SDO in Read, row 1; SDO server, SDO in Read, row 2");
    // 1440 is one beyond the highest address. The object is still there twice, yet the message is
    // now about the cell, which shows the order of the checks.
    twice[0][1][3] = "1440";
    EXPECT_EQ(Controllo_dati(SDO_Server_Table, twice, english),
              "Error row 2!! [SDO in Read] Address Byte1 must be between 0 and 1439");
    const TablePages reserved = {TableRows{Row("0x2000", "255", "1")}, {}};
    // The editor accepts the table, although the same rows still give a finding with a text of its
    // own.
    EXPECT_EQ(Controllo_dati(SDO_Server_Table, reserved, english), std::nullopt);
    ASSERT_EQ(Table_Findings(SDO_Server_Table, reserved).size(), 1u);
    EXPECT_EQ(Finding_Text(Table_Findings(SDO_Server_Table, reserved)[0], english),
              "SDO server index 0x2000 sub-index 255 is reserved by CiA 301, and no EDS file can "
              "describe it: SDO server, SDO in Read, row 1");
}

// The SDO client's rows are requests to other nodes: the same object may be
// asked for twice.
TEST(TableRules, Only_The_SDO_Server_Table_Holds_Objects_Of_The_Device) {
    // The same request stands twice on one page, which in the server table would be a repeated
    // object. Here there is neither a finding nor a refusal.
    const Cells request = {"5", "0x2000", "1", "1", "100", "0", "", "", "", ""};
    const TablePages pages = {TableRows{request, request}, {}};
    EXPECT_TRUE(Table_Findings(SDO_Client_Table, pages).empty());
    EXPECT_EQ(Controllo_dati(SDO_Client_Table, pages, Built_In_Catalogue()), std::nullopt);
}

} // namespace
} // namespace lumarsel
