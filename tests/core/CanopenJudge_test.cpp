// The simulated converter judged by an independent CANopen master: for a
// configuration, lumarsel-cli compiles the images and writes the EDS, the
// node runs from the images on lumarsel-canbus, and tests/judge/judge.js
// (node-canopen) checks the node against the EDS and against the positions
// of the configuration's tables, written here as its expectations file.

#include "analysis/DataArrayMap.h"
#include "canopen_maps/MapTables.h"
#include "support/CanBusServer.h"
#include "support/ChildProcess.h"
#include "support/Cli.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"
#include "support/RandomConfiguration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Configuration;
using test::Read_Text;
using test::Run_Cli;
using test::Write_Text;

// ---- the expectations file ---------------------------------------------------------

// What bank1 asks of the node, written into ParGen.xml and told to the judge.
struct Node_Settings {
    int Node = 5;
    bool Operational = false;
    bool Network_Start = false;
    int Delay_S = 0;
    int SDO_Timeout = 5000; // 1/10 ms
};

std::string Par_Gen(const Node_Settings& s) {
    return "<Par_Gen><CANopen_IDDev>" + std::to_string(s.Node) +
           "</CANopen_IDDev><CANopen_BAUDRATE>5</CANopen_BAUDRATE><CANopen_Set_Operational>" +
           (s.Operational ? "1" : "0") + "</CANopen_Set_Operational><CANopen_Network_Start>" +
           (s.Network_Start ? "1" : "0") + "</CANopen_Network_Start><CANopen_Delay>" +
           std::to_string(s.Delay_S) + "</CANopen_Delay><CANopen_SDO_TimeOut>" +
           std::to_string(s.SDO_Timeout) + "</CANopen_SDO_TimeOut></Par_Gen>";
}

// The positions of a row's data bytes, byte 1 first, as the device tables
// carry them (null for a byte without a number); positions beyond the array
// stay as typed, and the judge reads them as none.
std::string Json_Positions(const Map_Source& source, const Table_Row& row) {
    std::vector<std::optional<int64_t>> positions;
    for (const Row_Byte& byte : Carried_Bytes(source, row)) {
        if (positions.size() < byte.Byte) positions.resize(byte.Byte);
        positions[byte.Byte - 1] = byte.Position;
    }
    std::string text = "[";
    for (size_t k = 0; k < positions.size(); ++k)
        text += (k ? "," : "") + (positions[k] ? std::to_string(*positions[k]) : "null");
    return text + "]";
}

// Each row of the six pages as the judge reads it: the fields of its page
// and its positions, by the same byte rules as the device tables.
std::string Expectations(const ConfigurationFiles& files, const Node_Settings& settings) {
    const Configuration_Maps maps = Read_Configuration_Maps(files);
    // In the order of Map_Sources: the fields of each page.
    struct Page_Fields {
        const char* Key;
        std::vector<std::pair<const char*, Column>> Numbers; // JSON name, column
        bool On_Change;
    };
    const Page_Fields pages[Map_Source_Count] = {
        {"serverRead",
         {{"index", Column::Index}, {"sub", Column::SubIndex}, {"size", Column::NByte}},
         false},
        {"serverWrite",
         {{"index", Column::Index}, {"sub", Column::SubIndex}, {"size", Column::NByte}},
         false},
        {"clientRead",
         {{"node", Column::Device_ID},
          {"index", Column::Index},
          {"sub", Column::SubIndex},
          {"size", Column::NByte},
          {"pollMs", Column::Poll_Time}},
         false},
        {"clientWrite",
         {{"node", Column::Device_ID},
          {"index", Column::Index},
          {"sub", Column::SubIndex},
          {"size", Column::NByte},
          {"pollMs", Column::Poll_Time}},
         true},
        {"receive",
         {{"cobId", Column::COB_ID},
          {"dimension", Column::Dimension},
          {"timeoutMs", Column::TimeOut}},
         false},
        {"transmit",
         {{"cobId", Column::COB_ID},
          {"dimension", Column::Dimension},
          {"sendTimeMs", Column::Send_Time}},
         true},
    };
    std::ostringstream out;
    out << "{\"node\":" << settings.Node
        << ",\"startOperational\":" << (settings.Operational ? "true" : "false")
        << ",\"networkStart\":" << (settings.Network_Start ? "true" : "false")
        << ",\"networkStartDelayMs\":" << settings.Delay_S * 1000;
    for (size_t s = 0; s < Map_Source_Count; ++s) {
        const Map_Source& source = Map_Sources[s];
        const Table_Page& rows = maps.Tables[source.Table_Index()][source.Page()];
        out << ",\n\"" << pages[s].Key << "\":[";
        for (size_t r = 0; r < rows.size(); ++r) {
            out << (r ? ",\n" : "") << "{";
            for (const auto& [name, column] : pages[s].Numbers)
                out << "\"" << name << "\":" << Row_Value(rows[r], column).value_or(0) << ",";
            if (pages[s].On_Change)
                out << "\"onChange\":"
                    << (rows[r].Text(Column::On_Change) == "Y" ? "true" : "false") << ",";
            out << "\"positions\":" << Json_Positions(source, rows[r]) << "}";
        }
        out << "]";
    }
    out << "}\n";
    return out.str();
}

// ---- programs ---------------------------------------------------------------------

// A program run for the length of a test, its output in a file.
class Program {
public:
    Program(std::vector<std::string> args, const fs::path& log,
            const std::vector<std::pair<std::string, std::string>>& environment = {})
        : log_(log) {
        const std::string log_name = log.string();
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Program() { Stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The exit code, or nullopt when it still runs after `limit` (it is
    // stopped then).
    std::optional<int> Wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        Stop();
        return std::nullopt;
    }
    void Stop() { test::Stop_Child(pid_); }
    std::string Log() const { return fs::exists(log_) ? Read_Text(log_) : ""; }

private:
    fs::path log_;
    pid_t pid_ = 0;
};

// Where `npm ci` put node-canopen, and what it said (the ctest fixture
// judge_npm_ci writes it).
std::optional<std::string> Judge_Unavailable() {
    if (std::string(LUMARSEL_NODE).empty()) return "node (Node.js) was not found when configuring";
    const fs::path status = fs::path(LUMARSEL_JUDGE_MODULES).parent_path() / "npm-status";
    if (!fs::exists(status))
        return "node-canopen is not installed: run the tests through ctest, whose judge_npm_ci "
               "step installs it";
    const std::string text = Read_Text(status);
    if (text.rfind("ok", 0) == 0) return std::nullopt;
    return text;
}

struct Verdict {
    int Exit = -1;
    std::string Output;
};

// Disagreements the judge reports that are settled (docs/simulated-node.md,
// "Where the EDS, the images and the node disagree"): the EDS's text is fixed
// by its format, and the node answers as the images and CANopen say.
const char* const Settled =
    "write-only-object,"   // a write-page-only object: the EDS says rw, reads are refused
    "tpdo-count-writable," // a transmit PDO's number of entries: the EDS says rw
    "device-name,"         // 0x1008: the EDS's placeholder, the node's product name
    "restricted-cob-id";   // a PDO on a CiA 301 restricted COB-ID: never set, never sent

// Compiles the configuration, writes its EDS and expectations, runs the node
// on a bus of its own and the judge against it.
Verdict
Judge_Configuration(const Configuration& conf, const Node_Settings& settings,
                    const std::vector<std::string>& options = {},
                    const std::function<void(const fs::path&, const fs::path&)>& tamper = {}) {
    const fs::path eds = conf.Dir / "node.eds", expect = conf.Dir / "expect.json";
    const test::Result compiled = Run_Cli({"compile", conf.Path()});
    EXPECT_EQ(compiled.Exit_Code, 0) << compiled.Err;
    const test::Result described = Run_Cli({"eds", conf.Path(), eds.string()});
    EXPECT_EQ(described.Exit_Code, 0) << described.Err;
    Write_Text(expect, Expectations(conf.Files, settings));
    if (tamper) tamper(eds, expect);

    test::CanBusServer bus(LUMARSEL_CANBUS, 600);
    const fs::path ready = conf.Dir / "node.ready";
    Program node({LUMARSEL_DEVSIM, "--images", conf.Files.Bin_Dir.string(), "--can",
                  "127.0.0.1:" + std::to_string(bus.Port()), "--control", "0", "--ready-file",
                  ready.string(), "--idle-exit", "600"},
                 conf.Dir / "node.log");
    unsigned long pid = 0, command = 0, data = 0, control = 0;
    for (int n = 0; n < 500; ++n) {
        if (fs::exists(ready) && std::sscanf(Read_Text(ready).c_str(), "%lu %lu %lu %lu", &pid,
                                             &command, &data, &control) == 4)
            break;
        std::this_thread::sleep_for(10ms);
    }
    if (control == 0) {
        ADD_FAILURE() << "the node did not start: " << node.Log();
        return {};
    }
    std::vector<std::string> args = {LUMARSEL_NODE, LUMARSEL_JUDGE,
                                     "--eds",       eds.string(),
                                     "--node",      std::to_string(settings.Node),
                                     "--bus",       "127.0.0.1:" + std::to_string(bus.Port()),
                                     "--control",   std::to_string(control),
                                     "--expect",    expect.string(),
                                     "--accept",    Settled};
    args.insert(args.end(), options.begin(), options.end());
    Program judge(args, conf.Dir / "judge.log", {{"NODE_PATH", LUMARSEL_JUDGE_MODULES}});
    const std::optional<int> exit = judge.Wait(600s);
    Verdict verdict{exit.value_or(-1), judge.Log()};
    if (!exit) verdict.Output += "\n(the judge was stopped after 600 s)";
    verdict.Output += "\n--- node ---\n" + node.Log() + "--- bus ---\n" + bus.Log();
    return verdict;
}

// The judge's counts, from its summary: "name": number.
long Count(const std::string& output, const std::string& name) {
    const size_t at = output.find("\"" + name + "\": ");
    return at == std::string::npos ? -1 : std::stol(output.substr(at + name.size() + 4));
}

#define SKIP_WITHOUT_JUDGE()                                                                       \
    if (const auto why = Judge_Unavailable())                                                      \
    GTEST_SKIP() << "the CANopen judge cannot run: " << *why

TEST(CanopenJudge, PassesTheNodeOfAMaximalConfiguration) {
    SKIP_WITHOUT_JUDGE();
    const Node_Settings settings;
    Configuration conf(Par_Gen(settings));
    test::Write_Full_Configuration(conf.Files, test::Editor_Rows);
    const Verdict verdict = Judge_Configuration(conf, settings);
    EXPECT_EQ(verdict.Exit, 0) << verdict.Output;
    // Every entry of the EDS read, every transmit PDO the node may send seen.
    EXPECT_GE(Count(verdict.Output, "entries"), 2000) << verdict.Output;
    EXPECT_EQ(Count(verdict.Output, "tpdos_seen"), 29) << verdict.Output;
    const size_t summary = verdict.Output.find("judge summary");
    if (summary != std::string::npos) std::printf("%s\n", verdict.Output.substr(summary).c_str());
}

TEST(CanopenJudge, PassesTheNodesOfRandomConfigurations) {
    SKIP_WITHOUT_JUDGE();
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Node_Settings settings;
        settings.Node = static_cast<int>(1 + seed * 37 % 127);
        settings.Operational = seed == 2;
        settings.SDO_Timeout = 1000 * static_cast<int>(seed);
        Configuration conf(Par_Gen(settings));
        test::Write_Random_Configuration(conf.Files, seed, false);
        const Verdict verdict = Judge_Configuration(conf, settings, {"--quick"});
        EXPECT_EQ(verdict.Exit, 0) << verdict.Output;
        const size_t summary = verdict.Output.find("judge summary");
        if (summary != std::string::npos)
            std::printf("seed %u: %s\n", seed, verdict.Output.substr(summary).c_str());
    }
}

// The judge's checks of a file's shape alone (tests/judge/lib/dictionary.js):
// its exit code and what it printed.
Verdict Check_Files(const Configuration& conf, const std::vector<fs::path>& files) {
    std::vector<std::string> args = {
        LUMARSEL_NODE, (fs::path(LUMARSEL_JUDGE).parent_path() / "lib" / "dictionary.js").string()};
    for (const fs::path& file : files)
        args.push_back(file.string());
    Program check(args, conf.Dir / "check.log", {{"NODE_PATH", LUMARSEL_JUDGE_MODULES}});
    const std::optional<int> exit = check.Wait(120s);
    return {exit.value_or(-1), check.Log()};
}

// Every EDS and DCF the configurator writes meets CiA 306 as strict readers
// take it: the fixtures (an object of sub-index 0 alone among them), a full
// configuration and seeded random ones.
TEST(CanopenJudge, TheWrittenEdsAndDcfFilesMeetCiA306) {
    SKIP_WITHOUT_JUDGE();
    std::vector<std::unique_ptr<Configuration>> confs;
    for (const char* fixture : {"eds/edges", "node/lamps"}) {
        confs.push_back(std::make_unique<Configuration>());
        for (const auto& entry : fs::directory_iterator(fs::path(LUMARSEL_FIXTURES) / fixture))
            fs::copy_file(entry.path(), confs.back()->Dir / entry.path().filename());
    }
    confs.push_back(std::make_unique<Configuration>());
    test::Write_Full_Configuration(confs.back()->Files, test::Editor_Rows);
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        confs.push_back(std::make_unique<Configuration>());
        test::Write_Random_Configuration(confs.back()->Files, seed, seed == 1);
    }
    Configuration checked;
    std::vector<fs::path> files;
    for (size_t c = 0; c < confs.size(); ++c) {
        for (const char* kind : {"eds", "dcf"}) {
            files.push_back(checked.Dir / (std::to_string(c) + "." + kind));
            const test::Result written = Run_Cli({kind, confs[c]->Path(), files.back().string()});
            EXPECT_EQ(written.Exit_Code, 0) << written.Err;
        }
    }
    const Verdict verdict = Check_Files(checked, files);
    EXPECT_EQ(verdict.Exit, 0) << verdict.Output;
    EXPECT_NE(verdict.Output.find("0 findings"), std::string::npos) << verdict.Output;
}

// What those readers refuse, the checks report: sub-index 0 of a record that
// is no UNSIGNED8, a sub-index 0xFF, a variable with sub-entries or without
// its data type.
TEST(CanopenJudge, ChecksReportWhatStrictEdsReadersRefuse) {
    SKIP_WITHOUT_JUDGE();
    Configuration conf;
    for (const auto& entry : fs::directory_iterator(fs::path(LUMARSEL_FIXTURES) / "eds" / "edges"))
        fs::copy_file(entry.path(), conf.Dir / entry.path().filename());
    const fs::path eds = conf.Dir / "device.eds";
    ASSERT_EQ(Run_Cli({"eds", conf.Path(), eds.string()}).Exit_Code, 0);
    const std::string good = Read_Text(eds);
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const struct {
        const char* Name;
        std::string Text;
        std::string Finding;
    } cases[] = {
        {"sub-index 0 of a record an UNSIGNED16",
         replaced("[2000sub0]\r\nParameterName=Largest Sub-Index supported\r\nObjectType=0x7\r\n"
                  "DataType=0x0005",
                  "[2000sub0]\r\nParameterName=Application Variable\r\nObjectType=0x7\r\n"
                  "DataType=0x0006"),
         "FAIL [eds-sub0]"},
        {"sub-index 0xFF", replaced("[2100sub5]", "[2100subFF]"), "FAIL [eds-sub-index]"},
        {"a variable with a sub-entry", replaced("[2300]\r\n", "[2300]\r\n") + "[2300sub1]\r\n",
         "FAIL [eds-subnumber]"},
        {"a variable without its data type",
         replaced("[2300]\r\nParameterName=Application "
                  "Variable\r\nObjectType=0x7\r\nDataType=0x0006\r\n",
                  "[2300]\r\nParameterName=Application "
                  "Variable\r\nObjectType=0x7\r\n"),
         "FAIL [eds-var]"},
    };
    EXPECT_EQ(Check_Files(conf, {eds}).Exit, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Write_Text(eds, c.Text);
        const Verdict verdict = Check_Files(conf, {eds});
        EXPECT_EQ(verdict.Exit, 1) << verdict.Output;
        EXPECT_NE(verdict.Output.find(c.Finding), std::string::npos) << verdict.Output;
    }
}

// The judge is no rubber stamp: tables that say another position than the
// images hold, and an EDS that gives another default, are reported by name.
TEST(CanopenJudge, ReportsWhereTheNodeDisagrees) {
    SKIP_WITHOUT_JUDGE();
    const Node_Settings settings;
    Configuration conf;
    for (const auto& entry : fs::directory_iterator(fs::path(LUMARSEL_FIXTURES) / "node" / "lamps"))
        fs::copy_file(entry.path(), conf.Dir / entry.path().filename());
    const Verdict verdict = Judge_Configuration(
        conf, settings, {"--quick"}, [](const fs::path& eds, const fs::path& expect) {
            std::string text = Read_Text(eds);
            const std::string heartbeat = "DefaultValue=0x000003E8";
            text.replace(text.find(heartbeat), heartbeat.size(), "DefaultValue=0x000007D0");
            Write_Text(eds, text);
            // Object 0x2000 sub 1 reads position 0; the tables are made to say 7.
            std::string json = Read_Text(expect);
            const std::string row = "\"index\":8192,\"sub\":1,\"size\":1,\"positions\":[0]";
            json.replace(json.find(row), row.size(),
                         "\"index\":8192,\"sub\":1,\"size\":1,\"positions\":[7]");
            Write_Text(expect, json);
        });
    EXPECT_EQ(verdict.Exit, 1) << verdict.Output;
    EXPECT_NE(verdict.Output.find("FAIL [sdo-default] reset node: 0x1017: expected "
                                  "0x000007D0 (0x7D0), got 0x3E8"),
              std::string::npos)
        << verdict.Output;
    EXPECT_NE(verdict.Output.find("FAIL [readback]"), std::string::npos) << verdict.Output;
    EXPECT_NE(verdict.Output.find("0x2000sub1 (manufacturer)"), std::string::npos)
        << verdict.Output;
}

} // namespace
} // namespace lumarsel
