// lumarsel-cli can ... as a CANopen master of the converters that
// lumarsel-cli simulate runs on one bus: the scan, SDO reads and writes by
// number and by name, NMT, and traces in every file format, read back by our
// reader and by python-can; the same through SLCAN adapters played on
// pseudo-terminals and through Qt's virtual bus.

#include "common/Sockets.h"
#include "monitor/TraceFiles.h"
#include "support/CanBusServer.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/NodeControl.h"
#include "support/SlcanAdapter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using monitor::Trace_Format;
using monitor::Trace_Frame;

// Runs the command line tool as a child process and checks its exit code, output and error text,
// mostly against two simulated converters, nodes 5 and 6. Two_Converters starts them from copies
// of one fixture and takes the bus address and control ports from the greeting, so it must be
// built before a test talks to a node. Commands then go over the bus, while Node_Control asks a
// converter directly for its state or data, a second path that does not rely on the tool.
// Trace_Run keeps a trace going beside such commands; its file is read back and compared with what
// was printed.
test::Program_Result Cli(const std::vector<std::string>& arguments) {
    return test::Run_Program(LUMARSEL_CLI, arguments);
}

// The lamps configuration at `node` in `folder`.
fs::path Lamps_At(const fs::path& folder, const std::string& name, int node) {
    // Needs a `name` not yet used in `folder`. The name also matters later: Two_Converters::Eds
    // expects the EDS in bin under the name of this folder.
    const fs::path conf = folder / name;
    // Without the recursive option fs::copy takes just the files directly in the fixture folder,
    // no subfolders, so bin is created separately.
    fs::copy(fs::path(LUMARSEL_FIXTURES) / "node" / "lamps", conf);
    fs::create_directory(conf / "bin");
    std::string pargen = test::Read_Text(conf / "ParGen.xml");
    // The closing "<" makes this match the whole number 5, not the start of 50. For node 6 the
    // text becomes "<CANopen_IDDev>6<". If the fixture no longer holds this text, find gives npos
    // and replace throws std::out_of_range, so a changed fixture shows at once.
    const std::string id = "<CANopen_IDDev>5<";
    pargen.replace(pargen.find(id), id.size(), "<CANopen_IDDev>" + std::to_string(node) + "<");
    test::Write_Text(conf / "ParGen.xml", pargen);
    return conf;
}

// `lumarsel-cli simulate` of the lamps at node 5 and a copy at node 6, on a
// virtual bus of its own or on the bus --bus names; ended with the test.
class Two_Converters {
public:
    // The actual address of the virtual bus is not known beforehand; it is read from the greeting
    // below. Options passed here replace the default pair, they are not added to it.
    explicit Two_Converters(const std::vector<std::string>& options = {"--port", "0"}) {
        std::vector<std::string> arguments = {"simulate",
                                              Path_Text(Lamps_At(dir_.path(), "lamps", 5)),
                                              Path_Text(Lamps_At(dir_.path(), "lamps6", 6))};
        arguments.insert(arguments.end(), options.begin(), options.end());
        simulation_ = std::make_unique<test::Test_Program>(LUMARSEL_CLI, arguments);
        // The greeting is parsed once, right after this wait, so the bus and node lines have to be
        // printed before the Ctrl+C line. If that line does not come within 30 s, the exception
        // carries all the program said and the test fails with it.
        if (!simulation_->Line_Starting("Ctrl+C ends the simulation.", 30s))
            throw std::runtime_error("simulate did not start: " + simulation_->Out() +
                                     simulation_->Log());
        // A named copy, because the match results and the regex iterators below point into this
        // string; a temporary would leave them dangling.
        const std::string greeting = simulation_->Out();
        std::smatch found;
        // When the simulation runs on a bus given with --bus and the greeting has no such text,
        // bus_ stays empty. The tests that pass --bus use their own address instead of Bus().
        if (std::regex_search(greeting, found,
                              std::regex("at (127\\.0\\.0\\.1:\\d+) \\(bus can0\\)")))
            bus_ = found[1];
        const std::regex node(
            "  Node (\\d+) of .*: its EDS (.*), its DALI side on 127\\.0\\.0\\.1 port (\\d+)\\.");
        for (auto at = std::sregex_iterator(greeting.begin(), greeting.end(), node);
             at != std::sregex_iterator(); ++at)
            controls_[std::stoi((*at)[1])] = uint16_t(std::stoi((*at)[3]));
    }

    const std::string& Bus() const { return bus_; } // the virtual bus's address
    std::string Greeting() const { return simulation_->Out(); }
    // Knows the two nodes of this class alone: whatever is not 5 counts as node 6. The folder
    // names must stay the same as those given to Lamps_At in the constructor.
    fs::path Config(int node) const { return dir_ / (node == 5 ? "lamps" : "lamps6"); }
    fs::path Eds(int node) const {
        return Config(node) / "bin" / (node == 5 ? "lamps.eds" : "lamps6.eds");
    }
    // Makes a new control client at each call. A node whose line was not found in the greeting
    // makes at() throw std::out_of_range, which fails the test.
    std::unique_ptr<test::Node_Control> Control(int node) const {
        return std::make_unique<test::Node_Control>(controls_.at(node));
    }
    // True once the node's control port says it is in `state`, within 10 s.
    bool State_Becomes(int node, const std::string& state) const {
        // NMT commands are not confirmed on a CANopen bus, so a command can return before the node
        // has changed state; hence the polling. For node 5 and "stopped" the awaited answer is "ok
        // stopped 5", compared as a whole, so "operational" does not match "pre-operational".
        const auto control = Control(node);
        const std::string wanted = "ok " + state + " " + std::to_string(node);
        for (auto end = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
            if (control->Ask("state") == wanted) return true;
        return false;
    }
    // As Ctrl+C does: every program ends, and cleanly.
    std::optional<int> Stop() {
        // Gives no value if the program is still running after 10 s. Comparing the result with 0
        // therefore fails both for a hanging program and for a bad exit code.
        simulation_->Ask_To_Stop();
        return simulation_->Exit_Within(10s);
    }

private:
    // Declared before simulation_ and so destroyed after it: the configurations stay on disk for
    // as long as the simulation object lives.
    test::TempDir dir_;
    std::unique_ptr<test::Test_Program> simulation_;
    std::string bus_;
    // Control port by node ID, filled once in the constructor.
    std::map<int, uint16_t> controls_;
};

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line ends and adds no empty line after a last one: "a\nb\n" gives two
    // lines, "a\n\nb" three, an empty text none. The tests count on this when they compare the
    // number of lines with the number of nodes or frames.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compares the end of whole lines, so a caller need not know how a trace line begins, and text
// found in the middle of a line does not count.
bool Has_Line_Ending(const std::string& text, const std::string& end) {
    for (const std::string& line : Lines(text))
        if (line.size() >= end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
    return false;
}

// --- scan, read, write, nmt -----------------------------------------------------------

TEST(CliCan, ScanFindsBothConvertersOfOneSimulation) {
    Two_Converters plant;
    // Shows that each converter is up and in its first state before the bus is asked, so a missing
    // line in the scan is not a matter of starting up.
    ASSERT_EQ(plant.Control(5)->Ask("state"), "ok pre-operational 5");
    ASSERT_EQ(plant.Control(6)->Ask("state"), "ok pre-operational 6");
    const test::Program_Result scan = Cli({"can", "scan", plant.Bus(), "--timeout", "500"});
    EXPECT_EQ(scan.Exit_Code, 0) << scan.Err;
    const std::vector<std::string> lines = Lines(scan.Out);
    // Asserted, not just expected, because the loop below indexes both lines.
    ASSERT_EQ(lines.size(), 2u) << scan.Out;
    // Expects node 5 first and node 6 second, the order of their IDs. The text from ", state" on
    // is cut off and not compared; a line without it would be compared whole.
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(lines[size_t(k)].substr(0, lines[size_t(k)].find(", state")),
                  "node " + std::to_string(5 + k) +
                      ": device type 0x000101A4, producer heartbeat time 1000 ms, vendor id "
                      "0x00000000, product code 0x000002CE, revision number 0x00000000, serial "
                      "number 0x00000000");
    EXPECT_EQ(plant.Stop(), 0);
}

TEST(CliCan, WritesAndReadsBackByNumberAndByName) {
    Two_Converters plant;
    const std::string bus = plant.Bus();
    const std::string config = Path_Text(plant.Config(5));
    // Runs one read that must succeed without a word on the error output, and returns what it
    // printed. The arguments follow "can read" as given, so options may stand before the bus
    // address.
    const auto read = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"can", "read"});
        const test::Program_Result result = Cli(arguments);
        EXPECT_EQ(result.Exit_Code, 0) << result.Err;
        EXPECT_EQ(result.Err, "");
        return result.Out;
    };
    // A write that succeeds prints nothing on either output; the tests then look for its effect by
    // reading back or through the control port.
    const auto write = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"can", "write"});
        const test::Program_Result result = Cli(arguments);
        EXPECT_EQ(result.Exit_Code, 0) << result.Err;
        EXPECT_EQ(result.Out + result.Err, "");
    };

    // A communication object, typed without an EDS; node 6 alone changes.
    write({bus, "6", "0x1017", "0", "1500"});
    EXPECT_EQ(read({bus, "6", "0x1017", "0"}),
              "0x1017 sub 0 Producer Heartbeat Time (UNSIGNED16): 1500 (0x05DC)\n");
    EXPECT_EQ(read({bus, "6", "0x1017", "0", "--value"}), "1500\n");
    // 4119 is 0x1017 in decimal, so both notations reach the same object. The value is still 1000,
    // which shows that the write to node 6 did not touch node 5.
    EXPECT_EQ(read({bus, "5", "4119", "0", "--value"}), "1000\n");
    // By its ParameterName in the EDS, a hexadecimal value.
    write({"--eds", Path_Text(plant.Eds(5)), bus, "5", "Producer Heartbeat Time", "0x7D0"});
    // 0x7D0 is 2000. This read is given no EDS and spells the name with other capitals: names of
    // communication objects are known without a file and compared without regard to case. With a
    // name, SUB can be left out.
    EXPECT_EQ(read({bus, "5", "Producer heartbeat time", "--value"}), "2000\n");
    // A segmented upload.
    EXPECT_EQ(read({bus, "5", "0x1008", "0"}),
              "0x1008 sub 0 Manufacturer Device Name (VISIBLE_STRING): \"Converter DALI / "
              "CANopen\"\n");

    // The converter's own objects by the mnemonics of its SDO server table,
    // through its data array.
    const auto control = plant.Control(5);
    // Puts the value straight into the converter's data, past the bus, so the read that follows is
    // checked against something the tool did not write itself. 0x2a is 42.
    ASSERT_EQ(control->Ask("set 0 2a"), "ok");
    EXPECT_EQ(read({"--config", config, bus, "5", "Lamp 1 level"}),
              "0x2000 sub 1 Lamp 1 level (UNSIGNED8): 42 (0x2A)\n");
    // The same object without --config: neither name nor type is known, so the output gives the
    // size in bytes instead.
    EXPECT_EQ(read({bus, "5", "0x2000", "1"}), "0x2000 sub 1 (1 byte): 42 (0x2A)\n");
    write({"--config", config, bus, "5", "Fade time", "0x01020304"});
    // The lowest byte comes first: 0x01020304 is stored as 04 03 02 01 from offset 30 on.
    EXPECT_EQ(control->Ask("get 30 4"), "ok 04 03 02 01");
    // Without a configuration the type must be given, here in small letters; the next test shows
    // the same object refused without it. 200 is stored as c8.
    write({bus, "5", "0x2100", "1", "--type", "unsigned8", "200"});
    EXPECT_EQ(control->Ask("get 20"), "ok c8");
    EXPECT_EQ(plant.Stop(), 0);
}

TEST(CliCan, AnAbortOrASilentNodeIsAFailureThatSaysWhy) {
    Two_Converters plant;
    const std::string bus = plant.Bus();
    const std::string eds = Path_Text(plant.Eds(5));
    // Arguments leave out the leading "can" and Says leaves out the "lumarsel-cli: " before it;
    // the loop adds both. Exit is 1 throughout, a failure of the task, unlike the 2 for wrong
    // usage.
    const struct {
        std::vector<std::string> Arguments;
        int Exit;
        std::string Says;
    } cases[] = {
        {{"write", bus, "5", "0x1000", "0", "1"},
         1,
         "node 5 refused the write of 0x1000 sub 0 Device Type: 0x06010002 attempt to write a "
         "read only object"},
        // The EDS says so too, and the node is asked all the same: its answer counts.
        {{"write", "--eds", eds, bus, "5", "0x1018", "1", "7"},
         1,
         "node 5 refused the write of 0x1018 sub 1 Vendor Id: 0x06010002 attempt to write a read "
         "only object"},
        {{"read", bus, "5", "0x6000", "1"},
         1,
         "node 5 refused the read of 0x6000 sub 1: 0x06020000 object does not exist in the object "
         "dictionary"},
        {{"read", bus, "9", "0x1000", "0", "--timeout", "300"},
         1,
         "node 9 did not answer the read of 0x1000 sub 0 Device Type within 300 ms"},
        {{"write", bus, "5", "0x1017", "0", "70000"},
         1,
         "VALUE \"70000\" is no UNSIGNED16 for 0x1017 sub 0 Producer Heartbeat Time: out of "
         "range 0 to 65535"},
        {{"write", bus, "5", "0x2100", "1", "7"},
         1,
         "the data type of 0x2100 sub 1 is not known: give it with --type TYPE, or the node's EDS "
         "with --eds FILE or --config DIR"},
        {{"read", bus, "5", "Lamp 1 level"},
         1,
         "no object is named \"Lamp 1 level\" (give INDEX SUB, or the node's names with --eds "
         "FILE or --config DIR)"},
        {{"scan", "127.0.0.1:1"}, 1, ""}, // no server: the transport's own words
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.Arguments;
        arguments.insert(arguments.begin(), "can");
        const test::Program_Result result = Cli(arguments);
        EXPECT_EQ(result.Exit_Code, c.Exit) << c.Says << "\n" << result.Err;
        // An empty Says stands for a message whose wording is not fixed here; the check after it
        // still demands that there is one.
        if (!c.Says.empty()) {
            EXPECT_EQ(result.Err, "lumarsel-cli: " + c.Says + "\n");
        }
        EXPECT_NE(result.Err, "") << c.Says;
        // A failed command leaves its standard output empty, so a script that reads values from it
        // does not take an error text for one.
        EXPECT_EQ(result.Out, "") << c.Says;
    }
    // The refused write changed nothing.
    EXPECT_EQ(Cli({"can", "read", bus, "5", "0x1017", "0", "--value"}).Out, "1000\n");
    EXPECT_EQ(plant.Stop(), 0);
}

TEST(CliCan, NmtCommandsReachOneNodeOrEvery) {
    Two_Converters plant;
    // NMT gets no answer from the nodes, so a good exit code says just that the command was sent.
    // What it did is checked through State_Becomes.
    const auto nmt = [&](const std::string& node, const std::string& command) {
        const test::Program_Result result = Cli({"can", "nmt", plant.Bus(), node, command});
        EXPECT_EQ(result.Exit_Code, 0) << result.Err;
        EXPECT_EQ(result.Out + result.Err, "");
    };
    nmt("all", "start");
    EXPECT_TRUE(plant.State_Becomes(5, "operational"));
    EXPECT_TRUE(plant.State_Becomes(6, "operational"));
    nmt("5", "stop");
    EXPECT_TRUE(plant.State_Becomes(5, "stopped"));
    nmt("5", "preop");
    EXPECT_TRUE(plant.State_Becomes(5, "pre-operational"));
    // Asked once without waiting, as node 6 is to be unchanged: the stop and preop commands named
    // node 5 alone.
    EXPECT_EQ(plant.Control(6)->Ask("state"), "ok operational 6");
    // Reset communication: the heartbeat time written goes back to its default.
    ASSERT_EQ(Cli({"can", "write", plant.Bus(), "6", "0x1017", "0", "1200"}).Exit_Code, 0);
    nmt("6", "resetcomm");
    // Node 6 was operational until now, so this state comes from the reset. Waiting for it also
    // keeps the read below from running before the heartbeat time is back at 1000.
    EXPECT_TRUE(plant.State_Becomes(6, "pre-operational"));
    EXPECT_EQ(Cli({"can", "read", plant.Bus(), "6", "0x1017", "0", "--value"}).Out, "1000\n");
    EXPECT_EQ(plant.Stop(), 0);
}

TEST(CliCan, WrongUsageNamesTheOperand) {
    const struct {
        std::vector<std::string> Arguments;
        std::string Says;
    } cases[] = {
        {{"can"}, "lumarsel-cli can: a command is required: scan, read, write, nmt, trace"},
        {{"can", "frob"}, "lumarsel-cli can: \"frob\" is not a command of can"},
        {{"can", "read", "127.0.0.1:1"}, "lumarsel-cli can read: NODE is required"},
        {{"can", "read", "127.0.0.1:1", "5"}, "lumarsel-cli can read: INDEX is required"},
        {{"can", "write", "127.0.0.1:1", "5", "0x1017"},
         "lumarsel-cli can write: VALUE is required"},
        {{"can", "write", "127.0.0.1:1", "5", "0x1017", "7"},
         "lumarsel-cli can write: INDEX 0x1017 needs its SUB"},
        {{"can", "read", "kvaser:0", "5", "0x1000", "0"},
         "lumarsel-cli can read: \"kvaser:0\" is no bus address (HOST:PORT[/BUS], slcan:PORT, "
         "PLUGIN:INTERFACE)"},
        {{"can", "read", "127.0.0.1:1", "128", "0x1000", "0"},
         "lumarsel-cli can read: NODE \"128\" is no node ID from 1 to 127"},
        {{"can", "read", "127.0.0.1:1", "5", "0x10000", "0"},
         "lumarsel-cli can read: INDEX \"0x10000\" is no index from 0 to 0xFFFF"},
        {{"can", "read", "127.0.0.1:1", "5", "0x1000", "256"},
         "lumarsel-cli can read: SUB \"256\" is no sub-index from 0 to 255"},
        {{"can", "read", "127.0.0.1:1", "5", "0x1000", "0", "--type", "WORD"},
         "lumarsel-cli can read: --type \"WORD\" is none of BOOLEAN, INTEGER8"},
        {{"can", "read", "127.0.0.1:1", "5", "0x1000", "0", "--eds", "a.eds", "--config", "b"},
         "lumarsel-cli can read: --eds and --config: give one of them"},
        {{"can", "scan", "127.0.0.1:1", "--bit-rate", "fast"},
         "lumarsel-cli can scan: --bit-rate \"fast\" is no bit rate (250000, 250k, 1M)"},
        {{"can", "nmt", "127.0.0.1:1", "5", "go"},
         "lumarsel-cli can nmt: COMMAND \"go\" is none of start, stop, preop, reset, resetcomm"},
        {{"can", "trace", "127.0.0.1:1", "--output", "bus.txt"},
         "lumarsel-cli can trace: --output bus.txt: a trace file ends in .log (candump), .asc or "
         ".trc"},
        {{"can", "trace", "127.0.0.1:1", "--seconds", "0"},
         "lumarsel-cli can trace: --seconds \"0\" is no whole number of seconds from 1 on"},
        {{"--workspace", ".", "can", "scan", "127.0.0.1:1"},
         "lumarsel-cli can scan: --workspace is not an option of can scan"},
    };
    for (const auto& c : cases) {
        const test::Program_Result result = Cli(c.Arguments);
        EXPECT_EQ(result.Exit_Code, 2) << c.Says;
        // rfind from position 0 tests that the error text starts with Says. The rest may follow,
        // such as the remaining type names after "BOOLEAN, INTEGER8" and the usage lines checked
        // next.
        EXPECT_EQ(result.Err.rfind(c.Says, 0), 0u) << result.Err;
        EXPECT_NE(result.Err.find("\nusage: lumarsel-cli can "), std::string::npos) << result.Err;
        EXPECT_EQ(result.Out, "");
    }
}

// --- simulate with several configurations ---------------------------------------------

TEST(CliSimulate, RefusesTwoConvertersOfOneNodeIdBeforeCompiling) {
    test::TempDir dir;
    const fs::path a = Lamps_At(dir.path(), "lamps", 5);
    // A different folder name with the same node ID, so it is the ID inside the configuration that
    // has to be compared, not the path.
    const fs::path b = Lamps_At(dir.path(), "lamps-copy", 5);
    const test::Program_Result result =
        Cli({"simulate", Path_Text(a), Path_Text(b), "--port", "0"});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_EQ(result.Err, "lumarsel-cli: " + Path_Text(a) + " and " + Path_Text(b) +
                              " both give their converter node ID 5: converters on one bus need "
                              "node IDs of their own\n");
    // No compiled file in the first configuration's bin folder: the clash was found before any
    // work was done there.
    EXPECT_FALSE(fs::exists(a / "bin" / "bank1.bin"));
}

// The converters on a bus of the user's: each one's control port said,
// both found there.
TEST(CliSimulate, PutsEveryConverterOnTheBusGiven) {
    // Declared before the converters, so it is destroyed after them and they have a bus until they
    // end.
    test::CanBusServer bus(LUMARSEL_CANBUS);
    const std::string address = "127.0.0.1:" + std::to_string(bus.Port());
    Two_Converters plant({"--bus", address});
    EXPECT_NE(plant.Greeting().find("run on the CAN bus " + address + ".\n"), std::string::npos)
        << plant.Greeting();
    EXPECT_EQ(plant.Control(5)->Ask("state"), "ok pre-operational 5");
    EXPECT_EQ(plant.Control(6)->Ask("state"), "ok pre-operational 6");
    const test::Program_Result scan = Cli({"can", "scan", address, "--timeout", "500"});
    EXPECT_EQ(Lines(scan.Out).size(), 2u) << scan.Out << scan.Err;
    EXPECT_EQ(plant.Stop(), 0);
}

// --- the trace ----------------------------------------------------------------------------

// `lumarsel-cli can trace` running until stopped; its output read as it comes.
class Trace_Run {
public:
    Trace_Run(const std::vector<std::string>& arguments)
        : program_(LUMARSEL_CLI, With_Trace(arguments)) {}

    // True once its output holds `text`, within 10 s.
    bool Printed(const std::string& text) {
        // Searches all output since the start, so a text printed before this call counts as well.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (program_.Out().find(text) == std::string::npos) {
            // Ended_Within does two jobs: it is the 10 ms pause between two looks at the output,
            // and it ends the wait early when the trace has stopped by itself.
            if (std::chrono::steady_clock::now() > end || program_.Ended_Within(10ms)) return false;
        }
        return true;
    }
    test::Program_Result Stop() {
        program_.Ask_To_Stop();
        // The output is collected after this wait, so that it includes what the program writes
        // while ending, such as the count of frames. If it does not end in 10 s, the exit code has
        // no value and the comparison with 0 fails.
        const std::optional<int> exit_code = program_.Exit_Within(10s);
        return {exit_code, program_.Out(), program_.Log()};
    }

private:
    // Static, since it runs in the constructor's initializer list before program_ exists. It takes
    // a copy, which it can extend.
    static std::vector<std::string> With_Trace(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"can", "trace"});
        return arguments;
    }
    test::Test_Program program_;
};

// Reads a whole trace file in file order. A passage the reader had to pass over fails the test and
// is shown, but the frames read are still returned for the checks that follow.
std::vector<Trace_Frame> Read_Back(const fs::path& file) {
    std::vector<Trace_Frame> frames;
    const monitor::Trace_Read_Result result = monitor::Read_Trace_File(
        file, std::nullopt, [&](const Trace_Frame& frame) { frames.push_back(frame); });
    EXPECT_EQ(result.Passed_Over, 0u) << result.First_Passed_Over;
    return frames;
}

// Looks at the frame alone; its time and direction do not count.
bool Holds(const std::vector<Trace_Frame>& frames, const canbus::Can_Frame& wanted) {
    return std::any_of(frames.begin(), frames.end(),
                       [&](const Trace_Frame& f) { return f.Frame == wanted; });
}

// The bytes must fit into the frame's Data, as nothing here checks their number. Fields not set
// keep the defaults of Can_Frame.
canbus::Can_Frame Frame_Of(uint32_t id, std::vector<uint8_t> bytes) {
    canbus::Can_Frame frame;
    frame.Id = id;
    frame.Length = uint8_t(bytes.size());
    std::copy(bytes.begin(), bytes.end(), frame.Data.begin());
    return frame;
}

#ifdef LUMARSEL_PYTHON
// Each frame as trace_files.py gives it, its time from the first frame's:
// "MICROS rx|tx ID x|s DATA".
std::vector<std::string> Relative(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    long long first = 0;
    for (const std::string& line : lines) {
        const size_t dot = line.find('.'), blank = line.find(' ');
        // Whole microseconds, without the rounding of a floating point time: "12.345678" gives 12
        // * 1000000 + 345678 = 12345678. This needs exactly six digits after the point; "1.5"
        // would count as 5 microseconds past the second.
        const long long micros = std::stoll(line.substr(0, dot)) * 1000000 +
                                 std::stoll(line.substr(dot + 1, blank - dot - 1));
        // Holds for the first line alone, as each line adds one to out. Its time becomes 0 and a
        // frame 250 ms later 250000, so two readers agree even if they start their clocks at
        // different moments.
        if (out.empty()) first = micros;
        out.push_back(std::to_string(micros - first) + line.substr(blank));
    }
    return out;
}

// The script's error output is joined to its standard output by 2>&1, so its messages appear in
// the failure text below.
std::vector<std::string> Python_Reads(Trace_Format format, const fs::path& file) {
    const std::string command = std::string(LUMARSEL_PYTHON) + " " + LUMARSEL_TRACE_FILES_PY +
                                " read " + monitor::Trace_Format_Name(format) + " " +
                                file.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    // A line longer than the buffer arrives in pieces, which are joined again here; the split into
    // lines is made later on the whole text.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose waits for the script and gives its exit status. A pipe that could not be opened
    // counts as -1 and fails too.
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << output;
    return Relative(Lines(output));
}

// Writes our own frames in the script's form so that the two lists can be compared as text. The
// answer to the write of Fade time ends in "585 s 6000220300000000".
std::vector<std::string> As_Python_Reads(const std::vector<Trace_Frame>& frames) {
    std::vector<std::string> lines;
    for (const Trace_Frame& f : frames) {
        char id[16];
        std::snprintf(id, sizeof id, "%X", unsigned(f.Frame.Id));
        std::string data;
        for (size_t k = 0; k < f.Frame.Length; ++k) {
            char pair[4];
            // Two digits for each byte, so 5 becomes "05" and the bytes of a frame stay apart.
            std::snprintf(pair, sizeof pair, "%02X", unsigned(f.Frame.Data[k]));
            data += pair;
        }
        // A frame without data gets "-", which keeps the last field of the line from being empty.
        lines.push_back(monitor::Seconds_Text(f.Time) +
                        (f.Way == monitor::Direction::Sent ? " tx " : " rx ") + id +
                        (f.Frame.Extended ? " x " : " s ") + (data.empty() ? "-" : data));
    }
    return Relative(lines);
}
#endif

// What a trace of `file` printed and saved: one line for each frame, the
// frames of the write and the NMT command among them, the file read back
// to the same frames by us and by python-can.
void Check_Trace(const test::Program_Result& traced, const fs::path& file,
                 const std::string& write_words) {
    EXPECT_EQ(traced.Exit_Code, 0) << traced.Err;
    // The file is read first because its number of frames is the measure for both the closing
    // message and the printed lines.
    const std::vector<Trace_Frame> frames = Read_Back(file);
    EXPECT_EQ(traced.Err, "lumarsel-cli: " + std::to_string(frames.size()) + " frames in " +
                              Path_Text(file) + "\n");
    EXPECT_EQ(Lines(traced.Out).size(), frames.size()) << traced.Out;
    EXPECT_TRUE(Has_Line_Ending(traced.Out, write_words)) << traced.Out;
    EXPECT_TRUE(Has_Line_Ending(traced.Out, "NMT 5  stop node 5")) << traced.Out;
    // The NMT command as it stands on the bus: ID 0, command 2 for stop, node 5.
    EXPECT_TRUE(Holds(frames, Frame_Of(0x000, {0x02, 0x05}))) << Path_Text(file);
    // Node 5's answer to the write, ID 0x580 + 5: 0x60 confirms a download, then index 0x2200 with
    // its low byte first, and sub-index 3.
    EXPECT_TRUE(Holds(frames, Frame_Of(0x585, {0x60, 0x00, 0x22, 0x03, 0, 0, 0, 0})))
        << Path_Text(file);
#ifdef LUMARSEL_PYTHON
    const auto format = monitor::Trace_Format_Of_Path(file);
    EXPECT_EQ(Python_Reads(*format, file), As_Python_Reads(frames)) << Path_Text(file);
#endif
}

// A write and an NMT command while three traces run, one for each file format.
TEST(CliCan, TracesEveryFrameIntoEachFileFormatUntilInterrupted) {
    Two_Converters plant;
    test::TempDir dir;
    const std::string config = Path_Text(plant.Config(5));
    std::vector<std::unique_ptr<Trace_Run>> traces;
    std::vector<fs::path> files;
    for (const Trace_Format format : monitor::Trace_Formats) {
        files.push_back(dir / (std::string("bus") + monitor::Trace_Format_Extension(format)));
        traces.push_back(std::make_unique<Trace_Run>(std::vector<std::string>{
            plant.Bus(), "--config", config, "--output", Path_Text(files.back())}));
    }
    // A heartbeat seen in a trace proves that it is listening. Without this wait the write could
    // pass before a trace has joined the bus, and its frames would be missing from the file.
    for (auto& trace : traces)
        ASSERT_TRUE(trace->Printed("heartbeat 5  pre-operational"));
    ASSERT_EQ(
        Cli({"can", "write", "--config", config, plant.Bus(), "5", "Fade time", "7"}).Exit_Code, 0);
    ASSERT_EQ(Cli({"can", "nmt", plant.Bus(), "5", "stop"}).Exit_Code, 0);
    for (size_t k = 0; k < traces.size(); ++k) {
        // The NMT command was sent last, so once it is printed the frames of the write are there
        // too and the trace can be ended. The other traces keep running until their turn.
        ASSERT_TRUE(traces[k]->Printed("stop node 5"));
        Check_Trace(traces[k]->Stop(), files[k],
                    "SDO 5  write 0x2200 sub 3 Fade time = 7 (0x00000007)");
    }
    EXPECT_EQ(plant.Stop(), 0);
}

TEST(CliCan, ATraceOfABusThatDoesNotOpenLeavesTheFileAsItWas) {
    test::TempDir dir;
    // One valid line from an earlier trace, which a program that opened its output before the bus
    // would have emptied.
    test::Write_Text(dir / "bus.log", "(1.000000) can0 123#00 R\n");
    const test::Program_Result traced =
        Cli({"can", "trace", "127.0.0.1:1", "--output", Path_Text(dir / "bus.log")});
    EXPECT_EQ(traced.Exit_Code, 1);
    EXPECT_NE(traced.Err, "");
    EXPECT_EQ(test::Read_Text(dir / "bus.log"), "(1.000000) can0 123#00 R\n");
}

TEST(CliCan, TraceEndsByItselfAfterItsSeconds) {
    Two_Converters plant;
    test::TempDir dir;
    const test::Program_Result traced =
        test::Run_Program(LUMARSEL_CLI, {"can", "trace", plant.Bus(), "--seconds", "2", "--output",
                                         Path_Text(dir / "bus.log")});
    // Nothing asks this trace to stop; a good exit code means it ended after its two seconds. With
    // a heartbeat every 1000 ms, node 6 is heard in that time.
    EXPECT_EQ(traced.Exit_Code, 0) << traced.Err;
    EXPECT_TRUE(Has_Line_Ending(traced.Out, "heartbeat 6  pre-operational")) << traced.Out;
    EXPECT_EQ(Read_Back(dir / "bus.log").size(), Lines(traced.Out).size());
    EXPECT_EQ(plant.Stop(), 0);
}

// --- other transports ------------------------------------------------------------------

#ifdef LUMARSEL_SLCAN
// Where an adapter played by lumarsel-slcan is reached: a link in the
// test's folder, or under wine one of its COM ports (a link in the
// prefix's dosdevices).
struct Adapter_Port {
    // Where the adapter program puts its end of the serial line.
    std::string Link;
    // The same port as the tool is told it, with the bit rate after the "@".
    std::string Address;
};
// The number keeps two adapters of one test apart: 45 gives ttySLCAN45 in the folder, or COM45.
// There is no value just when the Windows build finds no WINEPREFIX, and the test is then skipped.
std::optional<Adapter_Port> Adapter_Port_Of(const test::TempDir& folder, int com) {
#ifdef _WIN32
    (void)folder;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return std::nullopt;
    return Adapter_Port{std::string(prefix) + "/dosdevices/com" + std::to_string(com),
                        "slcan:COM" + std::to_string(com) + "@250k"};
#else
    const std::string link = Path_Text(folder / ("ttySLCAN" + std::to_string(com)));
    return Adapter_Port{link, "slcan:" + link + "@250k"};
#endif
}

// One adapter traces (listening only) while a second one scans, writes,
// reads and stops a node.
TEST(CliCan, WorksThroughSlcanAdapters) {
    test::TempDir dir;
    const auto tracing = Adapter_Port_Of(dir, 45), mastering = Adapter_Port_Of(dir, 46);
    if (!tracing || !mastering) GTEST_SKIP() << "wine's prefix is not known (WINEPREFIX)";
    Two_Converters plant;
    // Both adapters join the bus of the simulation, so they are created after it and destroyed
    // before it.
    test::Slcan_Adapter one(LUMARSEL_SLCAN, plant.Bus(), tracing->Link);
    test::Slcan_Adapter two(LUMARSEL_SLCAN, plant.Bus(), mastering->Link);
    const fs::path file = dir / "bus.trc";
    Trace_Run trace({tracing->Address, "--output", Path_Text(file)});
    ASSERT_TRUE(trace.Printed("heartbeat 5"));

    const std::string bus = mastering->Address;
    const test::Program_Result scan = Cli({"can", "scan", bus, "--timeout", "500"});
    EXPECT_EQ(Lines(scan.Out).size(), 2u) << scan.Out << scan.Err;
    EXPECT_EQ(Cli({"can", "write", bus, "5", "0x2200", "3", "--type", "UNSIGNED32", "9"}).Exit_Code,
              0);
    // Read through the control port, so the value is known to have passed the adapter and reached
    // the converter.
    EXPECT_EQ(plant.Control(5)->Ask("get 30 4"), "ok 09 00 00 00");
    EXPECT_EQ(Cli({"can", "read", bus, "5", "0x1008", "0", "--value"}).Out,
              "Converter DALI / CANopen\n");
    EXPECT_EQ(Cli({"can", "nmt", bus, "5", "stop"}).Exit_Code, 0);
    EXPECT_TRUE(plant.State_Becomes(5, "stopped"));
    ASSERT_TRUE(trace.Printed("stop node 5"));
    // This trace was given no --config, so its line has no "Fade time" after the sub-index, unlike
    // the one in the test of the file formats.
    Check_Trace(trace.Stop(), file, "SDO 5  write 0x2200 sub 3 = 9 (0x00000009)");
    EXPECT_EQ(plant.Stop(), 0);
}
#endif

#ifndef _WIN32
// Qt's virtual bus, served by the first program that joins it: a plugin of
// Qt SerialBus, where this build has them.
TEST(CliCan, WorksThroughAQtSerialBusPlugin) {
    // Port 0 lets the system choose a free port. The listener is a temporary that closes at the
    // end of this statement, which leaves the number for the virtual bus to use.
    const uint16_t port = tcp::Listener::Open(*tcp::Numeric_Address("127.0.0.1", 0), 1).Port();
    const std::string bus = "virtualcan:tcp://127.0.0.1:" + std::to_string(port) + "/can0";
    // Run before any converter is there, just to learn from its error text whether the plugin
    // exists in this build. That the read itself fails is expected, so its exit code is not looked
    // at.
    const test::Program_Result first =
        Cli({"can", "read", bus, "5", "0x1017", "0", "--timeout", "300"});
    if (first.Err.find("no CAN transport \"virtualcan\"") != std::string::npos)
        GTEST_SKIP() << "no Qt SerialBus in this build";
    Two_Converters plant({"--bus", bus});
    const test::Program_Result read = Cli({"can", "read", bus, "6", "0x1017", "0"});
    EXPECT_EQ(read.Exit_Code, 0) << read.Err;
    EXPECT_EQ(read.Out, "0x1017 sub 0 Producer Heartbeat Time (UNSIGNED16): 1000 (0x03E8)\n");
    EXPECT_EQ(read.Err, ""); // the plugin's own words stay out of the command's
    EXPECT_EQ(Lines(Cli({"can", "scan", bus, "--timeout", "500"}).Out).size(), 2u);
    // A command that ends as it sends: the plugin writes its frames in Qt's event loop.
    EXPECT_EQ(Cli({"can", "nmt", bus, "5", "stop"}).Exit_Code, 0);
    EXPECT_TRUE(plant.State_Becomes(5, "stopped"));
    EXPECT_EQ(plant.Stop(), 0);
}
#endif

} // namespace
} // namespace lumarsel
