// A plant commissioned on one machine: units derived from a template, each
// updated through the real updater into its own simulated converter on an
// address of 127/8, some of them failing; the histories of what each got,
// and what a converter holds read back.

// First: it brings winsock2.h, which must come before windows.h.
#include "support/DeviceSimulator.h"

#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "general_parameters/ParGen.h"
#include "images/History.h"
#include "images/ImageCompiler.h"
#include "localisation/MessageCatalogue.h"
#include "plant/PlantRunner.h"
#include "support/Cli.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"
#include "support/Wine.h"
#include "update/EchoClient.h"
#include "update/Ping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(LUMARSEL_DEVSIM) && defined(LUMARSEL_UPDATER)

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using test::DeviceSimulator;
using test::Read_Text;
using test::Result;
using test::Run_Cli;
using test::TempDir;
using test::Write_Text;

// Tries a real echo instead of asking about rights. A thrown Error and a result that is not above
// zero both come back as false, so a test can be skipped where the system refuses the socket.
bool Echo_Allowed(const IPv4_Address& address) {
    try {
        Platform_Echo_Client client;
        return client.Echo(address, "probe", Echo_Timeout) > 0;
    } catch (const Error&) {
        return false;
    }
}

// A macro and not a function because GTEST_SKIP returns from the function it stands in. Inside a
// helper it would leave only the helper, and the test would run on.
#define SKIP_WITHOUT_ECHO()                                                                        \
    if (!Echo_Allowed({127, 0, 0, 1})) GTEST_SKIP() << "this system allows no ICMP socket"

// Builds one row of the PDO table. Pdo_Row("0x201", 100, false) gives 0x201, 2, 100, 101, six
// empty cells, 100 and "PDO 0x201", twelve cells in all. A transmit row has one more, the "Y"
// before the name, so the order of the push_back calls matters.
std::vector<std::string> Pdo_Row(const std::string& cob_id, size_t position, bool transmit) {
    std::vector<std::string> row = {
        cob_id, "2", std::to_string(position), std::to_string(position + 1), "", "", "", "",
        "",     ""};
    row.push_back("100");
    if (transmit) row.push_back("Y");
    row.push_back("PDO " + cob_id);
    return row;
}

// A plant folder of `count` units derived from a template of node 1 whose
// identifiers all follow its node; unit k has node k + 1 and the address
// `prefix` + (k + 1).
struct Plant {
    // Must stay the first member: Template and Units are initialised from it, and members are
    // initialised in the order of their declaration.
    TempDir Dir;
    fs::path Template = Dir / "template";
    fs::path Units = Dir / "units";
    std::vector<fs::path> Folders;
    std::vector<std::string> Addresses;

    Plant(size_t count, const std::string& prefix) {
        const ConfigurationFiles files = Configuration_Files_In(Template);
        // create_directories also makes the missing parents, so the template folder itself exists
        // before the files below are written into it.
        fs::create_directories(files.Bin_Dir);
        fs::create_directories(Units);
        Write_ParGen(files.ParGen, Editor_Defaults());
        Write_Table_File(
            SDO_Server_Table, files.SDO_Server_CANopen,
            {test::Rows(40, test::SDO_Server_Row), test::Rows(10, test::SDO_Server_Row)});
        TablePages pdo;
        // Each identifier is a base plus node 1, such as 0x200 + 1. Deriving moves it with the
        // node, which is what keeps the units from sharing one. The positions 100, 110, 120 and
        // 130 lie ten apart, while a row uses only its position and the next.
        pdo[0] = {Pdo_Row("0x201", 100, false), Pdo_Row("0x301", 110, false)};
        pdo[1] = {Pdo_Row("0x181", 120, true), Pdo_Row("0x281", 130, true)};
        Write_Table_File(PDO_Table, files.PDO_CANopen, pdo);
        Write_DALI_Access(files.DALI_Access, test::Full_DALI_Access());
        // Counts from 1 while the vectors count from 0. Index 7 is therefore unit08 with node 9
        // and an address ending in 9; in general index i has node i + 2. The address ending in 1
        // stays free of units.
        for (size_t k = 1; k <= count; ++k) {
            char name[16];
            // Two digits keep the names in the order of the units when they are sorted as text, up
            // to unit99.
            std::snprintf(name, sizeof name, "unit%02zu", k);
            Folders.push_back(Units / name);
            Addresses.push_back(prefix + std::to_string(k + 1));
            const Result derived =
                Run_Cli({"derive", Template.string(), Folders.back().string(), "--node-id",
                         std::to_string(k + 1), "--ip", Addresses.back()});
            // Throws because the fatal gtest assertions return from a function and cannot be used
            // in a constructor. The exception ends the test before it works on half a plant.
            if (derived.Exit_Code != 0) throw std::runtime_error(derived.Err);
        }
    }

    // The plant file of the units, as plant list writes it.
    fs::path Plant_File() {
        // Goes through the command's standard output, so the tests feed plant update exactly what
        // plant list printed. A second call overwrites plant.csv.
        const Result list = Run_Cli({"plant", "list", Units.string()});
        if (list.Exit_Code != 0) throw std::runtime_error(list.Err);
        const fs::path file = Dir / "plant.csv";
        Write_Text(file, list.Out);
        return file;
    }
};

// The devices of a plant: one simulator per address, each with its memory
// folder, and the options of some.
struct Devices {
    // Declared before Running so that it is destroyed after it: the simulators are gone before the
    // folder they write to is removed.
    TempDir Memory;
    std::vector<std::unique_ptr<DeviceSimulator>> Running;

    // An absent value and an empty list mean different things here: the first leaves the address
    // without a device, the second starts one without extra options. Running can thus be shorter
    // than the address list, so its positions are not unit indices; Folder(k) does go by the
    // unit's index.
    Devices(const std::vector<std::string>& addresses,
            const std::function<std::optional<std::vector<std::string>>(size_t)>& options) {
        for (size_t k = 0; k < addresses.size(); ++k) {
            const auto extra = options(k);
            if (!extra) continue; // no device at this address
            std::vector<std::string> all = {"--memory-out", Folder(k).string()};
            all.insert(all.end(), extra->begin(), extra->end());
            fs::create_directories(Folder(k));
            // Every simulator gets the same numbers and differs only in its address and options.
            // That is how many of them can stand for many converters on one machine.
            Running.push_back(std::make_unique<DeviceSimulator>(LUMARSEL_DEVSIM, all, 2008, 2007,
                                                                60, addresses[k]));
        }
    }
    fs::path Folder(size_t k) const { return Memory / ("device" + std::to_string(k)); }
};

// Returns the raw JSON text of a unit's field, so a string keeps its quotes and a number has none:
// "\"failed\"" but 2. The field has to be present in the unit's object, which has to begin with
// "unit", and the spacing has to be that of the report writer.
std::string Field_Of(const std::string& json, const std::string& unit, const std::string& name) {
    const size_t at = json.find("{\"unit\": \"" + unit + "\"");
    if (at == std::string::npos) return "(no unit " + unit + ")";
    const size_t field = json.find("\"" + name + "\": ", at);
    // The 4 stands for the two quotes around the name, the colon and the blank, so start is the
    // first character of the value.
    const size_t start = field + name.size() + 4;
    // A string ends at its next quote, which the + 1 includes, so it must hold no escaped quote.
    // Any other value ends before the next comma, so it must not be the last field of its object.
    const size_t end = json[start] == '"' ? json.find('"', start + 1) + 1 : json.find(',', start);
    return json.substr(start, end - start);
}

// A unit without a history yet gives no lines. Started and the Ctrl+C test both count on that.
History_Check History_Of(const fs::path& folder) {
    return Check_History_Text(Read_Text(History_File(folder)));
}

// Twenty-four converters at once, three of which fail: one not there, one
// that loses every datagram, one that refuses the protection code.
TEST(PlantUpdate, Twenty_Four_Converters_With_Three_Failing_Are_Reported_And_Recorded) {
    if (test::Under_Wine()) GTEST_SKIP() << test::Wine_Shares_Udp_Ports;
    SKIP_WITHOUT_ECHO();
    Plant plant(24, "127.0.0.");
    // All units come from one template, so this also shows that deriving moved the identifiers:
    // left as they were, each would appear twenty-four times.
    const Result check = Run_Cli({"plant", "check", plant.Units.string()});
    ASSERT_EQ(check.Exit_Code, 0) << check.Out;
    EXPECT_EQ(check.Out, "No two units share an identifier\n");

    const size_t absent = 7, lossy = 11, locked = 15; // 127.0.0.9, .13, .17
    Devices devices(plant.Addresses, [&](size_t k) -> std::optional<std::vector<std::string>> {
        if (k == absent) return std::nullopt;
        if (k == lossy) return std::vector<std::string>{"--loss", "100"};
        if (k == locked) return std::vector<std::string>{"--protection", "0x123"};
        return std::vector<std::string>{};
    });
    const fs::path report = plant.Dir / "report.json";
    // One retry keeps the two silent converters from holding their places for long, and four at a
    // time lets the others go on beside them.
    const Result update = Run_Cli({"plant", "update", plant.Plant_File().string(), "--parallel",
                                   "4", "--retries", "1", "--report", report.string()});
    // One failed unit is enough for exit status 1, although 24 - 3 = 21 units were updated.
    EXPECT_EQ(update.Exit_Code, 1) << update.Out << update.Err;
    EXPECT_NE(update.Out.find("21 done, 3 failed, 0 not started\n"), std::string::npos)
        << update.Out;

    const std::string json = Read_Text(report);
    // A converter that is not there and one that drops every datagram look the same from outside,
    // so both must give the same reason.
    for (const size_t k : {absent, lossy}) {
        const std::string unit = plant.Folders[k].filename().string();
        EXPECT_EQ(Field_Of(json, unit, "result"), "\"failed\"");
        EXPECT_NE(Field_Of(json, unit, "reason").find("no answer for 5 s after"), std::string::npos)
            << Field_Of(json, unit, "reason");
        // The first attempt plus the one from --retries 1.
        EXPECT_EQ(Field_Of(json, unit, "attempts"), "2");
    }
    const std::string refused = plant.Folders[locked].filename().string();
    EXPECT_NE(Field_Of(json, refused, "reason").find("the device refused the protection code"),
              std::string::npos)
        << json;
    for (size_t k = 0; k < plant.Folders.size(); ++k) {
        const std::string unit = plant.Folders[k].filename().string();
        SCOPED_TRACE(unit);
        EXPECT_EQ(Field_Of(json, unit, "node_id"), std::to_string(k + 2));
        const ConfigurationFiles files = Configuration_Files_In(plant.Folders[k]);
        const History_Check history = History_Of(plant.Folders[k]);
        EXPECT_FALSE(history.First_Bad) << history.Problem;
        ASSERT_FALSE(history.Lines.empty());
        const History_Entry& last = history.Lines.back().Entry;
        EXPECT_EQ(last.Device, plant.Addresses[k]);
        // The checksum is taken again from the image still in the unit's folder, so the history
        // must name the very bytes that were there to send. This holds for the failed units too.
        EXPECT_EQ(last.Bank1, History_Crc(Read_Text(files.Bank1)));
        // The history keeps the bare checksum while Field_Of keeps the quotes of the JSON string,
        // so they are added before comparing.
        EXPECT_EQ(Field_Of(json, unit, "bank2_crc"), "\"" + last.Bank2 + "\"");
        if (k == absent || k == lossy || k == locked) {
            // rfind with position 0 can match only at the start, which makes it a test for the
            // prefix.
            EXPECT_EQ(last.Result.rfind("failed: ", 0), 0u) << last.Result;
            continue;
        }
        EXPECT_EQ(last.Result, "done");
        // The simulator's two memory files must equal the unit's images byte for byte. The three
        // failed units left the loop above, as nothing of the kind is expected of them.
        EXPECT_EQ(Read_Text(devices.Folder(k) / "7000.bin"), Read_Text(files.Bank1));
        EXPECT_EQ(Read_Text(devices.Folder(k) / "80000.bin"), Read_Text(files.Bank2));
    }

    // Every history holds; one changed by hand is named at its line.
    for (const fs::path& folder : plant.Folders)
        EXPECT_EQ(Run_Cli({"history", folder.string(), "--verify"}).Exit_Code, 0) << folder;
    // Has to come after the loop that finds every history intact. Index 2 is the unit with the
    // address ending in 4. The new address has the same nine characters, so only the content of
    // the line changes, not its length.
    const fs::path edited = History_File(plant.Folders[2]);
    std::string text = Read_Text(edited);
    text.replace(text.find("127.0.0.4"), 9, "127.0.0.5");
    Write_Text(edited, text);
    const Result verify = Run_Cli({"history", plant.Folders[2].string(), "--verify"});
    EXPECT_EQ(verify.Exit_Code, 1);
    EXPECT_EQ(verify.Err, "lumarsel-cli: History.txt, line 2: it was changed, or a line before it "
                          "was removed\n");

    // What the third converter holds, read back, is its configuration.
    const fs::path back = plant.Dir / "read back";
    const Result read = Run_Cli({"read-device", "--ip", plant.Addresses[2], back.string(), "--like",
                                 plant.Folders[2].string()});
    EXPECT_EQ(read.Exit_Code, 0) << read.Out << read.Err;
    const Result diff = Run_Cli({"diff", back.string(), plant.Folders[2].string()});
    EXPECT_EQ(diff.Out, "no differences\n");
    // Closes the circle: the configuration read from the device, compiled again, must give the
    // same bytes the device holds. Comparing configurations alone would not show a value lost on
    // the way into the image.
    ASSERT_EQ(Run_Cli({"compile", back.string()}).Exit_Code, 0);
    EXPECT_EQ(Read_Text(back / "bin" / "bank1.bin"), Read_Text(devices.Folder(2) / "7000.bin"));
    EXPECT_EQ(Read_Text(back / "bin" / "bank2.bin"), Read_Text(devices.Folder(2) / "80000.bin"));
}

TEST(PlantUpdate, One_Device_From_The_Command_Line_With_Its_Result_As_Exit_Status) {
    if (test::Under_Wine()) GTEST_SKIP() << test::Wine_Shares_Udp_Ports;
    SKIP_WITHOUT_ECHO();
    Plant plant(2, "127.0.3.");
    // The second device refuses the protection code and serves the first row of failures below;
    // the first accepts its update.
    Devices devices(plant.Addresses, [](size_t k) -> std::optional<std::vector<std::string>> {
        if (k == 1) return std::vector<std::string>{"--protection", "0x123"};
        return std::vector<std::string>{};
    });
    const ConfigurationFiles files = Configuration_Files_In(plant.Folders[0]);
    Result result = Run_Cli({"update", plant.Folders[0].string(), "--ip", plant.Addresses[0]});
    EXPECT_EQ(result.Exit_Code, 0) << result.Err;
    // The whole of standard output is the one result line. Compiling and progress are reported on
    // the error stream, as the next two checks show.
    EXPECT_EQ(result.Out, plant.Addresses[0] + ": done\n");
    EXPECT_NE(result.Err.find("compiling"), std::string::npos) << "its images were missing";
    EXPECT_NE(result.Err.find(": 100 %\n"), std::string::npos) << result.Err;
    EXPECT_EQ(Read_Text(devices.Folder(0) / "80000.bin"), Read_Text(files.Bank2));
    const History_Check history = History_Of(plant.Folders[0]);
    // Three lines for one update: deriving leaves no images, so they are compiled first, then
    // comes a line at the start and one at the end.
    ASSERT_EQ(history.Lines.size(), 3u);
    EXPECT_EQ(history.Lines[0].Entry.Action, "compile");
    EXPECT_EQ(history.Lines[1].Entry.Result, "started");
    EXPECT_EQ(history.Lines[2].Entry.Result, "done");
    // The mapping sheet ends with it.
    const Result doc = Run_Cli({"doc", plant.Folders[0].string()});
    EXPECT_NE(doc.Out.find("## Last update\n\n" + history.Lines[2].Entry.Time +
                           ", update configuration, " + plant.Addresses[0] + ": done (bank1.bin " +
                           history.Lines[2].Entry.Bank1),
              std::string::npos)
        << doc.Out;

    // Only the first row gets as far as a device. The others are a number above 255 in the
    // address, firmware without a file, a firmware file that does not exist and an unknown type,
    // each refused beforehand.
    const struct {
        std::vector<std::string> Args;
        std::string Error;
    } failures[] = {
        {{"update", plant.Folders[1].string(), "--ip", plant.Addresses[1]},
         "the device refused the protection code"},
        {{"update", plant.Folders[0].string(), "--ip", "127.0.3.300"},
         "Error!!! Check the Ip Address"},
        {{"update", plant.Folders[0].string(), "--ip", plant.Addresses[0], "--type", "firmware"},
         "name its file with --firmware"},
        {{"update", plant.Folders[0].string(), "--ip", plant.Addresses[0], "--type", "both",
          "--firmware", (plant.Dir / "none.sim").string()},
         "none.sim is missing"},
        {{"update", plant.Folders[0].string(), "--ip", plant.Addresses[0], "--type", "all"},
         "--type \"all\" is none of configuration, firmware, both"},
    };
    for (const auto& failure : failures) {
        result = Run_Cli(failure.Args);
        EXPECT_EQ(result.Exit_Code, 1) << failure.Error;
        EXPECT_NE(result.Err.find(failure.Error), std::string::npos) << result.Err;
    }
    // Only the refused update reached the updater, and says so.
    EXPECT_EQ(History_Of(plant.Folders[0]).Lines.size(), 3u);
    // Unlike the four commands refused early, this one left its compile, its start and its failed
    // result.
    const History_Check refused = History_Of(plant.Folders[1]);
    ASSERT_EQ(refused.Lines.size(), 3u);
    EXPECT_NE(refused.Lines[2].Entry.Result.find("refused the protection code"), std::string::npos);
}

// The runner the CLI and the plant window share: the units it never began
// once stopped, and compile-only jobs.
TEST(PlantUpdate, The_Runner_Compiles_And_Marks_The_Units_Not_Begun_After_A_Stop) {
    Plant plant(3, "127.0.4.");
    std::vector<Plant_Job> jobs;
    // Update is false in these jobs, so no device is contacted and the test needs neither
    // simulators nor the echo check.
    for (size_t k = 0; k < plant.Folders.size(); ++k)
        jobs.push_back(
            {{plant.Folders[k], "u" + std::to_string(k)}, plant.Addresses[k], true, false});
    Plant_Options options;
    // With one unit at a time, the stop at the end of the first finds the other two not begun.
    // With more places they could already be under way, and the states checked below would depend
    // on timing.
    options.Parallel = 1;
    Plant_Runner runner(jobs, options, Built_In_Catalogue());
    // The callback refers to runner itself, so runner must outlive the run; the Wait below sees to
    // that.
    runner.Start([&](size_t, const Unit_Report&, bool ended) {
        if (ended) runner.Stop();
    });
    runner.Wait();
    ASSERT_TRUE(runner.Finished());
    const std::vector<Unit_Report> reports = runner.Reports();
    EXPECT_EQ(reports[0].State, Unit_State::Done);
    EXPECT_EQ(reports[1].State, Unit_State::Not_Started);
    EXPECT_EQ(reports[2].State, Unit_State::Not_Started);
    EXPECT_EQ(History_Of(plant.Folders[0]).Lines.size(), 1u);
    // A unit that was not begun does not even get an empty history file.
    EXPECT_FALSE(fs::exists(History_File(plant.Folders[1])));

    // The blank and the leading zero make the text differ from the first job's address, yet it is
    // the same device. The clash must therefore be found on the parsed address. Update is switched
    // on because two updates are what may not meet on one device.
    jobs[1].Address = " 127.0.4.02";
    for (Plant_Job& job : jobs)
        job.Update = true;
    EXPECT_THROW(Plant_Runner(jobs, options, Built_In_Catalogue()), Error)
        << "two updates of one device";
}

#ifndef _WIN32
// lumarsel-cli started in a process group of its own, as a terminal starts a
// command, so that a signal can go to the whole group as Ctrl+C sends it.
pid_t Start_Cli_Group(const std::vector<std::string>& args, const fs::path& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Both the child here and the parent below set the group. Whichever runs first, the group
        // exists before the parent can send it a signal and before the command starts.
        setpgid(0, 0);
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        dup2(file, STDERR_FILENO);
        std::vector<std::string> all = {LUMARSEL_CLI};
        all.insert(all.end(), args.begin(), args.end());
        // execv wants writable pointers ending in a null pointer. They point into the strings of
        // all, which must not change once the pointers are taken.
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit runs none of the exit handlers and flushes none of
        // the buffers copied from the test process; 127 is the shell's usual status for a command
        // that could not be run.
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// Waits until the unit's history says its update has started.
bool Started(const fs::path& folder) {
    // Gives up after 1000 waits of 10 ms, about ten seconds. Only the last line counts, so an
    // update that ends between two looks is missed. The tests therefore wait on units whose device
    // loses every datagram and whose update stays at "started" for seconds.
    for (int n = 0; n < 1000; ++n) {
        const History_Check history = History_Of(folder);
        if (!history.Lines.empty() && history.Lines.back().Entry.Result == "started") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits for the child and reaps it. A death by signal comes back as a negative number, so it
// cannot be mistaken for an exit status: SIGKILL gives -9.
int Exit_Status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Ctrl+C reaches the whole group: no further unit starts, and the update
// under way is not cut short, for its updater runs in a group of its own.
TEST(PlantUpdate, Ctrl_C_Starts_No_Further_Unit_And_Lets_The_Running_One_Finish) {
    SKIP_WITHOUT_ECHO();
    Plant plant(4, "127.0.5.");
    Devices devices(plant.Addresses, [](size_t k) -> std::optional<std::vector<std::string>> {
        // With one unit at a time, this one holds the only place long enough for the signal to
        // arrive while it is under way.
        if (k == 0) return std::vector<std::string>{"--loss", "100"}; // a slow failure
        return std::vector<std::string>{};
    });
    const fs::path report = plant.Dir / "report.md", out = plant.Dir / "out";
    const pid_t cli = Start_Cli_Group({"plant", "update", plant.Plant_File().string(), "--parallel",
                                       "1", "--retries", "0", "--report", report.string()},
                                      out);
    ASSERT_TRUE(Started(plant.Folders[0]));
    // The negative number sends the signal to the whole process group, not to the command alone.
    kill(-cli, SIGINT);
    EXPECT_EQ(Exit_Status(cli), 1);
    const std::string said = Read_Text(out);
    EXPECT_NE(said.find("stopping: no further unit starts"), std::string::npos) << said;
    EXPECT_NE(said.find("0 done, 1 failed, 3 not started"), std::string::npos) << said;
    const History_Entry last = History_Of(plant.Folders[0]).Lines.back().Entry;
    // The full wait shows in the result: an updater cut short by the signal could not have reached
    // the end of its five seconds.
    EXPECT_NE(last.Result.find("no answer for 5 s after"), std::string::npos) << last.Result;
    for (size_t k = 1; k < 4; ++k)
        EXPECT_EQ(History_Of(plant.Folders[k]).Lines.size(), 0u);
    EXPECT_NE(Read_Text(report).find("| unit04 | 127.0.5.5 |  |  |  |  | not started | 0 |"),
              std::string::npos)
        << Read_Text(report);
}

// A plant update killed part-way leaves each unit's history saying what it
// got: done, begun without a result, or nothing.
TEST(PlantUpdate, A_Kill_Part_Way_Leaves_Histories_That_Say_What_Each_Unit_Got) {
    SKIP_WITHOUT_ECHO();
    Plant plant(6, "127.0.6.");
    Devices devices(plant.Addresses, [](size_t k) -> std::optional<std::vector<std::string>> {
        // With two at a time the first two units finish, then these two fill both places. Units 4
        // and 5 cannot begin before the kill, which makes the outcome of all six certain.
        if (k == 2 || k == 3) return std::vector<std::string>{"--loss", "100"};
        return std::vector<std::string>{};
    });
    const pid_t cli = Start_Cli_Group(
        {"plant", "update", plant.Plant_File().string(), "--parallel", "2", "--retries", "0"},
        plant.Dir / "out");
    ASSERT_TRUE(Started(plant.Folders[2]));
    ASSERT_TRUE(Started(plant.Folders[3]));
    // Only the command itself is hit, not its group. SIGKILL cannot be caught, so it gets no
    // chance to write results or to clean up.
    kill(cli, SIGKILL);
    EXPECT_EQ(Exit_Status(cli), -SIGKILL);
    // The folders of the two updates under way, which the killed command
    // could not remove.
    const auto left_by_cli = [cli] {
        // The process number in the prefix limits the count to the folders of this command, so
        // other runs sharing the temporary folder do not disturb it.
        const std::string prefix = ".lumarsel-update.lumarsel-" + std::to_string(cli) + "-";
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
            count += entry.path().filename().string().rfind(prefix, 0) == 0;
        return count;
    };
    EXPECT_EQ(left_by_cli(), 2u);
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const History_Check history = History_Of(plant.Folders[k]);
        EXPECT_FALSE(history.First_Bad);
        const std::optional<History_Entry> update = Last_Update(history.Lines);
        if (k < 2) {
            ASSERT_TRUE(update);
            EXPECT_EQ(update->Result, "done");
        } else if (k < 4) {
            ASSERT_TRUE(update);
            EXPECT_EQ(update->Result, "started");
            const Result doc = Run_Cli({"doc", plant.Folders[k].string()});
            EXPECT_NE(doc.Out.find(": interrupted: no result recorded (bank1.bin "),
                      std::string::npos)
                << doc.Out;
        } else {
            EXPECT_FALSE(update);
        }
    }
    // The next update tidies them up.
    EXPECT_EQ(Run_Cli({"update", plant.Folders[4].string(), "--ip", plant.Addresses[4]}).Exit_Code,
              0);
    // The update just run was for unit 4, not for one of the interrupted units, so the clean-up
    // does not depend on the same unit being updated again.
    EXPECT_EQ(left_by_cli(), 0u);
}
#endif

} // namespace
} // namespace lumarsel

#endif
