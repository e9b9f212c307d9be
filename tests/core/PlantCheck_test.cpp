// Units that share one bus: derive moves the identifiers that follow the
// node ID, and the plant check finds what two units on one bus clash on.
#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "plant/Derive.h"
#include "plant/PlantCheck.h"
#include "plant/PlantFile.h"
#include "support/Cli.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Read_Text;
using test::Result;
using test::Run_Cli;
using test::TempDir;
using test::Write_Text;

// Builds one row in the table's cell order: 12 cells for a receive PDO, 13 for a transmit PDO,
// whose extra N comes before the closing text. The identifier is cell 0, which the tests read
// back, and the closing text repeats it as typed.
std::vector<std::string> Pdo_Row(const std::string& cob_id, size_t position, bool transmit) {
    std::vector<std::string> row = {cob_id, "1", std::to_string(position), "", "", "", "", "",
                                    "",     ""};
    row.push_back("100");
    if (transmit) row.push_back("N");
    row.push_back("row " + cob_id);
    return row;
}

// The first page holds receive PDOs or SDO reads, the second transmit PDOs or SDO writes,
// depending on the table.
TablePages Pages(TableRows first, TableRows second) {
    return {std::move(first), std::move(second)};
}

// The node is cell 0, the one derive may rewrite. The plant check turns it into the request
// identifier 0x600 plus the node, so node 9 gives 0x609.
std::vector<std::string> Client_Row(const std::string& node) {
    return {node, "0x2000", "1", "1", "100", "30", "", "", "", "to " + node};
}

// A template of node 5 whose rows follow its node ID in every form a number
// may be typed, and, unless `node_based_only`, some that do not: a transmit
// PDO of its own identifier and an SDO client row asking node 9.
struct Plant_Template {
    // Members are initialised in the order declared, and Path needs Dir as Files needs Path, so
    // this order must stay.
    TempDir Dir;
    fs::path Path = Dir / "template";
    ConfigurationFiles Files = Configuration_Files_In(Path);

    explicit Plant_Template(bool node_based_only = false) {
        fs::create_directories(Files.Bin_Dir);
        Par_Gen record = Editor_Defaults();
        record[ParGenKey::CANopen_IDDev] = "5";
        Write_ParGen(Files.ParGen, record);
        // Following node 5 means a predefined base plus 5: 0x205 is 0x200 + 5, 773 is 0x300 + 5,
        // $185 is 0x180 + 5 and 0x285 is 0x280 + 5. By the same bases 0x2A0 would belong to node
        // 32 and 0x1f0 to node 112, so neither follows.
        Write_Table_File(PDO_Table, Files.PDO_CANopen,
                         Pages({Pdo_Row("0x205", 10, false), Pdo_Row("0x2A0", 11, false),
                                Pdo_Row("773", 12, false)},
                               {Pdo_Row("$185", 20, true), Pdo_Row("0x285", 21, true),
                                Pdo_Row("0x1f0", 22, true)}));
        Write_Table_File(SDO_Client_Table, Files.SDO_Client_CANopen,
                         Pages({Client_Row("5"), Client_Row("9")}, {}));
        Write_Text(Files.SDO_Server_CANopen, "<SDO_Server_CANopen><SDO_Read/><SDO_Write/>"
                                             "</SDO_Server_CANopen>");
        if (!node_based_only) return;
        // Drops the last transmit row, 0x1f0, and below it the client row for node 9, as units
        // derived from one template would otherwise all send both. The receive row 0x2A0 can stay,
        // since two units may listen to one identifier.
        TablePages pdo = Read_Table_Rows(PDO_Table, Files.PDO_CANopen);
        pdo[1].pop_back();
        Write_Table_File(PDO_Table, Files.PDO_CANopen, pdo);
        Write_Table_File(SDO_Client_Table, Files.SDO_Client_CANopen, Pages({Client_Row("5")}, {}));
    }
};

TEST(Derive, Moves_What_Follows_The_Template_Node_Keeping_How_It_Was_Typed) {
    Plant_Template tpl;
    const fs::path unit = tpl.Dir / "unit";
    // The braces hold the new node ID, the address and an optional value left unset. A fourth
    // value, true further down, keeps the rows as they are.
    const Derive_Report report =
        Derive_Unit(tpl.Path, unit, {"6", "127.0.0.6", std::nullopt}, Built_In_Catalogue());
    EXPECT_EQ(report.Template_Node, 5);
    EXPECT_EQ(report.Unit_Node, 6);
    // The lines go by table, SDO client before PDO, then by page and row. Each moved number keeps
    // its notation: 773 becomes the decimal 774 and $185 keeps its dollar sign.
    const std::vector<std::string> expected = {
        "SDO_Client_CANopen.xml, SDO_Read row 1: Device_ID 5 moved to 6 with the node ID",
        "SDO_Client_CANopen.xml, SDO_Read row 2: Device_ID 9 stays: it does not follow node 5",
        "PDO_CANopen.xml, Receive_PDO row 1: COB-ID 0x205 moved to 0x206 with the node ID",
        "PDO_CANopen.xml, Receive_PDO row 2: COB-ID 0x2A0 stays: it does not follow node 5",
        "PDO_CANopen.xml, Receive_PDO row 3: COB-ID 773 moved to 774 with the node ID",
        "PDO_CANopen.xml, Transmit_PDO row 1: COB-ID $185 moved to $186 with the node ID",
        "PDO_CANopen.xml, Transmit_PDO row 2: COB-ID 0x285 moved to 0x286 with the node ID",
        "PDO_CANopen.xml, Transmit_PDO row 3: COB-ID 0x1f0 stays: it does not follow node 5",
    };
    EXPECT_EQ(Report_Lines(report), expected);
    // Only the moved cells differ; a table without a moved row is copied.
    const TablePages pdo = Read_Table_Rows(PDO_Table, unit / "PDO_CANopen.xml");
    // Comparing the whole row shows that just cell 0 changed: its closing text still says row
    // 0x205.
    std::vector<std::string> moved_row = Pdo_Row("0x205", 10, false);
    moved_row[0] = "0x206";
    EXPECT_EQ(pdo[0][0], moved_row);
    EXPECT_EQ(pdo[0][1], Pdo_Row("0x2A0", 11, false));
    EXPECT_EQ(pdo[0][2][0], "774");
    EXPECT_EQ(pdo[1][0][0], "$186");
    EXPECT_EQ(pdo[1][2], Pdo_Row("0x1f0", 22, true));
    EXPECT_EQ(Read_Table_Rows(SDO_Client_Table, unit / "SDO_Client_CANopen.xml")[0][0][0], "6");
    EXPECT_EQ(Read_Text(unit / "SDO_Server_CANopen.xml"), Read_Text(tpl.Files.SDO_Server_CANopen));

    // As asked, nothing moves.
    const fs::path kept = tpl.Dir / "kept";
    const Derive_Report keep =
        Derive_Unit(tpl.Path, kept, {"7", "127.0.0.7", std::nullopt, true}, Built_In_Catalogue());
    EXPECT_EQ(Read_Text(kept / "PDO_CANopen.xml"), Read_Text(tpl.Files.PDO_CANopen));
    EXPECT_EQ(Report_Lines(keep)[0], "SDO_Client_CANopen.xml, SDO_Read row 1: Device_ID 5 stays, "
                                     "as asked, though it follows node 5");
}

std::vector<Plant_Unit> Units(const std::vector<fs::path>& folders) {
    std::vector<Plant_Unit> units;
    for (const fs::path& folder : folders)
        units.push_back({folder, folder.filename().string()});
    return units;
}

TEST(PlantCheck, What_Stays_Is_Sent_By_Both_And_Kept_Identifiers_Are_Named_With_Their_Rows) {
    Plant_Template tpl;
    const fs::path moved = tpl.Dir / "unit6", kept = tpl.Dir / "unit7";
    Derive_Unit(tpl.Path, moved, {"6", "127.0.0.6", std::nullopt}, Built_In_Catalogue());
    Derive_Unit(tpl.Path, kept, {"7", "127.0.0.7", std::nullopt, true}, Built_In_Catalogue());
    // What does not follow the node ID stays, and is sent by both.
    const Plant_Check moved_check = Check_Plant(Units({tpl.Path, moved}), Built_In_Catalogue());
    // The rows that followed node 5 now follow node 6 and no longer clash. The 0x1f0 typed in the
    // table is reported as 0x1F0. 0x2A0 is received by both units and raises nothing.
    EXPECT_EQ(moved_check.Warnings,
              (std::vector<std::string>{
                  "0x1F0 is sent by more than one unit: template (PDO, Transmit PDO, row 3), unit6 "
                  "(PDO, Transmit PDO, row 3)",
                  "0x609 is sent by more than one unit: template (SDO client, SDO Read, row 2), "
                  "unit6 (SDO client, SDO Read, row 2)"}));
    EXPECT_EQ(moved_check.Failures, std::vector<std::string>{});

    // Unit7 has node ID 7 but still uses node 5's identifiers, so the template's transmit and
    // client rows are sent twice. Its receive rows 0x205 and 773, reported as 0x305, belong to
    // node 5 in the predefined connection set, so unit7 is named and the template is not.
    const Plant_Check clash = Check_Plant(Units({tpl.Path, kept}), Built_In_Catalogue());
    const std::vector<std::string> expected = {
        "0x185 is sent by more than one unit: template (PDO, Transmit PDO, row 1), unit7 (PDO, "
        "Transmit PDO, row 1)",
        "0x1F0 is sent by more than one unit: template (PDO, Transmit PDO, row 3), unit7 (PDO, "
        "Transmit PDO, row 3)",
        "0x285 is sent by more than one unit: template (PDO, Transmit PDO, row 2), unit7 (PDO, "
        "Transmit PDO, row 2)",
        "0x605 is sent by more than one unit: template (SDO client, SDO Read, row 1), unit7 "
        "(SDO client, SDO Read, row 1)",
        "0x609 is sent by more than one unit: template (SDO client, SDO Read, row 2), unit7 "
        "(SDO client, SDO Read, row 2)",
        "unit7 takes 0x205 as its PDO, Receive PDO, row 1, which the predefined connection set "
        "gives to the receive PDOs of template",
        "unit7 takes 0x305 as its PDO, Receive PDO, row 3, which the predefined connection set "
        "gives to the receive PDOs of template",
    };
    EXPECT_EQ(clash.Warnings, expected);
}

TEST(PlantCheck, One_Node_ID_A_Frame_Meant_For_Others_And_A_Unit_That_Does_Not_Compile) {
    TempDir dir;
    // Writes just the parameters and the PDO table. The halls compile without SDO tables, as the
    // single failure expected below shows.
    const auto unit = [&](const std::string& name, const std::string& node, const TablePages& pdo) {
        const fs::path folder = dir / name;
        fs::create_directories(folder / "bin");
        Par_Gen record = Editor_Defaults();
        record[ParGenKey::CANopen_IDDev] = node;
        Write_ParGen(folder / "ParGen.xml", record);
        Write_Table_File(PDO_Table, folder / "PDO_CANopen.xml", pdo);
        return folder;
    };
    // Hall A sends on node 9's heartbeat and on hall B's transmit PDO; hall
    // B listens to both, and to hall A's own PDO, which is how a link is made.
    const fs::path a = unit("hall A", "8",
                            Pages({}, {Pdo_Row("0x709", 1, true), Pdo_Row("0x189", 2, true),
                                       Pdo_Row("0x188", 3, true)}));
    // Node 9's heartbeat is 0x700 + 9 = 0x709 and its first transmit PDO is 0x180 + 9 = 0x189,
    // both sent by hall A, which is node 8. 0x188 is 0x180 + 8, hall A's own, so listening to it
    // gives no warning.
    const fs::path b = unit(
        "hall B", "9",
        Pages({Pdo_Row("0x709", 4, false), Pdo_Row("0x189", 5, false), Pdo_Row("0x188", 6, false)},
              {}));
    // Shares node ID 8 with hall A and has no rows, so the pair is expected in one warning about
    // the node ID, with none added for a shared heartbeat.
    const fs::path c = unit("hall C", "8", Pages({}, {}));
    const fs::path broken = unit("broken", "3", Pages({}, {}));
    // Overwrites the table with an element that is never closed, so this unit fails while the
    // others are still checked.
    Write_Text(broken / "PDO_CANopen.xml", "<PDO_CANopen>");
    const Plant_Check check = Check_Plant(Units({a, b, c, broken}), Built_In_Catalogue());
    ASSERT_EQ(check.Failures.size(), 1u);
    // Searching back from position 0 matches at the start alone, which leaves the wording of the
    // reason open.
    EXPECT_EQ(check.Failures[0].rfind("broken does not compile: ", 0), 0u) << check.Failures[0];
    const std::vector<std::string> expected = {
        "The units hall A, hall C have one node ID, 8",
        "0x709 is sent by more than one unit: hall A (PDO, Transmit PDO, row 1), hall B "
        "(heartbeat)",
        "hall B takes 0x709 as its PDO, Receive PDO, row 1, and hall A sends it (PDO, Transmit "
        "PDO, row 1), though it is not one of hall A's own transmit PDO identifiers",
        "hall B takes 0x189 as its PDO, Receive PDO, row 2, and hall A sends it (PDO, Transmit "
        "PDO, row 2), though it is not one of hall A's own transmit PDO identifiers",
    };
    EXPECT_EQ(check.Warnings, expected);
}

TEST(PlantCheck, Cli_Exits_With_3_On_Findings_And_Lists_A_Plant_File) {
    // With the full template the derived units would share 0x1F0 and 0x609, and the first check
    // could not exit with 0.
    Plant_Template tpl(true);
    const fs::path plant = tpl.Dir / "plant";
    fs::create_directory(plant);
    ASSERT_EQ(Run_Cli({"derive", tpl.Path.string(), (plant / "u6").string(), "--node-id", "6",
                       "--ip", "127.0.0.6"})
                  .Exit_Code,
              0);
    ASSERT_EQ(Run_Cli({"derive", tpl.Path.string(), (plant / "u7").string(), "--node-id", "7",
                       "--ip", "127.0.0.7"})
                  .Exit_Code,
              0);
    Result result = Run_Cli({"plant", "check", plant.string()});
    EXPECT_EQ(result.Exit_Code, 0) << result.Out << result.Err;
    EXPECT_EQ(result.Out, "No two units share an identifier\n");
    // The folder u6 is reached through the plant folder and by its own path. Counted twice, it
    // would clash with itself on its node ID.
    result =
        Run_Cli({"plant", "check", plant.string(), tpl.Path.string(), (plant / "u6").string()});
    EXPECT_EQ(result.Exit_Code, 0) << "u6 once, though named twice: " << result.Out;
    ASSERT_EQ(Run_Cli({"derive", tpl.Path.string(), (plant / "u8").string(), "--node-id", "6",
                       "--ip", "127.0.0.8"})
                  .Exit_Code,
              0);
    result = Run_Cli({"plant", "check", plant.string()});
    EXPECT_EQ(result.Exit_Code, 3);
    EXPECT_EQ(result.Out.rfind("Warning: The units u6, u8 have one node ID, 6\n", 0), 0u)
        << result.Out;
    // A path that does not exist is an error with exit code 1, kept apart from the 3 for findings.
    result = Run_Cli({"plant", "check", (tpl.Dir / "nothing").string()});
    EXPECT_EQ(result.Exit_Code, 1);

    result = Run_Cli({"plant", "list", plant.string()});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    const fs::path file = tpl.Dir / "plant.csv";
    // The listing is saved and read back, so its output has to stay valid as a plant file. The
    // units come in name order: u6, u7, u8.
    Write_Text(file, result.Out);
    const std::vector<Plant_Line> lines = Read_Plant_File(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Unit.Name, "u6");
    EXPECT_EQ(lines[0].Address, "127.0.0.6");
    EXPECT_EQ(lines[2].Address, "127.0.0.8");
}

TEST(PlantFile, Refuses_Two_Lines_For_One_Device_And_Lines_Without_A_Configuration) {
    Plant_Template tpl;
    const std::string folder = tpl.Path.string();
    const struct {
        std::string Text;
        std::string Error;
    } cases[] = {
        {"configuration,address\n" + folder + ",127.0.0.2\ntemplate, 127.0.0.02\n",
         "line 3: the device address 127.0.0.02 is on line 2 too"},
        {"template,127.0.0.2,extra\n", "line 1: a line holds a configuration folder and a device "
                                       "address"},
        {"nowhere,127.0.0.2\n", "line 1: "},
    };
    for (const auto& c : cases) {
        const fs::path file = tpl.Dir / "plant.csv";
        Write_Text(file, c.Text);
        try {
            Read_Plant_File(file);
            ADD_FAILURE() << c.Text;
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << error.what();
        }
    }
    // Relative folders are taken from the file's folder; blank lines do not count.
    Write_Text(tpl.Dir / "plant.csv", "configuration;address\r\ntemplate;127.0.0.2\r\n;\r\n");
    // Semicolons and CRLF line ends are accepted too, and a line holding just a separator counts
    // as blank.
    const std::vector<Plant_Line> lines = Read_Plant_File(tpl.Dir / "plant.csv");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Unit.Folder, tpl.Dir / "template");
}

TEST(PlantReport, Markdown_Csv_And_Json_Carry_Every_Unit_With_Its_Reason) {
    Unit_Report done;
    done.Name = "Hall | 1";
    done.Address = "127.0.0.2";
    done.Node_ID = 5;
    done.Bank1_Crc = "1a2b3c4d";
    done.Bank2_Crc = "0badf00d";
    done.State = Unit_State::Done;
    done.Attempts = 1;
    done.Seconds = 1.25;
    // The later reports are copies, so they keep the address, the CRCs and the time. The third
    // must clear the copied reason, and it shows 2 attempts because it was copied from the second.
    Unit_Report failed = done;
    failed.Name = "Hall \"2\"";
    failed.Node_ID.reset();
    failed.State = Unit_State::Failed;
    failed.Reason = "no answer";
    failed.Attempts = 2;
    Unit_Report never = failed;
    never.Name = "=Hall 3";
    never.State = Unit_State::Not_Started;
    never.Reason.clear();
    const std::vector<Unit_Report> units = {done, failed, never};
    // The extension is matched whatever its case. In CSV a quote is doubled inside a quoted cell,
    // a leading = gets an apostrophe so that a spreadsheet does not take it for a formula, and an
    // unset node ID is an empty cell.
    EXPECT_EQ(Plant_Report(units, Report_Format_Of("r.CSV")),
              "unit,address,node ID,bank1 CRC,bank2 CRC,firmware CRC,result,attempts,seconds\r\n"
              "Hall | 1,127.0.0.2,5,1a2b3c4d,0badf00d,,done,1,1.25\r\n"
              "\"Hall \"\"2\"\"\",127.0.0.2,,1a2b3c4d,0badf00d,,failed: no answer,2,1.25\r\n"
              "'=Hall 3,127.0.0.2,,1a2b3c4d,0badf00d,,not started,2,1.25\r\n");
    const std::string markdown = Plant_Report(units, Report_Format_Of("r.md"));
    EXPECT_NE(markdown.find("1 of 3 units done."), std::string::npos);
    EXPECT_NE(markdown.find("| Hall \\| 1 | 127.0.0.2 | 5 |"), std::string::npos) << markdown;
    const std::string json = Plant_Report(units, Report_Format_Of("r.json"));
    EXPECT_NE(json.find("{\"unit\": \"Hall \\\"2\\\"\", \"folder\": \"\", \"address\": "
                        "\"127.0.0.2\", \"node_id\": null,"),
              std::string::npos)
        << json;
    // JSON keeps the result and its reason in separate fields, where CSV joins them in one cell.
    EXPECT_NE(json.find("\"result\": \"failed\", \"reason\": \"no answer\", \"attempts\": 2"),
              std::string::npos);
}

} // namespace
} // namespace lumarsel
