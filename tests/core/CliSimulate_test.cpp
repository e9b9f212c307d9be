// lumarsel-cli simulate: one command compiles a configuration and runs its
// converter on a virtual bus on 127.0.0.1 until Ctrl+C.

#include "canbus/BusClient.h"
#include "common/Errors.h"
#include "support/CanBusServer.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/SlcanAdapter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace lumarsel;

namespace {

// True once the node's heartbeat (0x700 + its id, once a second) is heard.
bool Heartbeat_Heard(canbus::Bus_Client& client) {
    // With 100 ms per round, thirty rounds come to about three seconds when nothing arrives. That
    // spans three periods of a once-a-second heartbeat, so a single late one does not fail the
    // test.
    for (int n = 0; n < 30; ++n) {
        for (const canbus::Can_Frame& frame : client.Receive(std::chrono::milliseconds(100)))
            if (frame.Id > 0x700 && frame.Id < 0x780 && frame.Length == 1) return true;
    }
    return false;
}

} // namespace

TEST(CliSimulate, RunsTheConfigurationsNodeOnABusUntilInterrupted) {
    test::TempDir dir;
    const auto conf = dir / "lamps";
    // Without a recursive option the copy takes the folder's own files and no subfolder, so bin is
    // created separately. Working on a copy keeps the images and the EDS out of the fixtures.
    std::filesystem::copy(std::filesystem::path(LUMARSEL_FIXTURES) / "node" / "lamps", conf);
    std::filesystem::create_directory(conf / "bin");

    // Port 0 leaves the choice of a free port to the program, so parallel runs do not collide; the
    // test then has to read the real port from the greeting.
    test::Test_Program simulation(LUMARSEL_CLI, {"simulate", Path_Text(conf), "--port", "0"});
    ASSERT_TRUE(simulation.Line_Starting("Ctrl+C ends the simulation.", std::chrono::seconds(30)))
        << simulation.Out() << simulation.Log();
    // A named string, as the matches in found are iterators into it and must not outlive it.
    const std::string greeting = simulation.Out();
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(greeting, found, std::regex("at 127\\.0\\.0\\.1:(\\d+) \\(bus can0\\)")))
        << greeting;
    const auto port = static_cast<uint16_t>(std::stoi(found[1]));
    EXPECT_NE(greeting.find(Path_Text(conf / "bin" / "lamps.eds")), std::string::npos) << greeting;
    EXPECT_TRUE(std::filesystem::exists(conf / "bin" / "bank1.bin"));
    EXPECT_TRUE(std::filesystem::exists(conf / "bin" / "lamps.eds"));

    {
        // The inner scope closes this client before the simulation is asked to stop.
        canbus::Bus_Client client("127.0.0.1", port, "can0");
        EXPECT_TRUE(Heartbeat_Heard(client));
    }

    // As Ctrl+C does: it ends, and the bus with it.
    simulation.Ask_To_Stop();
    EXPECT_EQ(simulation.Exit_Within(std::chrono::seconds(10)), 0) << simulation.Log();
    EXPECT_THROW(canbus::Bus_Client("127.0.0.1", port, "can0", std::chrono::milliseconds(500)),
                 Error);
}

TEST(CliSimulate, ABadPortIsAUsageOfItsOwn) {
    test::TempDir dir;
    // The folder is empty, yet the only complaint is about the port: the option is judged before
    // the configuration is read.
    const test::Program_Result result =
        test::Run_Program(LUMARSEL_CLI, {"simulate", Path_Text(dir.path()), "--port", "70000"});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "lumarsel-cli: --port \"70000\" is no port from 0 to 65535\n");
}

TEST(CliSimulate, RefusesABusItCannotUse) {
    test::TempDir dir;
    // The first case is an address of no known form. In the second each option is well formed, and
    // only giving both is refused.
    const struct {
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {{"--bus", "kvaser:0"},
         "lumarsel-cli: --bus \"kvaser:0\" is no bus address (HOST:PORT[/BUS], "
         "slcan:PORT, PLUGIN:INTERFACE)\n"},
        {{"--bus", "127.0.0.1:29536", "--port", "0"},
         "lumarsel-cli: --bus and --port: the converter stands on the bus given, or on a virtual "
         "bus of its own at the port\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"simulate", Path_Text(dir.path())};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const test::Program_Result result = test::Run_Program(LUMARSEL_CLI, arguments);
        // options[1] is the value after the first option, such as "kvaser:0", and labels the
        // failing case.
        EXPECT_EQ(result.Exit_Code, 1) << c.options[1];
        EXPECT_EQ(result.Err, c.says) << c.options[1];
    }
}

#if defined(LUMARSEL_SLCAN) && !defined(_WIN32) // the link is a Linux path
// The converter alone on a bus of the user's, here through an SLCAN adapter
// (played on a pseudo-terminal) that is on the virtual bus: a master on
// that bus hears it.
TEST(CliSimulate, StandsOnTheBusGivenThroughAnSlcanAdapter) {
    test::TempDir dir;
    const auto conf = dir / "lamps";
    std::filesystem::copy(std::filesystem::path(LUMARSEL_FIXTURES) / "node" / "lamps", conf);
    std::filesystem::create_directory(conf / "bin");
    // The server comes first, since the adapter needs its port. Locals are destroyed in reverse
    // order, so the simulation goes before the adapter and the adapter before the bus, even when
    // an ASSERT leaves the test early.
    test::CanBusServer bus(LUMARSEL_CANBUS);
    const std::string link = Path_Text(dir / "ttySLCAN");
    test::Slcan_Adapter adapter(LUMARSEL_SLCAN, "127.0.0.1:" + std::to_string(bus.Port()), link);
    const std::string address = "slcan:" + link;

    test::Test_Program simulation(LUMARSEL_CLI, {"simulate", Path_Text(conf), "--bus", address});
    ASSERT_TRUE(simulation.Line_Starting("Ctrl+C ends the simulation.", std::chrono::seconds(30)))
        << simulation.Out() << simulation.Log();
    EXPECT_NE(simulation.Out().find("runs on the CAN bus " + address + "."), std::string::npos)
        << simulation.Out();
    {
        // The master joins the server directly, not through the adapter, so a heartbeat heard here
        // has crossed the SLCAN link.
        canbus::Bus_Client master("127.0.0.1", bus.Port(), "can0");
        EXPECT_TRUE(Heartbeat_Heard(master));
    }
    simulation.Ask_To_Stop();
    EXPECT_EQ(simulation.Exit_Within(std::chrono::seconds(10)), 0) << simulation.Log();
}
#endif
