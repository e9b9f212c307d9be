/*
 * Runs lumarsel-cli as a user would, through Run_Cli, on configurations built in temporary
 * folders, and compares the exit code, both output streams and the files left behind. Exit code 0
 * stands for success, 1 for a refused or failed operation and 2 for wrong usage. Findings of check
 * go to standard output, while the other commands report their errors on standard error. Expected
 * images come from calling Compile_Images in the test itself, so those tests hold the program to
 * the library's result. Where a failure must leave things alone, a test puts "old" into an output
 * beforehand or looks for files that should not exist.
 */
#include "common/FileIo.h"
#include "description_files/Eds.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "support/AddressSpace.h"
#include "support/Cli.h"
#include "support/Configuration.h"
#include "support/EdsSources.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Read_Text;
using test::TempDir;
using test::Write_Text;

using test::Result;
using test::Run_Cli;
using test::Shell;

// The children go in as they are, without escaping, so callers pass complete elements. The version
// comment stands after the root element.
std::string Par_Gen_Xml(const std::string& children) {
    return "<Par_Gen>" + children + "</Par_Gen><!--SW_VERSION = 1.000-->";
}

bool Starts_With(const std::string& text, const std::string& prefix) {
    // compare limits the count to the length of the text, so a text shorter than the prefix is
    // simply unequal: "us" against "usage:" gives false and no exception.
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(Cli, Compile_Writes_Both_Compiled_Images) {
    // The first round has no ParGen.xml at all. The second gives a port of 70000, beyond the 65535
    // that check allows, and compile must still succeed: the value ranges are a matter for check,
    // not a condition for images.
    for (const std::optional<std::string>& pargen :
         {std::optional<std::string>{}, std::optional<std::string>{Par_Gen_Xml(
                                            "<CANopen_IDDev>12</CANopen_IDDev>"
                                            "<DALI_CONSOLE_PORT>70000</DALI_CONSOLE_PORT>")}}) {
        SCOPED_TRACE(pargen.value_or("no ParGen.xml"));
        Configuration conf(pargen);
        // Only Bank1 gets old content, so one run covers both replacing an image and creating one.
        Write_Text(conf.Files.Bank1, "old");
        const Result result = Run_Cli({"compile", conf.Path()});
        EXPECT_EQ(result.Exit_Code, 0) << result.Err;
        EXPECT_EQ(result.Err, "");
        // Compiled from the same files the program has just read, so this proves that program and
        // library agree, not that the layout of the bytes is right.
        const Images expected = Compile_Images(conf.Files);
        EXPECT_EQ(Read_Text(conf.Files.Bank1),
                  std::string(expected.Bank1.begin(), expected.Bank1.end()));
        EXPECT_EQ(Read_Text(conf.Files.Bank2),
                  std::string(expected.Bank2.begin(), expected.Bank2.end()));
    }
}

TEST(Cli, Compile_Writes_A_Full_Configuration_Or_Nothing) {
    Configuration full;
    test::Write_Full_Configuration(full.Files, test::Editor_Rows);
    Result result = Run_Cli({"compile", full.Path()});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    const Images expected = Compile_Images(full.Files);
    // 500 is 256 + 244, so its low byte is 244. This is the one fixed value in the test: the
    // comparisons below have the same compiler on both sides and would not notice a mistake common
    // to both.
    EXPECT_EQ(expected.Bank1[0x0AC], 500 % 256);
    EXPECT_EQ(Read_Text(full.Files.Bank1),
              std::string(expected.Bank1.begin(), expected.Bank1.end()));
    EXPECT_EQ(Read_Text(full.Files.Bank2),
              std::string(expected.Bank2.begin(), expected.Bank2.end()));

    Configuration too_many;
    // The fifth count belongs to Receive_PDO, as the message shows; 31 is one more than its page
    // holds.
    test::Write_Full_Configuration(too_many.Files, {0, 0, 0, 0, 31, 0});
    Write_Text(too_many.Files.Bank2, "old");
    result = Run_Cli({"compile", too_many.Path()});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_EQ(result.Err, "lumarsel-cli: PDO_CANopen.xml: Receive_PDO holds more than 30 rows, "
                          "the most a page of the table holds\n");
    // Bank1 did not exist and Bank2 held "old". Neither may change, so the refusal has to come
    // before the first image is written.
    EXPECT_FALSE(fs::exists(too_many.Files.Bank1));
    EXPECT_EQ(Read_Text(too_many.Files.Bank2), "old");
}

// A file with more rows than a page of its table holds (written by another
// tool, or by hand): every command that reads the table refuses it as the
// compiler does, with one message and a failing exit, and writes nothing.
TEST(Cli, Every_Command_Refuses_A_Table_Beyond_A_Page_Alike) {
    // Rows gives one count per table section. The messages show which is which: the first two are
    // SDO_Read and SDO_Write of the server file, the third SDO_Read of the client file, the last
    // two Receive_PDO and Transmit_PDO.
    const struct {
        test::Section_Rows Rows;
        std::string Message;
        bool In_EDS; // a table the EDS describes
    } cases[] = {
        {{1000, 0, 0, 0, 0, 0},
         "SDO_Server_CANopen.xml: SDO_Read holds more than 500 rows, the most a page of the table "
         "holds",
         true},
        {{1, 5000, 0, 0, 0, 0},
         "SDO_Server_CANopen.xml: SDO_Write holds more than 500 rows, the most a page of the table "
         "holds",
         true},
        {{0, 0, 257, 0, 0, 0},
         "SDO_Client_CANopen.xml: SDO_Read holds more than 256 rows, the most a page of the table "
         "holds",
         false},
        {{0, 0, 0, 0, 0, 31},
         "PDO_CANopen.xml: Transmit_PDO holds more than 30 rows, the most a page of the table "
         "holds",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        Configuration conf;
        test::Write_Full_Configuration(conf.Files, c.Rows);
        const fs::path out = conf.Dir / "out";
        // The folder is made beforehand, so that a missing output below can only come from the
        // refusal and not from a missing parent.
        fs::create_directory(out);
        const std::string refused = "lumarsel-cli: " + c.Message + "\n";
        const Result check = Run_Cli({"check", conf.Path()});
        EXPECT_EQ(check.Exit_Code, 1);
        // check puts the file name before each finding, and this message already begins with it,
        // so the name appears twice: "PDO_CANopen.xml: PDO_CANopen.xml: Transmit_PDO holds more
        // than 30 rows, ...". The name is cut from the message at its first colon.
        EXPECT_EQ(check.Out, fs::path(c.Message.substr(0, c.Message.find(':'))).string() + ": " +
                                 c.Message + "\n");
        // These commands read all the tables, so each case must stop each of them. diff gets the
        // same folder twice; equal sides must not let it skip the refusal.
        const std::vector<std::vector<std::string>> commands = {
            {"compile", conf.Path()},
            {"map", conf.Path()},
            {"doc", conf.Path()},
            {"diff", conf.Path(), conf.Path()},
            {"export-csv", conf.Path(), (out / "csv").string()},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0]);
            const Result result = Run_Cli(command);
            EXPECT_EQ(result.Exit_Code, 1);
            EXPECT_EQ(result.Out, "");
            EXPECT_EQ(result.Err, refused);
        }
        // eds and dcf depend only on the tables an EDS describes. With 257 rows in the SDO client
        // file both still succeed, while the other three cases stop them.
        for (const char* writer : {"eds", "dcf"}) {
            SCOPED_TRACE(writer);
            const Result result =
                Run_Cli({writer, conf.Path(), (out / (std::string("device.") + writer)).string()});
            EXPECT_EQ(result.Exit_Code, c.In_EDS ? 1 : 0);
            EXPECT_EQ(result.Err, c.In_EDS ? refused : "");
        }
        EXPECT_FALSE(fs::exists(conf.Files.Bank1));
        EXPECT_FALSE(fs::exists(out / "csv"));
        // The counterpart to the exit codes: device.eds exists just in the case where the
        // oversized table is not part of the EDS.
        EXPECT_EQ(fs::exists(out / "device.eds"), !c.In_EDS);
    }
}

// A page with rows below an empty one: the editor would not keep them, so
// the CSV export refuses to leave them out, naming the empty row.
TEST(Cli, Export_Csv_Refuses_Rows_Below_An_Empty_One) {
    Configuration conf;
    // The second row's COB-ID is a single space, which counts as empty. The third row holds real
    // data that an export ending at the gap would lose without a word.
    Write_Text(conf.Files.PDO_CANopen,
               "<PDO_CANopen><Receive_PDO><row COB-ID=\"0x181\" Dimension=\"1\" "
               "Address_B1=\"0\" TimeOut=\"0\"/><row COB-ID=\" \"/><row COB-ID=\"0x182\" "
               "Dimension=\"1\" Address_B1=\"1\" TimeOut=\"0\"/></Receive_PDO><Transmit_PDO/>"
               "</PDO_CANopen>");
    const Result result = Run_Cli({"export-csv", conf.Path(), (conf.Dir / "csv").string()});
    EXPECT_EQ(result.Exit_Code, 1);
    // Rows are counted from 1, and the row named is the empty one, not the one below it that would
    // be lost.
    EXPECT_EQ(result.Err, "lumarsel-cli: PDO_CANopen.xml, Receive_PDO row 2: the first column is "
                          "empty, so this row would end the table\n");
    EXPECT_FALSE(fs::exists(conf.Dir / "csv"));
}

TEST(Cli, Compile_Failures_Write_Nothing) {
    // CANopen_IDDev is still open when Par_Gen closes, so the file fails in the parser, before any
    // value is looked at.
    Configuration malformed("<Par_Gen><CANopen_IDDev>1</Par_Gen>");
    Write_Text(malformed.Files.Bank1, "old");
    Result result = Run_Cli({"compile", malformed.Path()});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_NE(result.Err.find("ParGen.xml is not a valid XML file"), std::string::npos)
        << result.Err;
    EXPECT_EQ(Read_Text(malformed.Files.Bank1), "old");

    Configuration no_bin;
    // remove deletes a folder only when it is empty and throws otherwise, so this relies on
    // nothing having been put into bin yet.
    fs::remove(no_bin.Files.Bin_Dir);
    result = Run_Cli({"compile", no_bin.Path()});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_EQ(result.Err, "lumarsel-cli: " + no_bin.Path() + " has no bin folder for the images\n");
    // compile must report the missing folder, not create it.
    EXPECT_FALSE(fs::exists(no_bin.Files.Bin_Dir));
}

// One ParGen.xml and what check must answer to it. Without a value in ParGen the configuration has
// no such file; Out is the whole of standard output, so an empty string means no finding at all.
struct Check_Case {
    const char* Name;
    std::optional<std::string> ParGen;
    int Exit_Code;
    std::string Out;
};

// Two pairs show how context decides. Gateway octet 300 is an error only together with
// MTCPs_EN_GAT set to 1. The console port 10000 is within its range but clashes with the default
// of a key the file leaves out, so defaults are filled in before the values are compared.
const Check_Case Check_Cases[] = {
    {"no ParGen.xml: the defaults pass", std::nullopt, 0, ""},
    {"valid values", Par_Gen_Xml("<CANopen_IDDev>127</CANopen_IDDev>"), 0, ""},
    {"node ID", Par_Gen_Xml("<CANopen_IDDev>0</CANopen_IDDev>"), 1,
     "ParGen.xml: Error CANopen!! Device ID must be between 1 and 127\n"},
    {"gateway octet, only while the gateway is in use",
     Par_Gen_Xml("<MTCPs_EN_GAT>1</MTCPs_EN_GAT><MTCPs_GAT2>300</MTCPs_GAT2>"), 1,
     "ParGen.xml: Error Ethernet!! GATEWAY IP 2 must be between 0 and 255\n"},
    {"gateway not in use", Par_Gen_Xml("<MTCPs_GAT2>300</MTCPs_GAT2>"), 0, ""},
    {"absent keys take the editor's defaults",
     Par_Gen_Xml("<DALI_CONSOLE_PORT>10000</DALI_CONSOLE_PORT>"), 1,
     "ParGen.xml: Error DALI!! DALI Console Port must be between 0 and 65535 and different from "
     "10000\n"},
};

TEST(Cli, Check_Prints_The_Editors_Message_Per_Failing_File) {
    for (const Check_Case& c : Check_Cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf(c.ParGen);
        const Result result = Run_Cli({"check", conf.Path()});
        EXPECT_EQ(result.Exit_Code, c.Exit_Code);
        EXPECT_EQ(result.Out, c.Out);
        EXPECT_FALSE(fs::exists(conf.Files.Bank1)) << "check writes nothing";
    }
}

TEST(Cli, Check_Reports_A_Malformed_File_With_The_Parser_Error) {
    Configuration conf("<Par_Gen><MTCPs_IP1>1</MTCPs_IP2></Par_Gen>");
    const Result result = Run_Cli({"check", conf.Path()});
    EXPECT_EQ(result.Exit_Code, 1);
    // The name appears twice because check puts it before a parser error that names the file too.
    EXPECT_TRUE(Starts_With(result.Out, "ParGen.xml: ParGen.xml is not a valid XML file: "))
        << result.Out;
    // One word is enough here: the rest of the sentence is the XML parser's own wording.
    EXPECT_NE(result.Out.find("mismatch"), std::string::npos) << result.Out;
}

TEST(Cli, Check_Covers_The_Three_Map_Files_With_The_Editors_Texts) {
    Configuration conf(std::nullopt);
    // Address 0 in the first row is valid and 1440 in the second is one above the limit of 1439,
    // so the message must name row 2.
    Write_Text(conf.Files.SDO_Server_CANopen,
               "<SDO_Server_CANopen><SDO_Read/><SDO_Write>"
               "<row Index=\"0x2000\" SubIndex=\"0\" NByte=\"1\" Address_B1=\"0\"/>"
               "<row Index=\"0x2000\" SubIndex=\"0\" NByte=\"1\" Address_B1=\"1440\"/>"
               "</SDO_Write></SDO_Server_CANopen>");
    // The root element is never closed. The Device_ID of 128 therefore plays no part; the expected
    // line is the parser's error. The file after this one must still be checked.
    Write_Text(conf.Files.SDO_Client_CANopen, "<SDO_Client_CANopen><SDO_Read>"
                                              "<row Device_ID=\"128\"/></SDO_Read>");
    // Send_Time is 100000001, one above the largest value allowed.
    Write_Text(conf.Files.PDO_CANopen,
               "<PDO_CANopen><Receive_PDO/><Transmit_PDO><row COB-ID=\"$7FF\" Dimension=\"1\" "
               "Address_B1=\"5\" Send_Time=\"100000001\"/></Transmit_PDO></PDO_CANopen>");
    const Result result = Run_Cli({"check", conf.Path()});
    EXPECT_EQ(result.Exit_Code, 1);
    std::istringstream lines(result.Out);
    std::string server, client, pdo, rest;
    std::getline(lines, server);
    std::getline(lines, client);
    std::getline(lines, pdo);
    // A fourth line must not exist: each file gets one line, in the order server, client, PDO.
    EXPECT_FALSE(std::getline(lines, rest)) << result.Out;
    EXPECT_EQ(server, "SDO_Server_CANopen.xml: Error row 2!! [SDO in Write] Address Byte1 must be "
                      "between 0 and 1439");
    EXPECT_TRUE(Starts_With(client, "SDO_Client_CANopen.xml: SDO_Client_CANopen.xml is not a "
                                    "valid XML file"))
        << client;
    EXPECT_EQ(pdo, "PDO_CANopen.xml: Error row 1!! [Transmit PDO] Send Time must be between 0 and "
                   "100000000");
}

TEST(Cli, Eds_Writes_The_File_Of_Step_7) {
    Configuration conf;
    const fs::path fixtures = fs::path(LUMARSEL_FIXTURES) / "eds";
    // copy_file without options throws when the target exists, so this relies on Configuration not
    // having written these two tables.
    for (const char* table : {"PDO_CANopen.xml", "SDO_Server_CANopen.xml"})
        fs::copy_file(fixtures / "edges" / table, conf.Dir / table);
    const fs::path output = conf.Dir / "out.eds";
    Write_Text(output, "old");
    // Taken before the run and again after it, so that a run across midnight still matches one of
    // the two dates.
    const std::string date_before = EDS_Date_Text(Local_Time_Now());
    const Result result = Run_Cli({"eds", conf.Path(), output.string()});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    EXPECT_EQ(result.Out + result.Err, "");
    const std::string written = Read_Text(output);
    // The time stamp is removed from both sides, as the fixture was written at another moment;
    // everything else must match to the byte.
    EXPECT_EQ(test::Without_Time_Stamp(written),
              test::Without_Time_Stamp(Read_Text(fixtures / "edges.eds")));
    // With the line ends included, the date has to fill the whole line, and the line has to end in
    // CR LF.
    const auto stamped = [&](const std::string& date) {
        return written.find("\r\nCreationDate=" + date + "\r\n") != std::string::npos;
    };
    EXPECT_TRUE(stamped(date_before) || stamped(EDS_Date_Text(Local_Time_Now())))
        << "stamped with the day it was written";
}

TEST(Cli, Eds_Failures_Write_Nothing) {
    Configuration conf;
    // "one" is no number. eds cannot write such an entry and must name file, section, row and
    // column before it touches the output.
    Write_Text(conf.Files.SDO_Server_CANopen,
               "<SDO_Server_CANopen><SDO_Read><row Index=\"0x2000\" SubIndex=\"one\" "
               "NByte=\"1\"/></SDO_Read><SDO_Write/></SDO_Server_CANopen>");
    const fs::path output = conf.Dir / "out.eds";
    Write_Text(output, "old");
    Result result = Run_Cli({"eds", conf.Path(), output.string()});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_EQ(result.Err, "lumarsel-cli: SDO_Server_CANopen.xml, SDO_Read row 1: SubIndex "
                          "\"one\" is not a number from 0 to 255\n");
    EXPECT_EQ(Read_Text(output), "old");

    // Removing the bad table leaves a configuration that eds accepts, so the second failure can
    // only come from the output path.
    fs::remove(conf.Files.SDO_Server_CANopen);
    const fs::path nowhere = conf.Dir / "missing" / "out.eds";
    result = Run_Cli({"eds", conf.Path(), nowhere.string()});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_TRUE(Starts_With(result.Err, "lumarsel-cli: Cannot write file " + nowhere.string()))
        << result.Err;
    // The missing parent folder must not be created on the way to the error.
    EXPECT_FALSE(fs::exists(conf.Dir / "missing"));
}

TEST(Cli, Help_And_Wrong_Usage) {
    for (const char* help : {"--help", "-h"}) {
        const Result result = Run_Cli({help});
        EXPECT_EQ(result.Exit_Code, 0) << help;
        EXPECT_TRUE(
            Starts_With(result.Out, "usage: lumarsel-cli [--workspace DIR] COMMAND [--] CONFIG"))
            << help;
        EXPECT_EQ(result.Err, "") << help;
    }
    // A command's own help: its usage first, then what it does.
    const std::pair<std::vector<std::string>, std::string> own[] = {
        {{"map", "--help"}, "usage: lumarsel-cli map [--svg FILE] [--png FILE] [--] CONFIG_DIR\n"},
        {{"can", "read", "-h"}, "usage: lumarsel-cli can read [--eds FILE]"},
        {{"plant", "--help"}, "usage: lumarsel-cli plant list|check|update ...\n"},
    };
    for (const auto& [args, usage] : own) {
        const Result result = Run_Cli(args);
        EXPECT_EQ(result.Exit_Code, 0) << usage;
        EXPECT_TRUE(Starts_With(result.Out, usage)) << result.Out;
        EXPECT_EQ(result.Err, "");
    }
    // A wrong usage says in one line what was wrong, then the command's usage.
    TempDir dir;
    // An existing but empty folder: the usage must be judged before the configuration, or these
    // cases would end in another error and exit code.
    const std::string d = dir.path().string();
    // Each reason is compared as the beginning of the error. A "--" does not loosen the count of
    // arguments: "check -- DIR extra" is still one too many, and "check --" still lacks CONFIG. An
    // option of another command is unexpected too, as --svg is for compile. An empty --workspace
    // is refused in both spellings, with a different text for each.
    const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
        {{}, "lumarsel-cli: no command given"},
        {{"compile"}, "lumarsel-cli compile: CONFIG is required"},
        {{"check"}, "lumarsel-cli check: CONFIG is required"},
        {{"frobnicate", d}, "lumarsel-cli: \"frobnicate\" is not a command"},
        {{"check", d, "extra"}, "lumarsel-cli check: \"extra\" was not expected"},
        {{"check", "--", d, "extra"}, "lumarsel-cli check: \"extra\" was not expected"},
        {{"check", "--"}, "lumarsel-cli check: CONFIG is required"},
        {{"eds", d}, "lumarsel-cli eds: OUTPUT.eds is required"},
        {{"eds", d, "out.eds", "extra"}, "lumarsel-cli eds: \"extra\" was not expected"},
        {{"compile", d, "--svg", "out.svg"}, "lumarsel-cli compile: \"--svg\" was not expected"},
        {{"dcf", d}, "lumarsel-cli dcf: OUTPUT.dcf is required"},
        {{"check", d, "--workspace"}, "lumarsel-cli check: --workspace"},
        {{"--workspace", "", "check", d}, "lumarsel-cli check: --workspace: empty value"},
        {{"--workspace=", "check", d}, "lumarsel-cli: --workspace needs a value"},
    };
    for (const auto& [args, reason] : wrong) {
        const Result result = Run_Cli(args);
        // Exit code 2 tells a wrong call from a configuration that was refused, which gives 1.
        EXPECT_EQ(result.Exit_Code, 2) << reason;
        EXPECT_TRUE(Starts_With(result.Err, reason)) << result.Err;
        // At most two line ends: one for the reason and one for the usage, so that the full help
        // text does not bury the reason.
        EXPECT_LE(std::count(result.Err.begin(), result.Err.end(), '\n'), 2) << result.Err;
        EXPECT_EQ(result.Out, "");
    }
}

// A missing path is named as missing, not as one of the wrong kind.
TEST(Cli, Diff_Names_A_Missing_Path) {
    Configuration conf;
    const fs::path missing = conf.Dir / "missing";
    // The first folder exists, so the message has to be about the second.
    const Result diff = Run_Cli({"diff", conf.Path(), missing.string()});
    EXPECT_EQ(diff.Exit_Code, 1);
    EXPECT_EQ(diff.Err, "lumarsel-cli: " + missing.string() + " does not exist\n");
}

TEST(Cli, Double_Dash_Ends_The_Options) {
    TempDir dir;
    // A folder whose name is also the help option. Only "--" lets the program take it as a name.
    fs::create_directories(dir / "-h" / "bin");
    Write_Text(dir / "-h" / "ParGen.xml", Par_Gen_Xml("<CANopen_IDDev>0</CANopen_IDDev>"));
    // The "--" works after the command and before it: in the second form the command itself
    // follows it, and "-h" is still a folder.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--", "-h"}, {"--", "check", "-h"}}) {
        // The test's folder is passed along because "-h" is a relative name and has to be found
        // from there. An absolute path would not begin with a dash and would prove nothing.
        const Result result = Run_Cli(args, {dir.path(), ""});
        EXPECT_EQ(result.Exit_Code, 1) << result.Err;
        EXPECT_EQ(result.Out, "ParGen.xml: Error CANopen!! Device ID must be between 1 and 127\n");
    }
    // The node ID of 0 that check has just refused does not stop compile.
    const Result compiled = Run_Cli({"compile", "--", "-h"}, {dir.path(), ""});
    EXPECT_EQ(compiled.Exit_Code, 0) << compiled.Err;
    EXPECT_TRUE(fs::exists(dir / "-h" / "bin" / "bank1.bin"));
    // Before the "--", "-h" is still the option, so the help wins although a command follows.
    EXPECT_TRUE(Starts_With(Run_Cli({"-h", "--", "check"}).Out, "usage:"));
}

#ifndef _WIN32
TEST(Cli, A_ParGen_That_Cannot_Be_Read_Fails_Both_Commands) {
    // Make puts something other than a readable file at the path of ParGen.xml, and Reason is the
    // end of the message both commands must give.
    struct Case {
        const char* Name;
        std::function<void(const fs::path&)> Make;
        std::string Reason;
    };
    // Opening a pipe without a writer would block, and /dev/zero has no end, so both must be
    // refused by their kind instead of being read. The last case is a link to itself, which the
    // system gives up resolving.
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
        {"a pipe", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }, "it is not a regular file"},
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "it is not a regular file"},
        {"a symlink loop", [](const fs::path& p) { fs::create_symlink(p, p); },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Configuration conf;
        c.Make(conf.Files.ParGen);
        // Both commands report the same text, check on standard output behind the file name and
        // compile on standard error behind the program name.
        const std::string error =
            "Cannot read file " + conf.Files.ParGen.string() + ": " + c.Reason;
        const Result checked = Run_Cli({"check", conf.Path()});
        EXPECT_EQ(checked.Exit_Code, 1);
        EXPECT_EQ(checked.Out, "ParGen.xml: " + error + "\n");
        const Result compiled = Run_Cli({"compile", conf.Path()});
        EXPECT_EQ(compiled.Exit_Code, 1);
        EXPECT_EQ(compiled.Err, "lumarsel-cli: " + error + "\n");
        EXPECT_FALSE(fs::exists(conf.Files.Bank1));
    }
}

TEST(Cli, A_Huge_Map_File_Ends_The_Check_With_A_Clear_Error_In_Bounded_Memory) {
    // AddressSanitizer reserves far more address space than the limit set below, so the program
    // could not even start under it.
    SKIP_UNDER_ADDRESS_SANITIZER();
    // 100 MB, 25 million rows.
    Configuration conf;
    {
        std::ofstream out(conf.Files.SDO_Server_CANopen, std::ios::binary);
        out << "<SDO_Server_CANopen><SDO_Read>";
        std::string block;
        // Four characters 1048576 times make a block of 4194304 bytes. Written 25 times, that is
        // 26214400 rows. A single block with the opening tags is already longer than the limit in
        // the expected message.
        for (int i = 0; i < 1024 * 1024; ++i)
            block += "<r/>";
        for (int i = 0; i < 25; ++i)
            out << block;
        out << "</SDO_Read></SDO_Server_CANopen>";
    }
    // 512 MB of address space for the whole process.
    const Result result = Run_Cli({"check", conf.Path()}, {std::nullopt, "ulimit -v 524288 && "});
    EXPECT_EQ(result.Exit_Code, 1) << result.Err;
    EXPECT_EQ(result.Out, "SDO_Server_CANopen.xml: Cannot read file " +
                              conf.Files.SDO_Server_CANopen.string() +
                              ": the file is longer than 4194304 bytes\n");
}
#endif

TEST(Cli, Config_Dir_That_Is_Not_A_Folder) {
    TempDir dir;
    Write_Text(dir / "file", "");
    // compile and check give a missing path and a plain file the same answer, unlike diff, which
    // tells the two apart.
    for (const fs::path& path : {dir / "missing", dir / "file"}) {
        for (const char* command : {"compile", "check"}) {
            const Result result = Run_Cli({command, path.string()});
            EXPECT_EQ(result.Exit_Code, 1) << command << " " << path;
            EXPECT_NE(result.Err.find("is not a folder"), std::string::npos) << result.Err;
        }
    }
}

// With --workspace the configuration is named, not given as a folder, and
// check speaks the language that the configurator saved there.
TEST(Cli, Workspace_Names_The_Configuration_And_The_Language) {
    TempDir workspace;
    // The helper prepares a workspace with German saved as its language and returns the state,
    // from which the test takes the folder of the configurations.
    const ProgramState state = test::German_Workspace(workspace.path());
    const fs::path conf = state.Projects_Dir / "Halle 2";
    fs::create_directories(conf / "bin");
    Write_Text(conf / "ParGen.xml", Par_Gen_Xml("<CANopen_IDDev>0</CANopen_IDDev>"));

    // The option may stand before the command with its value as a separate argument, or after it
    // joined by "=". The name contains a space and must arrive as one argument in both.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--workspace", workspace.path().string(), "check", "Halle 2"},
          {"check", "--workspace=" + workspace.path().string(), "--", "Halle 2"}}) {
        const Result checked = Run_Cli(args);
        EXPECT_EQ(checked.Exit_Code, 1) << checked.Err;
        EXPECT_EQ(checked.Out,
                  "ParGen.xml: Fehler CANopen!! Die Ger\xC3\xA4te-ID muss zwischen 1 und 127 "
                  "liegen\n");
    }
    const Result compiled =
        Run_Cli({"--workspace", workspace.path().string(), "compile", "Halle 2"});
    EXPECT_EQ(compiled.Exit_Code, 0) << compiled.Err;
    EXPECT_TRUE(fs::exists(conf / "bin" / "bank2.bin"));

    // A name with no folder in an existing workspace gets the same complaint as a bad path.
    const Result unknown = Run_Cli({"--workspace", workspace.path().string(), "check", "Halle 3"});
    EXPECT_EQ(unknown.Exit_Code, 1);
    EXPECT_NE(unknown.Err.find("is not a folder"), std::string::npos) << unknown.Err;
    // With the workspace itself missing, the message names the workspace and not the configuration
    // "x", and the folder must not be created by asking for it.
    const Result no_workspace =
        Run_Cli({"--workspace", (workspace / "none").string(), "check", "x"});
    EXPECT_EQ(no_workspace.Exit_Code, 1);
    EXPECT_EQ(no_workspace.Err,
              "lumarsel-cli: " + (workspace / "none").string() + " is not a folder\n");
    EXPECT_FALSE(fs::exists(workspace / "none"));
}

// A configuration named beyond ASCII, as engineers name them ("Halle_Süd"),
// reaches every command whole; on Windows, where arguments come in the ANSI
// code page, this is the wide command line's work.
TEST(Cli, Every_Command_Takes_A_Folder_Named_Beyond_Ascii) {
    TempDir root;
    // The "d" is written as \x64 because a hex escape takes in every hex digit that follows:
    // "\xBCd" would be read as one value, 0xBCD, which does not fit a char.
    const std::string plant = Path_Text(root / "Halle_S\xC3\xBC\x64");
    const std::string unit = Path_Text(root / "Halle_S\xC3\xBC\x64_2");
    const std::string csv = Path_Text(root / "CSV_\xC3\xA4");
    // u8path reads the text as UTF-8 on every platform; a path made from a plain string would be
    // read in the ANSI code page on Windows.
    const ConfigurationFiles files = Configuration_Files_In(fs::u8path(plant));
    fs::create_directories(files.Bin_Dir);
    Write_ParGen(files.ParGen, Editor_Defaults());
    test::Write_Full_Configuration(files, {2, 1, 1, 1, 1, 1});
    // The order matters, as later commands use what earlier ones leave: dump reads the image of
    // the first compile, import-csv the folder that export-csv wrote, and the last compile the
    // unit that derive made. The number is the expected exit code. The last entry also shows that
    // compile takes several folders in one call.
    const std::pair<std::vector<std::string>, int> commands[] = {
        {{"compile", plant}, 0},
        {{"check", plant}, 0},
        {{"eds", plant, plant + "/D\xC3\xBC.eds"}, 0},
        {{"dcf", plant, plant + "/D\xC3\xBC.dcf"}, 0},
        {{"map", "--svg", plant + "/Karte_\xC3\xBC.svg", plant}, 3}, // its rows share positions
        {{"doc", "--output", plant + "/Blatt_\xC3\xBC.md", plant}, 0},
        {{"dump", plant + "/bin/bank1.bin"}, 0},
        {{"diff", plant, plant}, 0},
        {{"export-csv", plant, csv}, 0},
        {{"import-csv", plant, csv}, 0},
        {{"derive", plant, unit, "--node-id", "9", "--ip", "127.0.0.9"}, 0},
        {{"compile", plant, unit}, 0},
    };
    for (const auto& [command, status] : commands) {
        const test::Result result = test::Run_Cli(command);
        EXPECT_EQ(result.Exit_Code, status) << command[0] << ": " << result.Err;
    }
    // Exit codes alone would not show a garbled name, as the output could lie beside the intended
    // file. So each file is looked up under the exact name that was asked for.
    for (const char* made : {"/D\xC3\xBC.eds", "/D\xC3\xBC.dcf", "/Karte_\xC3\xBC.svg",
                             "/Blatt_\xC3\xBC.md", "/bin/bank2.bin"})
        EXPECT_TRUE(fs::is_regular_file(fs::u8path(plant + made))) << made;
    // The image of the second folder, named on the last compile's command line beside the first.
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(unit) / "bin" / "bank1.bin"));
}

} // namespace
} // namespace lumarsel
