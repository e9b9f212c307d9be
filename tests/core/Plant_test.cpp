// A plant of many converters: the DCF of a unit, units derived from a
// template, and compiling many configurations in one call.
#include "analysis/ConfigDiff.h"
#include "analysis/ImageDump.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "description_files/Dcf.h"
#include "description_files/Eds.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "localisation/MessageCatalogue.h"
#include "plant/Derive.h"
#include "support/Cli.h"
#include "support/Configuration.h"
#include "support/EdsSources.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::Configuration;
using test::Read_Text;
using test::Result;
using test::Run_Cli;
using test::TempDir;
using test::Write_Text;

const fs::path Eds_Fixtures = fs::path(LUMARSEL_FIXTURES) / "eds";

// Wraps the keys as the body of a ParGen.xml with its version comment. Empty children give a valid
// file without keys, which the tests treat differently from having no file.
std::string Par_Gen_Xml(const std::string& children) {
    return "<Par_Gen>" + children + "</Par_Gen><!--SW_VERSION = 1.000-->";
}

// Reads four bytes, lowest first: 2A 00 00 00 gives 42. The caller must make sure that offset + 3
// lies within the image. The top byte is cast before its shift because, promoted to int, a value
// of 0x80 or more would reach the sign bit.
uint32_t U32_At(const std::vector<uint8_t>& image, size_t offset) {
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 |
           static_cast<uint32_t>(image[offset + 3]) << 24;
}

// Every entry of `folder`, hidden ones included.
using test::Entries;

// --- DCF ---------------------------------------------------------------------

TEST(Dcf, Is_The_Eds_Byte_For_Byte_Followed_By_The_Commissioning_Section) {
    TempDir dir;
    const fs::path folder = dir / "Hall 2 unit 7";
    fs::create_directory(folder);
    const ConfigurationFiles files = Configuration_Files_In(folder);
    for (const char* table : {"PDO_CANopen.xml", "SDO_Server_CANopen.xml"})
        fs::copy_file(Eds_Fixtures / "edges" / table, folder / table);
    Write_Text(files.ParGen, Par_Gen_Xml("<CANopen_IDDev>42</CANopen_IDDev>"
                                         "<CANopen_BAUDRATE>6</CANopen_BAUDRATE>"));
    // One fixed time goes to both writers. With the clock read twice, the time stamps in the two
    // files could differ and the comparison byte for byte would fail.
    const EDS_Time time{2026, 3, 7, 12, 30};
    Write_EDS_File(files, dir / "unit.eds", time);
    Write_DCF_File(files, dir / "unit.dcf", time);

    const std::string eds = Read_Text(dir / "unit.eds");
    const std::string dcf = Read_Text(dir / "unit.dcf");
    // Stops the test if the DCF is not longer than the EDS, since substr throws when its start
    // lies beyond the end.
    ASSERT_GT(dcf.size(), eds.size());
    EXPECT_EQ(dcf.substr(0, eds.size()), eds);
    // The section brings together three sources: the node ID from ParGen.xml, the name from the
    // folder, and the bit rate from index 6, written as 500.
    EXPECT_EQ(dcf.substr(eds.size()), "[DeviceComissioning]\r\n"
                                      "NodeID=42\r\n"
                                      "NodeName=Hall 2 unit 7\r\n"
                                      "Baudrate=500\r\n"
                                      "NetNumber=1\r\n"
                                      "NetworkName=CANopen\r\n"
                                      "CANopenManager=0\r\n"
                                      "LSS_SerialNumber=0\r\n"
                                      "\r\n");
    // The EDS part keeps the EDS's own file name.
    EXPECT_NE(dcf.find("\r\nFileName=DALI_CANopen.eds\r\n"), std::string::npos);

    // The file's text is ASCII whatever the folder is called.
    const fs::path accented = dir / "Halle \xC3\xBC";
    fs::create_directory(accented);
    // The accented letter is two bytes in UTF-8 and each byte becomes an underscore, hence two of
    // them for one letter.
    EXPECT_EQ(Read_Commissioning(Configuration_Files_In(accented)).Node_Name, "Halle __");
}

// The node ID and bit rate are those the compiled parameter block gives the
// device, fall-backs included.
TEST(Dcf, Node_ID_And_Baudrate_Agree_With_The_Compiled_Image) {
    struct Case {
        std::optional<std::string> Children; // ParGen.xml's keys; nullopt: no file
        uint32_t Node_ID;
        uint32_t Baudrate;
    };
    const auto baud = [](const std::string& index) {
        return "<CANopen_IDDev>5</CANopen_IDDev><CANopen_BAUDRATE>" + index + "</CANopen_BAUDRATE>";
    };
    // Indices 0 to 8 pick a rate. An index outside them, one that is no number and a missing one
    // all give 1000. A missing or unreadable node ID gives 1. Without any file the values are 0
    // and 125 instead. Hexadecimal is read with 0x or $, so 0x4 is index 4 and $7F is node 127.
    const Case cases[] = {
        {std::nullopt, 0, 125},
        {"", 1, 1000},
        {baud("0"), 5, 10},
        {baud("1"), 5, 20},
        {baud("2"), 5, 50},
        {baud("3"), 5, 100},
        {baud("4"), 5, 125},
        {baud("5"), 5, 250},
        {baud("6"), 5, 500},
        {baud("7"), 5, 800},
        {baud("8"), 5, 1000},
        {baud("9"), 5, 1000},
        {baud("-1"), 5, 1000},
        {baud("2147483647"), 5, 1000},
        {baud("fast"), 5, 1000},
        {baud("0x4"), 5, 125},
        {"<CANopen_IDDev>$7F</CANopen_IDDev>", 127, 1000},
        {"<CANopen_IDDev>node</CANopen_IDDev><CANopen_BAUDRATE>5</CANopen_BAUDRATE>", 1, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Children.value_or("no ParGen.xml"));
        // Keeps the first two cases apart: an absent value creates no ParGen.xml, an empty string
        // creates one without keys.
        const Configuration conf(c.Children ? std::optional(Par_Gen_Xml(*c.Children))
                                            : std::nullopt);
        const Commissioning commissioning = Read_Commissioning(conf.Files);
        EXPECT_EQ(commissioning.Node_ID, c.Node_ID);
        EXPECT_EQ(commissioning.Baudrate, c.Baudrate);
        const Images images = Compile_Images(conf.Files);
        // The same values are looked up in the compiled image, so the DCF and the device cannot
        // drift apart unnoticed. The image holds the rate in bit/s and the commissioning record in
        // kbit/s, which is why 125 is compared as 125000.
        EXPECT_EQ(U32_At(images.Bank1, 0x09C), commissioning.Node_ID);
        EXPECT_EQ(U32_At(images.Bank1, 0x000), commissioning.Baudrate * 1000);
    }
}

TEST(Dcf, Cli_Writes_The_Eds_Of_The_Eds_Command_Plus_The_Section_Or_Nothing) {
    Configuration conf(Par_Gen_Xml("<CANopen_IDDev>9</CANopen_IDDev>"));
    for (const char* table : {"PDO_CANopen.xml", "SDO_Server_CANopen.xml"})
        fs::copy_file(Eds_Fixtures / "edges" / table, conf.Dir / table);
    const fs::path eds = conf.Dir / "out.eds", dcf = conf.Dir / "out.dcf";
    // The two commands run one after the other and each stamps its own time, so the stamps are
    // removed below before the texts are compared.
    ASSERT_EQ(Run_Cli({"eds", conf.Path(), eds.string()}).Exit_Code, 0);
    const Result result = Run_Cli({"dcf", conf.Path(), dcf.string()});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    EXPECT_EQ(result.Out + result.Err, "");
    const std::string eds_text = test::Without_Time_Stamp(Read_Text(eds));
    const std::string dcf_text = test::Without_Time_Stamp(Read_Text(dcf));
    // The length used for the cut is that of the EDS text without its stamp, matching the DCF text
    // treated the same way.
    EXPECT_EQ(dcf_text.substr(0, eds_text.size()), eds_text);
    EXPECT_EQ(dcf_text.substr(eds_text.size()), Commissioning_Text(Read_Commissioning(conf.Files)));

    // A ParGen.xml that is not XML fails the command before anything is written.
    Write_Text(conf.Files.ParGen, "<Par_Gen><CANopen_IDDev>9</Par_Gen>");
    // The target already has content, so the last check can tell a command that wrote nothing from
    // one that emptied or replaced the file.
    Write_Text(dcf, "old");
    const Result failed = Run_Cli({"dcf", conf.Path(), dcf.string()});
    EXPECT_EQ(failed.Exit_Code, 1);
    EXPECT_NE(failed.Err.find("ParGen.xml"), std::string::npos) << failed.Err;
    EXPECT_EQ(Read_Text(dcf), "old");
}

// --- Variants ----------------------------------------------------------------

// A template as the configurator leaves it: ParGen.xml from the editor's
// writer, all map tables and a DALI list with options, and compiled images.
struct Template {
    // Must come first, as Path and then Files are initialised from it.
    TempDir Dir;
    fs::path Path = Dir / "template";
    ConfigurationFiles Files = Configuration_Files_In(Path);

    // The order matters: the images are compiled from the files on disk, so ParGen.xml and the
    // tables have to be written before. The images are there so that a test can show that deriving
    // does not hand them on.
    Template() {
        fs::create_directories(Files.Bin_Dir);
        Par_Gen record = Editor_Defaults();
        record[ParGenKey::CANopen_BAUDRATE] = "6";
        record[ParGenKey::MTCPs_EN_GAT] = "1";
        record[ParGenKey::DALI_ENABLE_DALI_2] = "1";
        Write_ParGen(Files.ParGen, record);
        test::Write_Full_Configuration(Files, {3, 2, 2, 1, 2, 2});
        Write_Images(Files, Compile_Images(Files));
    }
};

// Pointers to members, so one loop can compare the same file of two configurations. ParGen.xml is
// not among them because deriving changes it.
constexpr fs::path ConfigurationFiles::*Copied[] = {
    &ConfigurationFiles::DALI_Access, &ConfigurationFiles::SDO_Server_CANopen,
    &ConfigurationFiles::SDO_Client_CANopen, &ConfigurationFiles::PDO_CANopen};

TEST(Derive, Changes_Only_Node_ID_And_IP_And_Leaves_Bin_Empty) {
    Template tpl;
    const fs::path unit = tpl.Dir / "unit";
    // The odd spellings are deliberate input: a leading zero, blanks around the parts and a
    // hexadecimal part. With the last value true, the map tables must come out as in the template
    // although the node ID changes.
    Derive_Unit(tpl.Path, unit, {"017", " 127 . 0.0.0x20 ", std::nullopt, true},
                Built_In_Catalogue());
    const ConfigurationFiles files = Configuration_Files_In(unit);
    for (const auto file : Copied)
        EXPECT_EQ(Read_Text(files.*file), Read_Text(tpl.Files.*file)) << (files.*file);
    // The expected file starts from the template's own record, gets just the five changed keys and
    // goes through the same writer. Any other key touched by deriving would therefore show as a
    // difference.
    Par_Gen expected = With_Editor_Defaults(Read_ParGen(tpl.Files.ParGen));
    expected[ParGenKey::CANopen_IDDev] = "017"; // as typed, as the editor keeps it
    expected[ParGenKey::MTCPs_IP1] = "127";
    expected[ParGenKey::MTCPs_IP2] = "0";
    expected[ParGenKey::MTCPs_IP3] = "0";
    // The blanks around the parts are dropped, but the number keeps its form: 0x20 is not turned
    // into 32.
    expected[ParGenKey::MTCPs_IP4] = "0x20";
    Write_ParGen(tpl.Dir / "expected.xml", expected);
    EXPECT_EQ(Read_Text(files.ParGen), Read_Text(tpl.Dir / "expected.xml"));
    EXPECT_TRUE(fs::is_directory(files.Bin_Dir));
    EXPECT_TRUE(fs::is_empty(files.Bin_Dir)) << "the template's images are not the unit's";
    // Entries lists hidden names too, so this also shows that no work folder was left beside the
    // unit.
    EXPECT_EQ(Entries(tpl.Dir.path()), (std::set<std::string>{"template", "unit", "expected.xml"}));

    // With the template's own values, the editor's file comes back unchanged.
    const fs::path same = tpl.Dir / "same";
    // The fourth value is left out here, and the node ID is the template's own, so there is
    // nothing to move.
    Derive_Unit(tpl.Path, same, {"1", "192.168.0.10", std::nullopt}, Built_In_Catalogue());
    EXPECT_EQ(Read_Text(same / "ParGen.xml"), Read_Text(tpl.Files.ParGen));
}

TEST(Derive, Dali_From_Replaces_The_List_Byte_For_Byte_And_An_Empty_Folder_Is_Filled) {
    Template tpl;
    // The uneven indentation and line breaks would not survive parsing and writing again, so an
    // equal text shows that the file was copied as it is.
    const std::string list = "<DALI_Access>\n <DALI_ID_DEVICE_3>1</DALI_ID_DEVICE_3>\n"
                             " <DALI_ID_DEVICE_3_DIMMING_MODE>Start Break"
                             "</DALI_ID_DEVICE_3_DIMMING_MODE>\n</DALI_Access>\n";
    Write_Text(tpl.Dir / "list.xml", list);
    const fs::path unit = tpl.Dir / "unit";
    fs::create_directory(unit);
    // Appending an empty name gives the path a trailing separator. The last part of such a path is
    // empty, so code that takes the unit's name from it has to cope with that.
    Derive_Unit(tpl.Path, unit / "", {"5", "127.0.0.5", tpl.Dir / "list.xml", true},
                Built_In_Catalogue());
    EXPECT_EQ(Read_Text(unit / "DALI_Access.xml"), list);
    EXPECT_EQ(Read_Text(unit / "PDO_CANopen.xml"), Read_Text(tpl.Files.PDO_CANopen));
}

// Every refusal is decided before anything is written: no unit folder, no
// work folder beside it, an existing target untouched.
TEST(Derive, Refusals_Write_Nothing) {
    Template tpl;
    // Well-formed at the start only: the inner element is not closed, so the list must be parsed
    // before the unit is written, not merely copied.
    Write_Text(tpl.Dir / "broken.xml", "<DALI_Access><DALI_ID_DEVICE_1>1</DALI_Access>");
    const fs::path bare = tpl.Dir / "bare", partial = tpl.Dir / "partial";
    fs::create_directories(bare);
    fs::create_directories(partial);
    // Valid XML with a node ID but no IP keys, so it passes the check for a missing file and fails
    // the one for missing keys.
    Write_Text(partial / "ParGen.xml", Par_Gen_Xml("<CANopen_IDDev>4</CANopen_IDDev>"));
    const fs::path taken = tpl.Dir / "taken";
    fs::create_directories(taken);
    Write_Text(taken / "notes.txt", "mine");

    struct Case {
        fs::path From;
        fs::path To;
        Unit_Values Unit;
        std::string Error; // the start of the error's text
    };
    const fs::path unit = tpl.Dir / "unit";
    // The node ID is tried just outside its range of 1 to 127, with 0 and 128, and as a word. The
    // address is tried with three parts, with five and with 256. The last rows are about folders:
    // a template as its own target is refused like any other folder with content, and a missing
    // parent is not created.
    const Case cases[] = {
        {tpl.Path, unit, {"0", "127.0.0.1", {}}, "ParGen.xml: Error CANopen!! Device ID must"},
        {tpl.Path, unit, {"128", "127.0.0.1", {}}, "ParGen.xml: Error CANopen!! Device ID must"},
        {tpl.Path, unit, {"seven", "127.0.0.1", {}}, "ParGen.xml: Error CANopen!!"},
        {tpl.Path, unit, {"7", "127.0.0", {}}, "\"127.0.0\" is not an IP address"},
        {tpl.Path, unit, {"7", "127.0.0.256", {}}, "\"127.0.0.256\" is not an IP address"},
        {tpl.Path, unit, {"7", "127.0.0.1.1", {}}, "\"127.0.0.1.1\" is not an IP address"},
        {tpl.Path, unit, {"7", "127.0.0.1", tpl.Dir / "broken.xml"}, "broken.xml"},
        {tpl.Path, unit, {"7", "127.0.0.1", tpl.Dir / "none.xml"}, "Cannot read file"},
        {bare, unit, {"7", "127.0.0.1", {}}, "The template has no ParGen.xml"},
        {partial, unit, {"7", "127.0.0.1", {}}, "The template's ParGen.xml lacks MTCPs_IP1, "},
        {tpl.Dir / "nowhere", unit, {"7", "127.0.0.1", {}}, "is not a folder"},
        {tpl.Path, taken, {"7", "127.0.0.1", {}}, "already exists and is not an empty folder"},
        {tpl.Path, tpl.Path, {"7", "127.0.0.1", {}}, "already exists and is not an empty folder"},
        {tpl.Path,
         tpl.Dir / "no" / "unit",
         {"7", "127.0.0.1", {}},
         "Cannot create " + (tpl.Dir / "no" / "unit").string() + ": No such file"},
    };
    // Taken after all the fixtures are in place, so each case is compared with the same state and
    // the first one to leave something behind is the one reported.
    const std::set<std::string> before = Entries(tpl.Dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Error);
        try {
            Derive_Unit(c.From, c.To, c.Unit, Built_In_Catalogue());
            // Does not end the test, so the remaining cases still run when one of them derives a
            // unit it should have refused.
            ADD_FAILURE() << "derived";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << error.what();
        }
        EXPECT_EQ(Entries(tpl.Dir.path()), before);
    }
    EXPECT_EQ(Read_Text(taken / "notes.txt"), "mine");
    EXPECT_EQ(Entries(taken), std::set<std::string>{"notes.txt"});
}

#ifndef _WIN32
// A run killed half way leaves its hidden folder, which the next run for
// the same unit removes, as the writers remove their temporary files.
TEST(Derive, The_Folder_Of_A_Killed_Run_Goes_At_The_Next_Run) {
    Template tpl;
    std::set<std::string> before = Entries(tpl.Dir.path());
    // The run that is killed needs a process of its own. The child works in the same temporary
    // folder as the parent, so the parent can look at what it leaves.
    const pid_t child = fork();
    if (child == 0) {
        // Called at the steps of the file writers; returning 0 lets a step go on. The exit comes
        // just before PDO_CANopen.xml gets its final name, when the unit is only partly written,
        // and no destructor runs that could clean up.
        Set_File_Step_Hook([](File_Step step, const fs::path& path) {
            if (step == File_Step::Rename && path.filename() == "PDO_CANopen.xml") _exit(9);
            return 0;
        });
        Derive_Unit(tpl.Path, tpl.Dir / "unit", {"7", "127.0.0.1", {}}, Built_In_Catalogue());
        // Leaves with a status other than 9, so a hook that did not fire is noticed below. It must
        // be _exit: a normal return would run the destructor of the child's copy of tpl and remove
        // the folder the parent still uses.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Makes sure the child ended in the hook and not in some other way; otherwise the count of
    // entries below would mean nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    EXPECT_EQ(Entries(tpl.Dir.path()).size(), before.size() + 1); // the hidden folder
    // The hook was set in the child only, so this run in the parent goes through undisturbed.
    Derive_Unit(tpl.Path, tpl.Dir / "unit", {"7", "127.0.0.1", {}}, Built_In_Catalogue());
    before.insert("unit");
    EXPECT_EQ(Entries(tpl.Dir.path()), before);
}
#endif

// A write that fails half way leaves no half folder behind.
TEST(Derive, A_Failed_Write_Leaves_No_Folder) {
    Template tpl;
    const std::set<std::string> before = Entries(tpl.Dir.path());
    // A result other than 0 makes the step fail with that error number, here as if the disk were
    // full. The previous hook is kept so that it can be put back.
    const File_Step_Hook old = Set_File_Step_Hook([](File_Step step, const fs::path& path) {
        return step == File_Step::Rename && path.filename() == "PDO_CANopen.xml" ? ENOSPC : 0;
    });
    try {
        Derive_Unit(tpl.Path, tpl.Dir / "unit", {"7", "127.0.0.1", {}}, Built_In_Catalogue());
        ADD_FAILURE() << "derived";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("PDO_CANopen.xml"), std::string::npos)
            << error.what();
    }
    // The hook outlives this test, so it has to be restored or later tests in the process would
    // fail at the same file. ADD_FAILURE and the catch above both let control reach this line.
    Set_File_Step_Hook(old);
    EXPECT_EQ(Entries(tpl.Dir.path()), before);
}

TEST(Derive, Cli_Takes_The_Required_Options) {
    Template tpl;
    const std::string from = tpl.Path.string(), to = (tpl.Dir / "unit").string();
    // Each is a mistake in the command line itself: a required option or the target left out, an
    // argument too many, or an option the command does not take. They give status 2, unlike a
    // command that is well formed but fails, which gives 1.
    const std::vector<std::vector<std::string>> wrong = {
        {"derive", from, to},
        {"derive", from, to, "--node-id", "7"},
        {"derive", from, to, "--ip", "127.0.0.1"},
        {"derive", from, "--node-id", "7", "--ip", "127.0.0.1"},
        {"derive", from, to, "extra", "--node-id", "7", "--ip", "127.0.0.1"},
        {"derive", from, to, "--node-id", "7", "--ip", "127.0.0.1", "--json"},
        {"--workspace", from, "derive", from, to, "--node-id", "7", "--ip", "127.0.0.1"},
        {"compile", from, "--node-id", "7"},
    };
    for (const auto& args : wrong) {
        const Result result = Run_Cli(args);
        EXPECT_EQ(result.Exit_Code, 2) << args.size() << " arguments";
    }
    EXPECT_FALSE(fs::exists(to));

    // Mixes both ways of giving an option and puts the options before the folders. Without
    // --keep-cob-ids the identifiers follow the node: $181 loses the template's node 1 and gains
    // 7, which makes $187.
    Result result = Run_Cli({"derive", "--node-id=7", "--ip", "127.0.0.1", from, to});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    // One line for each identifier that may follow the node ID.
    EXPECT_NE(result.Out.find("PDO_CANopen.xml, Transmit_PDO row 2: COB-ID $181 moved to $187 "
                              "with the node ID\n"),
              std::string::npos)
        << result.Out;
    EXPECT_EQ(Read_ParGen(fs::path(to) / "ParGen.xml")[ParGenKey::CANopen_IDDev], "7");
    // The folder was filled by the call before, so the same target is now refused, and with status
    // 1 because the command line is in order.
    result = Run_Cli({"derive", from, to, "--node-id", "8", "--ip", "127.0.0.1"});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_EQ(result.Err, "lumarsel-cli: " + to + " already exists and is not an empty folder\n");
}

// --- Compiling many ------------------------------------------------------------

TEST(Compile_Many, One_Line_Per_Folder_Goes_On_After_A_Failure) {
    // The second configuration has a ParGen.xml with an element left open, which fails in the
    // compiler. The fourth folder is a good one, to show that the work goes on after two failures.
    Configuration good, bad(Par_Gen_Xml("<CANopen_IDDev>"));
    Configuration other;
    TempDir none;
    const std::string missing = (none / "missing").string();
    const Result result = Run_Cli({"compile", good.Path(), bad.Path(), missing, other.Path()});
    EXPECT_EQ(result.Exit_Code, 1);
    // With several folders each error belongs to the line of its folder on standard output, so the
    // error stream stays empty.
    EXPECT_EQ(result.Err, "");
    // The expected text comes from calling the compiler directly, so this test does not depend on
    // the wording of the message.
    std::string compile_error;
    try {
        Compile_Images(bad.Files);
    } catch (const Error& error) {
        compile_error = error.what();
    }
    // Guards the comparison below: had the compiler not thrown, an empty text would be expected
    // there.
    ASSERT_NE(compile_error, "");
    EXPECT_EQ(result.Out, good.Path() + ": OK\n" + bad.Path() + ": " + compile_error + "\n" +
                              missing + ": " + missing + " is not a folder\n" + other.Path() +
                              ": OK\n");
    EXPECT_TRUE(fs::exists(good.Files.Bank2));
    EXPECT_TRUE(fs::exists(other.Files.Bank2));
    // The folder that failed must not be left with an image that could be taken for a good one.
    EXPECT_FALSE(fs::exists(bad.Files.Bank1));

    // Everything after the two dashes is a folder, even if its name were to look like an option.
    const Result all_good = Run_Cli({"compile", "--", good.Path(), other.Path()});
    EXPECT_EQ(all_good.Exit_Code, 0);
    EXPECT_EQ(all_good.Out, good.Path() + ": OK\n" + other.Path() + ": OK\n");
}

TEST(Compile_Many, Workspace_Names_Several_Configurations) {
    TempDir workspace;
    for (const char* name : {"Hall 1", "Hall 2"})
        fs::create_directories(workspace / "PROJECTS" / name / "bin");
    // With a workspace the arguments are names, looked up under PROJECTS. A line begins with the
    // name as it was given, while the error for Hall 3 shows the full path that was tried.
    const Result result = Run_Cli(
        {"--workspace", workspace.path().string(), "compile", "Hall 1", "Hall 3", "Hall 2"});
    EXPECT_EQ(result.Exit_Code, 1);
    const std::string hall_3 = (workspace / "PROJECTS" / "Hall 3").string();
    EXPECT_EQ(result.Out, "Hall 1: OK\nHall 3: " + hall_3 + " is not a folder\nHall 2: OK\n");
    for (const char* name : {"Hall 1", "Hall 2"})
        EXPECT_TRUE(fs::exists(workspace / "PROJECTS" / name / "bin" / "bank1.bin")) << name;
}

// --- A plant -------------------------------------------------------------------

std::string Name_Of(const std::string& difference) {
    return difference.substr(0, difference.find(": \""));
}

// A set, so the order of the differences does not matter and a field named more than once counts
// once.
std::set<std::string> Differing_Fields(const fs::path& a, const fs::path& b) {
    std::set<std::string> names;
    for (const std::string& line :
         Differences(Image_Values(Read_Image_Dump(a)), Image_Values(Read_Image_Dump(b))))
        names.insert(Name_Of(line));
    return names;
}

// Ten units from one template, all compiled in one call: each unit's images
// differ from the template's in the changed fields only.
TEST(Plant, Ten_Units_Differ_From_The_Template_Only_Where_They_Were_Changed) {
    Template tpl;
    const fs::path other_list = tpl.Dir / "hall_b.xml";
    Write_Text(other_list, "<DALI_Access><DALI_ID_DEVICE_0>0</DALI_ID_DEVICE_0>"
                           "<DALI_ID_DEVICE_1>1</DALI_ID_DEVICE_1>"
                           "<DALI_ID_DEVICE_63_RECALL_LEVEL>Recall Old Value Level for Switch"
                           "</DALI_ID_DEVICE_63_RECALL_LEVEL></DALI_Access>");
    // The template is compiled along with its units, which makes eleven folders, so all images
    // compared below come from the same call.
    std::vector<std::string> compile = {"compile", tpl.Path.string()};
    const auto started = std::chrono::steady_clock::now();
    for (int k = 1; k <= 10; ++k) {
        const fs::path unit = tpl.Dir / ("unit " + std::to_string(k));
        // Unit k gets node 10 + k, so 11 to 20, all different from the template's node 1. The
        // identifiers are kept; otherwise they would move with the node and the second bank would
        // differ in more than the DALI list.
        std::vector<std::string> derive = {"derive",
                                           tpl.Path.string(),
                                           unit.string(),
                                           "--node-id",
                                           std::to_string(10 + k),
                                           "--ip",
                                           "127.0.0." + std::to_string(k),
                                           "--keep-cob-ids"};
        // Only the even units get the other list, so the odd ones serve as the check that the
        // second bank stays the same without it.
        if (k % 2 == 0) derive.insert(derive.end(), {"--dali-from", other_list.string()});
        const Result derived = Run_Cli(derive);
        ASSERT_EQ(derived.Exit_Code, 0) << derived.Err;
        compile.push_back(unit.string());
    }
    const auto derived = std::chrono::steady_clock::now();
    const Result compiled = Run_Cli(compile);
    const auto done = std::chrono::steady_clock::now();
    ASSERT_EQ(compiled.Exit_Code, 0) << compiled.Out;
    const auto ms = [](auto span) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    };
    // The times are only printed. No limit is set on them, so a slow machine cannot make the test
    // fail.
    std::printf("[ timing ] ten derive calls %lld ms, one compile of eleven folders %lld ms\n",
                static_cast<long long>(ms(derived - started)),
                static_cast<long long>(ms(done - derived)));

    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        const ConfigurationFiles unit =
            Configuration_Files_In(tpl.Dir / ("unit " + std::to_string(k)));
        // Compared as exact sets, so a difference that is missing is found as well as one too
        // many. The checksum belongs in it because it changes with the two values in its block.
        EXPECT_EQ(
            Differing_Fields(tpl.Files.Bank1, unit.Bank1),
            (std::set<std::string>{"parameter block, CANopen node ID",
                                   "parameter block, IP address", "parameter block, checksum"}));
        const std::set<std::string> bank2 = Differing_Fields(tpl.Files.Bank2, unit.Bank2);
        if (k % 2 == 1) {
            EXPECT_TRUE(bank2.empty());
        } else {
            // Checked first because the loop below would pass without a single difference, and the
            // new list would then not have reached the image.
            EXPECT_FALSE(bank2.empty());
            for (const std::string& name : bank2)
                EXPECT_EQ(name.rfind("DALI device ", 0), 0u) << name;
        }
        // Reads the image file the command wrote and expects the reader to find nothing wrong with
        // it, the checksum having changed with the values.
        const Image_Dump block = Read_Image_Dump(unit.Bank1);
        EXPECT_TRUE(block.Problems.empty());
        // Compiles the unit once more in memory and reads the node ID straight from its place in
        // the block, independent of the names the comparison above relies on.
        EXPECT_EQ(U32_At(Compile_Images(unit).Bank1, 0x09C), static_cast<uint32_t>(10 + k));
    }
}

} // namespace
} // namespace lumarsel
