// The mapping sheet: what it says of each map row, its conflicts, its
// Markdown and CSV, and lumarsel-cli doc.
#include "analysis/MappingSheet.h"
#include "support/Cli.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Read_Text;
using test::Run_Cli;

// Filled from the built-in texts alone, without a language file, so the expected headings and
// warnings below can be spelled out in English.
MessageCatalogue English() {
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    return catalogue;
}

// One row on every page, numbers typed in several forms, mnemonics with the
// characters both formats must guard; position 12 is written twice (by the
// SDO server write row and the SDO client read row).
void Write_Plant(const ConfigurationFiles& files) {
    // The first TableRows is the page SDO in Read, the second SDO in Write. The write row has size
    // 1, so only position 12 counts and the 99 in the next cell must not appear on the sheet. Its
    // index is typed with a dollar sign and comes out as 0x2001.
    Write_Table_File(SDO_Server_Table, files.SDO_Server_CANopen,
                     {TableRows{{"0x2000", "1", "2", "10", "11", "", "", "setpoint, \"max\""}},
                      TableRows{{"$2001", "0", "1", "12", "99", "", "", "two\nlines"}}});
    // Rows of the second page have one cell more: the Y after the time, which the sheet shows as
    // "On Change". Position 12 therefore stands one cell later there than in the read row.
    Write_Table_File(SDO_Client_Table, files.SDO_Client_CANopen,
                     {TableRows{{"5", "0x6000", "2", "1", "100", "12", "", "", "", ""}},
                      TableRows{{"5", "0x6200", "1", "1", "0", "Y", "12", "", "", "", ""}}});
    // A row has eight position cells whatever its dimension, followed by the time. The transmit
    // COB-ID is typed in decimal: 385 is 256 + 128 + 1, so the sheet must show 0x181. The transmit
    // row also has a cell, here N, between the time and the mnemonic.
    Write_Table_File(
        PDO_Table, files.PDO_CANopen,
        {TableRows{{"0x201", "2", "10", "11", "", "", "", "", "", "", "0", "in | raw"}},
         TableRows{{"385", "1", "12", "", "", "", "", "", "", "", "100", "N", "out"}}});
}

// Four rows use position 12, but only these two put data into the array. The SDO Write row and the
// transmit PDO take data out of it, so they are not named as writers.
const char* const Plant_Conflict = "Warning: position 12 is written more than once, by SDO "
                                   "server, SDO in Write, row 1; SDO client, SDO Read, row 1";

// Covers the whole path from saved table files through the sheet to its text, so a change in
// parsing, ordering or wording shows up here.
TEST(MappingSheet, Markdown_Tells_Each_Mapping_And_The_Conflicts) {
    Configuration conf;
    Write_Plant(conf.Files);
    const MessageCatalogue catalogue = English();
    // An SDO row stays one line with its positions joined, as in "10, 11", while a PDO row gives
    // one line for each byte. A pipe in a mnemonic is escaped and a line feed becomes a br tag,
    // since either would break the table row. Double quotes need no guard here.
    const std::string expected =
        "# Mapping sheet of Plant\n\n"
        "## SDO server\n\n"
        "| Page | Row | Index | SubIndex | Size | Array position | Direction | Mnemonic |\n"
        "|---|---|---|---|---|---|---|---|\n"
        "| SDO in Read | 1 | 0x2000 | 1 | 2 | 10, 11 | read by a client (from the array) | "
        "setpoint, \"max\" |\n"
        "| SDO in Write | 1 | 0x2001 | 0 | 1 | 12 | written by a client (into the array) | "
        "two<br>lines |\n\n"
        "## SDO client\n\n"
        "| Page | Row | ID Device | Index | SubIndex | Size | Array position | Direction | Timing "
        "| Mnemonic |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n"
        "| SDO Read | 1 | 5 | 0x6000 | 2 | 1 | 12 | read from the node (into the array) | Poll "
        "Time 100 ms |  |\n"
        "| SDO Write | 1 | 5 | 0x6200 | 1 | 1 | 12 | written to the node (from the array) | "
        "Poll Time 0 ms, On Change |  |\n\n"
        "## PDO\n\n"
        "| Page | PDO | COB-ID | Byte | Array position | Direction | Timing | Mnemonic |\n"
        "|---|---|---|---|---|---|---|---|\n"
        "| Receive PDO | 1 | 0x201 | 1 | 10 | received (into the array) | TimeOut 0 ms | in \\| "
        "raw |\n"
        "| Receive PDO | 1 | 0x201 | 2 | 11 | received (into the array) | TimeOut 0 ms | in \\| "
        "raw |\n"
        "| Transmit PDO | 1 | 0x181 | 1 | 12 | transmitted (from the array) | Send Time 100 ms "
        "| out |\n\n"
        "## Warnings\n\n"
        "- " +
        std::string(Plant_Conflict) + "\n";
    // The catalogue is needed twice: once to build the sheet and once to write its headings.
    EXPECT_EQ(Sheet_Markdown(Saved_Mapping_Sheet(conf.Files, "Plant", catalogue), catalogue),
              expected);
}

TEST(MappingSheet, Csv_Is_One_Flat_Table_Quoted_Where_It_Must_Be) {
    Configuration conf;
    Write_Plant(conf.Files);
    const MessageCatalogue catalogue = English();
    // The warning contains commas, so its CSV cell has to stand in quotes.
    const std::string conflict = std::string("\"") + Plant_Conflict + "\"";
    // All three tables share these 14 columns, and a cell that does not apply stays empty: a PDO
    // line has no Index, an SDO line no Byte. Quotes inside a cell are doubled and a line feed is
    // kept within the quoted cell, while the pipe passes unchanged. The conflict is repeated on
    // both rows that write position 12 and on no other line. The size 2 of the receive PDO is
    // repeated on each of its two byte lines.
    const std::string expected =
        "Table,Page,Row,ID Device,Index,SubIndex,COB-ID,Byte,Size,Array position,Direction,"
        "Timing,Mnemonic,Warnings\n"
        "SDO server,SDO in Read,1,,0x2000,1,,,2,\"10, 11\",read by a client (from the array),,"
        "\"setpoint, \"\"max\"\"\",\n"
        "SDO server,SDO in Write,1,,0x2001,0,,,1,12,written by a client (into the array),,"
        "\"two\nlines\"," +
        conflict +
        "\n"
        "SDO client,SDO Read,1,5,0x6000,2,,,1,12,read from the node (into the array),Poll Time "
        "100 ms,," +
        conflict +
        "\n"
        "SDO client,SDO Write,1,5,0x6200,1,,,1,12,written to the node (from the array),\"Poll "
        "Time 0 ms, On Change\",,\n"
        "PDO,Receive PDO,1,,,,0x201,1,2,10,received (into the array),TimeOut 0 ms,in | raw,\n"
        "PDO,Receive PDO,1,,,,0x201,2,2,11,received (into the array),TimeOut 0 ms,in | raw,\n"
        "PDO,Transmit PDO,1,,,,0x181,1,1,12,transmitted (from the array),Send Time 100 ms,out,\n";
    EXPECT_EQ(Sheet_CSV(Saved_Mapping_Sheet(conf.Files, "Plant", catalogue), catalogue), expected);
}

// Empty tables keep their sections, so a reader can tell "no rows" from a section that was left
// out. The CSV is then the heading line alone.
TEST(MappingSheet, An_Empty_Configuration_Says_So) {
    Configuration conf;
    const MessageCatalogue catalogue = English();
    // The pipe in the name checks that the title is escaped in the same way as the table cells.
    const Mapping_Sheet sheet = Saved_Mapping_Sheet(conf.Files, "Empty | new", catalogue);
    EXPECT_EQ(Sheet_Markdown(sheet, catalogue), "# Mapping sheet of Empty \\| new\n\n"
                                                "## SDO server\n\nNo rows.\n\n"
                                                "## SDO client\n\nNo rows.\n\n"
                                                "## PDO\n\nNo rows.\n\n"
                                                "## Warnings\n\nNo conflicts found.\n");
    EXPECT_EQ(Sheet_CSV(sheet, catalogue),
              "Table,Page,Row,ID Device,Index,SubIndex,COB-ID,Byte,Size,Array position,"
              "Direction,Timing,Mnemonic,Warnings\n");
}

// Only the bytes the device tables carry are listed; a byte beyond the array
// leaves its row on the sheet, with the warning that names it.
TEST(MappingSheet, Lines_Follow_The_Carried_Bytes) {
    // The maps are filled in memory, so no file is involved. The first subscript picks the table
    // (0 SDO server, 2 PDO), the second its page.
    Configuration_Maps maps;
    // Position 1440 is the first one past the array, whose last is 1439. The 5 after it lies
    // beyond the size of 1 and is ignored.
    maps.Tables[0][1] = {{"0x2000", "0", "1", "1440", "5", "", "", ""}};
    // Dimension 3 carries 20, 21 and 22 only. The "x" in the fourth cell is not a number, yet it
    // must cause neither a line nor a warning.
    maps.Tables[2][0] = {{"0x281", "3", "20", "21", "22", "x", "", "", "", "", "0", ""},
                         {"0x282", "1", "1440", "", "", "", "", "", "", "", "0", ""}};
    const Mapping_Sheet sheet = Make_Mapping_Sheet("Plant", maps, English());
    std::vector<std::string> lines;
    // A line has either a COB-ID or an Index, so joining the two gives whichever identifies the
    // row. A row without a usable byte shows as "byte  at :" with both values empty.
    for (const Sheet_Line& line : sheet.Lines)
        lines.push_back(line[Sheet_Column::COB_ID] + line[Sheet_Column::Index] + " byte " +
                        line[Sheet_Column::Byte] + " at " + line[Sheet_Column::Positions] + ": " +
                        line[Sheet_Column::Warnings]);
    const std::string outside_sdo = "Warning: position 1440 of SDO server, SDO in Write, row 1 "
                                    "lies outside the data array (0 to 1439)";
    const std::string outside_pdo = "Warning: position 1440 of PDO, Receive PDO, row 2 lies "
                                    "outside the data array (0 to 1439)";
    EXPECT_EQ(lines,
              (std::vector<std::string>{"0x2000 byte  at : " + outside_sdo, "0x281 byte 1 at 20: ",
                                        "0x281 byte 2 at 21: ", "0x281 byte 3 at 22: ",
                                        "0x282 byte  at : " + outside_pdo}));
}

TEST(MappingSheet, A_Csv_Name_Asks_For_Csv) {
    // Only the last extension decides, in upper or lower case: "sheet.csv.md" is Markdown, and a
    // bare "csv" has no extension at all.
    for (const auto& [name, csv] :
         std::vector<std::pair<const char*, bool>>{{"sheet.csv", true},
                                                   {"SHEET.CSV", true},
                                                   {"sheet.md", false},
                                                   {"sheet", false},
                                                   {"csv", false},
                                                   {"sheet.csv.md", false}})
        EXPECT_EQ(Wants_CSV(name), csv) << name;
}

// --- lumarsel-cli doc ---------------------------------------------------------

std::string Folder_Name(const Configuration& conf) {
    // The sheet printed for a folder is titled with the folder's own name, and a temporary folder
    // has no name known beforehand.
    return conf.Dir.path().filename().string();
}

TEST(CliDoc, Prints_Or_Writes_The_Sheet_Of_The_Folder) {
    Configuration conf;
    Write_Plant(conf.Files);
    const MessageCatalogue catalogue = English();
    const Mapping_Sheet sheet = Saved_Mapping_Sheet(conf.Files, Folder_Name(conf), catalogue);

    // The path ends in a slash, for which a plain filename() would be empty; the title must still
    // be the folder's name.
    test::Result result = Run_Cli({"doc", conf.Path() + "/"});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    EXPECT_EQ(result.Out, Sheet_Markdown(sheet, catalogue));

    // With --output the sheet goes to the file and nothing may be left on standard output.
    const fs::path csv = conf.Dir / "sheet.csv";
    result = Run_Cli({"doc", "--csv", "--output", csv.string(), conf.Path()});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(Read_Text(csv), Sheet_CSV(sheet, catalogue));

    // In a workspace the configuration is named and the texts follow its
    // saved language.
    test::TempDir workspace;
    const ProgramState state = test::German_Workspace(workspace.path());
    fs::create_directories(state.Projects_Dir / "Hall_2");
    Write_Plant(Configuration_Files_In(state.Projects_Dir / "Hall_2"));
    // Hall_2 is given by name, not by path, and is found in the projects folder of the workspace.
    result = Run_Cli({"--workspace", workspace.path().string(), "doc", "Hall_2"});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    // The title line is enough to prove which language was used.
    EXPECT_EQ(result.Out.substr(0, result.Out.find('\n')), "# Zuordnungsblatt von Hall_2");
}

// A mnemonic a spreadsheet would run as a formula is written marked as text
// (the warnings column follows it).
TEST(CliDoc, Csv_Marks_Formula_Starts_As_Text) {
    // Each pair is the mnemonic as typed and the cell as written. An apostrophe goes in front
    // first and the CSV quoting follows, so in the first pair the mark stands inside the quotes. A
    // mnemonic that already starts with an apostrophe gets a second one, which keeps it distinct
    // from a marked cell.
    const std::pair<std::string, std::string> mnemonics[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "\"'\tx\""},
        {"'x", "''x"},
    };
    TableRows rows;
    // The growing row count gives each row its own SubIndex and position, from 0 to 5.
    for (const auto& [mnemonic, written] : mnemonics)
        rows.push_back({"0x2000", std::to_string(rows.size()), "1", std::to_string(rows.size()), "",
                        "", "", mnemonic});
    Configuration conf;
    Write_Table_File(SDO_Server_Table, conf.Files.SDO_Server_CANopen, {rows, {}});
    const test::Result result = Run_Cli({"doc", "--csv", conf.Path()});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    // The commas on both sides pin the whole cell. Without the first one, a cell marked twice
    // would still match.
    for (const auto& [mnemonic, written] : mnemonics)
        EXPECT_NE(result.Out.find("," + written + ","), std::string::npos) << written;
}

TEST(CliDoc, A_Configuration_The_Compiler_Refuses_Fails_As_Compile_Does) {
    Configuration conf;
    Write_Plant(conf.Files);
    // Replaces only the PDO file, whose dimension is not a number. The two SDO tables stay valid,
    // so the refusal comes from this row.
    test::Write_Text(conf.Files.PDO_CANopen,
                     "<PDO_CANopen><Receive_PDO><row COB-ID=\"0x201\" Dimension=\"one\"/>"
                     "</Receive_PDO></PDO_CANopen>");
    const test::Result doc = Run_Cli({"doc", conf.Path()});
    const test::Result compile = Run_Cli({"compile", conf.Path()});
    EXPECT_EQ(doc.Exit_Code, 1);
    EXPECT_EQ(doc.Out, "");
    EXPECT_FALSE(doc.Err.empty());
    // Both commands must give the same message, and the empty output above shows that no partial
    // sheet was printed.
    EXPECT_EQ(doc.Err, compile.Err);

    // Exit code 1 means the configuration could not be used, 2 that the command line was wrong. In
    // the last case --output takes the path as its value, which leaves no configuration to
    // document.
    EXPECT_EQ(Run_Cli({"doc", (conf.Dir / "none").string()}).Exit_Code, 1);
    EXPECT_EQ(Run_Cli({"doc"}).Exit_Code, 2);
    EXPECT_EQ(Run_Cli({"doc", "--svg", "x.svg", conf.Path()}).Exit_Code, 2);
    EXPECT_EQ(Run_Cli({"doc", "--output", conf.Path()}).Exit_Code, 2);
}

} // namespace
} // namespace lumarsel
