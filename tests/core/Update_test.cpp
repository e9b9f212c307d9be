#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/Bank2.h"
#include "images/ImageCompiler.h"
#include "shell/Settings.h"
#include "shell/Workspace.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/UpdateFakes.h"
#include "update/Boot.h"

#include <gtest/gtest.h>

using namespace lumarsel;
using namespace lumarsel::test;
namespace fs = std::filesystem;

namespace {

// Each number of the script is how one request ends: the bytes of data in the reply, 0 for
// silence, or Socket_Error. A script shorter than the check goes on with its last number, so {0}
// is a device that stays silent.
Fake_Echo_Client Echo(Fake_Clock& clock, std::deque<long> script) {
    return Fake_Echo_Client(clock, std::move(script));
}

} // namespace

TEST(Send_Ping, AnsweringDeviceEndsAfterTwoRepliesWithData) {
    Fake_Clock clock;
    auto client = Echo(clock, {1016});
    const Ping_Outcome outcome = Send_Ping(client, clock, "127.0.0.1");
    EXPECT_TRUE(outcome.Reached);
    EXPECT_EQ(outcome.Last, Ping_Res::Data);
    // One answer does not end the check, a second one has to follow. ASSERT also guards the index
    // below.
    ASSERT_EQ(client.hosts.size(), 2u);
    EXPECT_EQ(client.hosts[0], (IPv4_Address{127, 0, 0, 1}));
    EXPECT_EQ(clock.pauses, 2); // one pause after every request
    // The request carries the address text, filled up to the packet size.
    ASSERT_EQ(client.last_data.size(), Echo_Packet_Size - 8);
    // The address has 9 characters; the tenth byte compared is the zero after it. The length is
    // passed because a string made from the literal alone would stop before that zero.
    EXPECT_EQ(client.last_data.substr(0, 10), std::string("127.0.0.1\0", 10));
}

TEST(Send_Ping, SilentAddressKeepsAskingForFiveSeconds) {
    Fake_Clock clock;
    const Milliseconds start = clock.now;
    auto client = Echo(clock, {0});
    const Ping_Outcome outcome = Send_Ping(client, clock, "10.0.0.7");
    EXPECT_FALSE(outcome.Reached);
    EXPECT_EQ(outcome.Last, Ping_Res::No_Data);
    // Each request takes its 400 ms time-out and a 10 ms pause; the check
    // stops once more than 5000 ms have passed.
    EXPECT_EQ(client.hosts.size(), 13u);
    // Twelve rounds of 410 ms make 4920 ms, still within the limit, so a 13th request is sent and
    // ends at 5330 ms. The upper bound allows for one such round begun just before the limit.
    EXPECT_GT(clock.now - start, Ping_Limit);
    EXPECT_LE(clock.now - start, Ping_Limit + Echo_Timeout + Ping_Pause);
}

TEST(Send_Ping, TheLastOutcomeWins) {
    struct Case {
        const char* name;
        std::deque<long> script;
        bool reached;
        Ping_Res last;
        size_t requests;
    };
    // Two answers with data reach the device, and silence between them does not reset the count.
    // One answer is not enough: in the first case it costs a 10 ms pause, twelve silent rounds
    // bring the clock to 4930 ms, and the 14th request passes the limit.
    const Case cases[] = {
        // A reply, then silence until the time is up: the silence counts.
        {"answer then silence", {32, 0}, false, Ping_Res::No_Data, 14},
        // Silence first, then two answers.
        {"late answers", {0, 0, 8, 8}, true, Ping_Res::Data, 4},
        // Answers spaced by silence: the counter keeps the first one.
        {"answer, silence, answer", {8, 0, 8}, true, Ping_Res::Data, 3},
        // A socket error ends the check at once, keeping the last outcome.
        {"error after silence", {0, Fake_Echo_Client::Socket_Error}, false, Ping_Res::No_Data, 2},
        {"error at once", {Fake_Echo_Client::Socket_Error}, false, Ping_Res::None, 1},
    };
    for (const Case& c : cases) {
        Fake_Clock clock;
        auto client = Echo(clock, c.script);
        const Ping_Outcome outcome = Send_Ping(client, clock, "10.0.0.7");
        EXPECT_EQ(outcome.Reached, c.reached) << c.name;
        EXPECT_EQ(outcome.Last, c.last) << c.name;
        EXPECT_EQ(client.hosts.size(), c.requests) << c.name;
    }
}

TEST(Send_Ping, UnusableAddressesSendNothing) {
    // Each address is unusable in its own way: no numbers, too few or too many parts, a number
    // above 255, letters, a blank inside a number or a sign.
    for (const char* address :
         {"", "...", "1.2.3", "256.0.0.1", "a.b.c.d", "1.2.3.4.5", "1 2.3.4.5", "-1.0.0.0"}) {
        Fake_Clock clock;
        // This client would answer, so an empty host list shows that the address itself stopped
        // the check.
        auto client = Echo(clock, {8});
        const Ping_Outcome outcome = Send_Ping(client, clock, address);
        EXPECT_FALSE(outcome.Reached) << address;
        EXPECT_EQ(outcome.Last, Ping_Res::None) << address;
        EXPECT_TRUE(client.hosts.empty()) << address;
    }
    // Blanks around a number are allowed, as Parse_IP_Address allows them.
    EXPECT_EQ(Numeric_IPv4(" 10. 0 .0.7"), (IPv4_Address{10, 0, 0, 7}));
}

TEST(Job_File, MatchesTheUpdaterFormatByteForByte) {
    struct Case {
        Update_Type type;
        bool read_back;
        const char* ip;
        const char* fixture;
    };
    const Case cases[] = {
        {Update_Type::Firmware_And_Configuration, true, "10.0.0.7",
         "firmware_and_configuration.xml"},
        {Update_Type::Firmware, false, " 10.0.0.7", "firmware_no_read_back.xml"},
        {Update_Type::Configuration, true, "10.0.0.7", "configuration.xml"},
    };
    for (const Case& c : cases) {
        TempDir exe;
        // The paths go into the job file as text and need not exist, so the result is the same on
        // each machine and can be compared with a fixture.
        const Update_Job job{c.ip,
                             c.type,
                             c.read_back,
                             "/ws/MASTER/Sim40718.sim",
                             "/ws/PROJECTS/Plant/bin/bank1.bin",
                             "/ws/PROJECTS/Plant/bin/bank2.bin"};
        Compile_XML_Parameter_New_Boot(job, exe.path());
        EXPECT_EQ(Read_Text(exe / "Ethernet_Update.xml"),
                  Read_Text(std::filesystem::path(LUMARSEL_FIXTURES) / "update" / c.fixture))
            << c.fixture;
    }
}

TEST(Job_File, UnwritableFolderKeepsTheOldFile) {
    TempDir exe;
    Write_Text(exe / "Ethernet_Update.xml", "old job");
    // The owner may still read and enter the folder but not create, rename or remove anything in
    // it. The old file keeps its own rights, so it is the folder that stands in the way.
    std::filesystem::permissions(exe.path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    // Root writes anywhere, and Windows lets a read-only folder take new files.
    if (Folder_Writable(exe.path())) GTEST_SKIP() << "the folder can still be written";
    EXPECT_THROW(Compile_XML_Parameter_New_Boot(Update_Job{}, exe.path()), Error);
    EXPECT_EQ(Read_Text(exe / "Ethernet_Update.xml"), "old job");
}

class Update_Button : public ::testing::Test {
protected:
    TempDir exe;
    ProgramState state;
    Fake_Clock clock;
    Recording_Launcher launcher;

    void SetUp() override {
        state.Exe_Dir = exe.path();
        state.Master_Dir = exe / "MASTER";
        state.Conf_Path = exe / "PROJECTS" / "Plant";
        state.Set_Files();
        state.Last_IP_Address = "192.168.2.205";
        std::filesystem::create_directories(state.Files.Bin_Dir);
        Build_Images(state.Files); // as step 8 does before the dialog opens
        std::filesystem::create_directories(state.Master_Dir);
        Write_Text(Firmware(), "firmware");
    }
    fs::path Firmware() const { return state.Master_Dir / "Sim40718.sim"; }
    fs::path Result_File() const { return exe / "Ethernet_Update.result"; }
    Update_Outcome Press(Fake_Echo_Client& client, const Boot_Fields& fields) {
        return Btn_UpdateClick(state, fields, Update_Tools{client, clock, launcher}).Outcome;
    }
};

TEST_F(Update_Button, AnsweringDeviceGetsTheJobAndTheUpdater) {
    auto client = Echo(clock, {8});
    const Boot_Fields fields{{"10", "0", " 0", "7"}, 2, false};
    EXPECT_EQ(Press(client, fields), Update_Outcome::Launched);
    // The four parts are joined as typed, so the blank in " 0" stays in the saved address and in
    // the job file.
    EXPECT_EQ(state.Last_IP_Address, "10.0. 0.7");
    EXPECT_EQ(state.Update_Option, 2);
    EXPECT_FALSE(state.Update_Read_Back);
    // The confirmed address is in the settings file before the updater runs.
    ProgramState reread;
    // A second state, filled from the same folder, shows that the address is on disk and not just
    // in memory.
    reread.Exe_Dir = exe.path();
    Read_Settings(reread);
    EXPECT_EQ(reread.Last_IP_Address, "10.0. 0.7");
    pugi::xml_document job;
    ASSERT_TRUE(job.load_file((exe / "Ethernet_Update.xml").c_str()));
    const pugi::xml_node root = job.child("Ethernet_Update");
    EXPECT_STREQ(root.child_value("IP_Address_Dev"), "10.0. 0.7");
    const pugi::xml_node first = root.child("Operations").child("Operation");
    EXPECT_EQ(first.child_value("Ope_FileName"),
              (exe / "PROJECTS" / "Plant" / "bin" / "bank1.bin").string());
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, exe.path() / Executable_Name("Ethernet_Update"));
    EXPECT_TRUE(launcher.launches[0].arguments.empty());
    EXPECT_FALSE(launcher.launches[0].hidden);
}

TEST_F(Update_Button, TheUpdatersEndIsTheOutcome) {
    for (const Program_End end :
         {Program_End{Program_End::Kind::Exited, 0}, Program_End{Program_End::Kind::Exited, 3},
          Program_End{Program_End::Kind::Crashed, 0},
          Program_End{Program_End::Kind::Still_Running, 0}}) {
        launcher.end = end;
        auto client = Echo(clock, {8});
        const Update_Result result =
            Btn_UpdateClick(state, {{"127", "0", "0", "1"}, 2, true}, {client, clock, launcher});
        // Launched says only that the updater was started. How it ended is in Updater, even after
        // a crash.
        EXPECT_EQ(result.Outcome, Update_Outcome::Launched);
        EXPECT_EQ(result.Updater.How, end.How);
        EXPECT_EQ(result.Updater.Exit_Code, end.Exit_Code);
        // Both parts are needed: the crashed updater and the one still running also carry an exit
        // code of 0.
        EXPECT_EQ(result.Updater.Succeeded(),
                  end.How == Program_End::Kind::Exited && end.Exit_Code == 0);
    }
}

// The firmware types send MASTER's firmware file: without it nothing is
// checked, kept, written or started, and the outcome names the file.
TEST_F(Update_Button, FirmwareTypesNeedTheFirmwareFile) {
    fs::remove(Firmware());
    for (const int type : {0, 1}) {
        auto client = Echo(clock, {8});
        const Update_Result result =
            Btn_UpdateClick(state, {{"127", "0", "0", "1"}, type, true}, {client, clock, launcher});
        EXPECT_EQ(result.Outcome, Update_Outcome::Firmware_Missing);
        EXPECT_EQ(result.Firmware, Firmware());
        EXPECT_TRUE(client.hosts.empty());
    }
    EXPECT_EQ(state.Last_IP_Address, "192.168.2.205");
    EXPECT_EQ(state.Update_Option, 0);
    EXPECT_FALSE(fs::exists(exe / "Ethernet_Update.xml"));
    EXPECT_TRUE(launcher.launches.empty());
    auto client = Echo(clock, {8});
    EXPECT_EQ(Press(client, {{"127", "0", "0", "1"}, 2, true}), Update_Outcome::Launched);
}

// A failure brings the last line the updater left beside the job file; a
// result of an earlier run never passes for this one's.
TEST_F(Update_Button, AFailureSaysWhatTheUpdaterLeft) {
    const struct {
        Program_End end;
        const char* written; // nullptr: the updater writes none
        std::string said;
    } cases[] = {
        {{Program_End::Kind::Exited, 1},
         "sending bank1.bin\nthe device refused the protection code 0x718\n",
         "the device refused the protection code 0x718"},
        {{Program_End::Kind::Exited, 1}, nullptr, ""},
        {{Program_End::Kind::Exited, 0}, "Update done: every operation succeeded.\n", ""},
        {{Program_End::Kind::Crashed, 0}, "half a line", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        Write_Text(Result_File(), "an earlier run's failure\n");
        launcher.end = c.end;
        launcher.running = [&] {
            if (c.written) Write_Text(Result_File(), c.written);
        };
        auto client = Echo(clock, {8});
        const Update_Result result =
            Btn_UpdateClick(state, {{"127", "0", "0", "1"}, 0, true}, {client, clock, launcher});
        EXPECT_EQ(result.Outcome, Update_Outcome::Launched);
        EXPECT_EQ(result.Updater_Said, c.said);
    }
}

TEST(Result_Line, TheLastLineThatSaysSomethingShownSafely) {
    const std::string long_line = std::string(Result_Line_Limit - 1, 'a') + "\xC3\xA4 and more";
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"", ""},
        {" \r\n\n", ""},
        {"first\r\nsecond\r\n\r\n", "second"},
        {"name \x1b[31mred\x07 end", "name  [31mred  end"},
        {long_line, std::string(Result_Line_Limit - 1, 'a') + "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result_Line(c.text), c.line) << c.text;
    EXPECT_EQ(Result_File_For(fs::path("ws") / "Ethernet_Update.xml"),
              fs::path("ws") / "Ethernet_Update.result");
}

// The workspace's own updater first, as it reads the job file beside it;
// else the one shipped with the program, told where the job file is.
TEST(Updater_For, TheWorkspacesOwnUpdaterElseTheShippedOne) {
    TempDir root;
    const fs::path workspace = root / "home" / "Lumarsel";
    const fs::path program = root / "usr" / "bin";
    const fs::path shipped = root / "usr" / "lib" / "lumarsel" / Executable_Name("Ethernet_Update");
    fs::create_directories(workspace);
    fs::create_directories(shipped.parent_path());
    ProgramState state;
    state.Exe_Dir = workspace;
    state.Program_Dir = program;
    const std::vector<std::string> job_option{"--job",
                                              Path_Text(workspace / "Ethernet_Update.xml")};

    // Nothing anywhere: the workspace's, whose start then fails naming it.
    EXPECT_EQ(Updater_For(state).Program, workspace / Executable_Name("Ethernet_Update"));
    EXPECT_TRUE(Updater_For(state).Arguments.empty());

    // An empty file will do, as the choice goes by what exists. Updaters are added from the last
    // choice to the first and none is removed, so each step shows the new one taking precedence
    // over those already there.
    Write_Text(shipped, "");
    EXPECT_EQ(Updater_For(state).Program, shipped);
    EXPECT_EQ(Updater_For(state).Arguments, job_option);

    // Beside the executable (a Windows installation) comes before lib/.
    fs::create_directories(program);
    Write_Text(program / Executable_Name("Ethernet_Update"), "");
    EXPECT_EQ(Updater_For(state).Program, program / Executable_Name("Ethernet_Update"));
    EXPECT_EQ(Updater_For(state).Arguments, job_option);

    Write_Text(workspace / Executable_Name("Ethernet_Update"), "");
    EXPECT_EQ(Updater_For(state).Program, workspace / Executable_Name("Ethernet_Update"));
    EXPECT_TRUE(Updater_For(state).Arguments.empty());
}

TEST_F(Update_Button, NoAnswerOrBadAddressKeepsEverything) {
    // Silence is Device_Not_Found, while a socket error at the first request counts as
    // Bad_Address, like an address that cannot be used. The two bad addresses have a client that
    // would answer, so the refusal cannot come from the ping.
    const struct {
        std::deque<long> script;
        Boot_Fields fields;
        Update_Outcome outcome;
    } cases[] = {
        {{0}, {{"10", "0", "0", "7"}, 1, false}, Update_Outcome::Device_Not_Found},
        {{8}, {{"10", "0", "0", "300"}, 1, false}, Update_Outcome::Bad_Address},
        {{8}, {{"", "", "", ""}, 1, false}, Update_Outcome::Bad_Address},
        {{Fake_Echo_Client::Socket_Error},
         {{"10", "0", "0", "7"}, 1, false},
         Update_Outcome::Bad_Address},
    };
    for (const auto& c : cases) {
        auto client = Echo(clock, c.script);
        EXPECT_EQ(Press(client, c.fields), c.outcome);
    }
    // Checked once after all four clicks. They asked for option 1 without reading back, so a value
    // kept from any of them would differ from the 0 and true expected here.
    EXPECT_EQ(state.Last_IP_Address, "192.168.2.205");
    EXPECT_EQ(state.Update_Option, 0);
    EXPECT_TRUE(state.Update_Read_Back);
    EXPECT_FALSE(std::filesystem::exists(exe / "Ethernet_Update.xml"));
    EXPECT_TRUE(launcher.launches.empty());
}

TEST_F(Update_Button, JobFileThatCannotBeWrittenStartsNoUpdater) {
    std::filesystem::create_directory(exe / "Ethernet_Update.xml"); // cannot be replaced
    auto client = Echo(clock, {8});
    EXPECT_THROW(Press(client, {{"127", "0", "0", "1"}, 0, true}), Error);
    EXPECT_TRUE(launcher.launches.empty());
}

// Images of two compiles are never sent: the update is refused, with a
// message that says to compile again, before anything is kept or started;
// a firmware update sends no image and goes ahead.
TEST_F(Update_Button, ImagesOfTwoCompilesAreNotSent) {
    // Has the right length, so the mismatch with bank1.bin has to be found in the content.
    Write_Text(state.Files.Bin_Dir / "bank2.bin", std::string(Bank2_Size, '\0'));
    // The two options that send the images; option 1, the firmware alone, comes last.
    for (const int type : {0, 2}) {
        auto client = Echo(clock, {8});
        try {
            Press(client, {{"127", "0", "0", "1"}, type, true});
            ADD_FAILURE() << "sent";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("compile the configuration again"),
                      std::string::npos)
                << error.what();
        }
    }
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_EQ(state.Last_IP_Address, "192.168.2.205");
    EXPECT_FALSE(std::filesystem::exists(exe / "Ethernet_Update.xml"));
    auto client = Echo(clock, {8});
    // The mismatched bank2.bin is still in place, so this shows that a firmware update does not
    // depend on it.
    EXPECT_EQ(Press(client, {{"127", "0", "0", "1"}, 1, true}), Update_Outcome::Launched);
}

TEST_F(Update_Button, UpdaterThatCannotStartIsAnError) {
    launcher.failure = "Cannot start Ethernet_Update";
    auto client = Echo(clock, {8});
    EXPECT_THROW(Press(client, {{"127", "0", "0", "1"}, 0, true}), Error);
    // The job file is written before the updater is started, so it remains when the start fails.
    EXPECT_TRUE(std::filesystem::exists(exe / "Ethernet_Update.xml"));
}

TEST(Fields_At_Show, LastAddressWhenItSplitsElseWhatTheFieldsHeld) {
    ProgramState state;
    state.Update_Option = 2;
    state.Update_Read_Back = false;
    // Unlike the numbers of the addresses below, so the result shows which source was used. An
    // address with three parts, a part of 256 or no text at all falls back on these as a whole.
    const std::array<std::string, 4> shown{"1", "2", "3", "4"};
    const struct {
        const char* last;
        std::array<std::string, 4> ip;
    } cases[] = {
        {" 192.168.2.205 ", {"192", "168", "2", "205"}},
        {"192.168.2", shown},
        {"192.168.2.256", shown},
        {"", shown},
    };
    for (const auto& c : cases) {
        state.Last_IP_Address = c.last;
        const Boot_Fields fields = Fields_At_Show(state, shown);
        EXPECT_EQ(fields.IP, c.ip) << c.last;
        // The options come from the state in each case, whether or not the address could be split.
        EXPECT_EQ(fields.Update_Option, 2);
        EXPECT_FALSE(fields.Read_Back);
    }
}
