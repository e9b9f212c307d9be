// lumarsel-cli simulate: one command compiles a configuration and runs its
// converter on a virtual bus on 127.0.0.1 until Ctrl+C.

#include "canbus/BusClient.h"
#include "common/Errors.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace lumarsel;

TEST(CliSimulate, RunsTheConfigurationsNodeOnABusUntilInterrupted) {
    test::TempDir dir;
    const auto conf = dir / "lamps";
    std::filesystem::copy(std::filesystem::path(LUMARSEL_FIXTURES) / "node" / "lamps", conf);
    std::filesystem::create_directory(conf / "bin");

    test::Test_Program simulation(LUMARSEL_CLI, {"simulate", Path_Text(conf), "--port", "0"});
    ASSERT_TRUE(simulation.Line_Starting("Ctrl+C ends the simulation.", std::chrono::seconds(30)))
        << simulation.Out() << simulation.Log();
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
        // The node's heartbeat (0x700 + its id) comes once a second.
        canbus::Bus_Client client("127.0.0.1", port, "can0");
        bool heard = false;
        for (int n = 0; n < 30 && !heard; ++n) {
            for (const canbus::Can_Frame& frame : client.Receive(std::chrono::milliseconds(100)))
                heard |= frame.Id > 0x700 && frame.Id < 0x780 && frame.Length == 1;
        }
        EXPECT_TRUE(heard);
    }

    // As Ctrl+C does: it ends, and the bus with it.
    simulation.Ask_To_Stop();
    EXPECT_EQ(simulation.Exit_Within(std::chrono::seconds(10)), 0) << simulation.Log();
    EXPECT_THROW(canbus::Bus_Client("127.0.0.1", port, "can0", std::chrono::milliseconds(500)),
                 Error);
}

TEST(CliSimulate, ABadPortIsAUsageOfItsOwn) {
    test::TempDir dir;
    const test::Program_Result result =
        test::Run_Program(LUMARSEL_CLI, {"simulate", Path_Text(dir.path()), "--port", "70000"});
    EXPECT_EQ(result.Exit_Code, 1);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "lumarsel-cli: --port \"70000\" is no port from 0 to 65535\n");
}
