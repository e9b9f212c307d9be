// lumarsel-cli simulate: one command compiles a configuration and runs its
// converter on a virtual bus on 127.0.0.1 until Ctrl+C.
#ifndef _WIN32

#include "canbus/BusClient.h"
#include "common/Errors.h"
#include "support/CanBusServer.h"
#include "support/Files.h"
#include "support/SlcanAdapter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace lumarsel;

namespace {

// The command's greeting, read line by line until it says how it ends.
std::string Greeting(int fd) {
    std::string text;
    char c = 0;
    while (text.find("Ctrl+C ends the simulation.\n") == std::string::npos && read(fd, &c, 1) == 1)
        text += c;
    return text;
}

// What the command says on stderr and its exit status.
std::pair<std::string, int> Run_Cli(const std::string& arguments) {
    const std::string command = std::string(LUMARSEL_CLI) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string said;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe) != nullptr)
        said += buffer;
    return {said, pipe ? WEXITSTATUS(pclose(pipe)) : -1};
}

// True once the node's heartbeat (0x700 + its id, once a second) is heard.
bool Heartbeat_Heard(canbus::Bus_Client& client) {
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
    std::filesystem::copy(std::filesystem::path(LUMARSEL_FIXTURES) / "node" / "lamps", conf);
    std::filesystem::create_directory(conf / "bin");

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string conf_text = conf.string();
    const char* argv[] = {LUMARSEL_CLI, "simulate", conf_text.c_str(), "--port", "0", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LUMARSEL_CLI, &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    const std::string greeting = Greeting(out[0]);
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(greeting, found, std::regex("at 127\\.0\\.0\\.1:(\\d+) \\(bus can0\\)")))
        << greeting;
    const auto port = static_cast<uint16_t>(std::stoi(found[1]));
    EXPECT_NE(greeting.find((conf / "bin" / "lamps.eds").string()), std::string::npos) << greeting;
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

    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(out[0]);
    // The bus ended with it.
    EXPECT_THROW(canbus::Bus_Client("127.0.0.1", port, "can0", std::chrono::milliseconds(500)),
                 Error);
}

TEST(CliSimulate, ABadPortIsAUsageOfItsOwn) {
    test::TempDir dir;
    const std::string command =
        std::string(LUMARSEL_CLI) + " simulate " + dir.path().string() + " --port 70000 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        said += buffer;
    EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 1);
    EXPECT_EQ(said, "lumarsel-cli: --port \"70000\" is no port from 0 to 65535\n");
}

TEST(CliSimulate, RefusesABusItCannotUse) {
    test::TempDir dir;
    const std::string conf = dir.path().string();
    const struct {
        std::string arguments;
        const char* says;
    } cases[] = {
        {"--bus kvaser:0", "lumarsel-cli: --bus \"kvaser:0\" is no bus address (HOST:PORT[/BUS], "
                           "slcan:PORT, PLUGIN:INTERFACE)\n"},
        {"--bus 127.0.0.1:29536 --port 0",
         "lumarsel-cli: --bus and --port: the converter stands on the bus given, or on a virtual "
         "bus of its own at the port\n"},
    };
    for (const auto& c : cases) {
        const auto [said, status] = Run_Cli("simulate " + conf + " " + c.arguments);
        EXPECT_EQ(status, 1) << c.arguments;
        EXPECT_EQ(said, c.says) << c.arguments;
    }
}

#ifdef LUMARSEL_SLCAN
// The converter alone on a bus of the user's, here through an SLCAN adapter
// (played on a pseudo-terminal) that is on the virtual bus: a master on
// that bus hears it.
TEST(CliSimulate, StandsOnTheBusGivenThroughAnSlcanAdapter) {
    test::TempDir dir;
    const auto conf = dir / "lamps";
    std::filesystem::copy(std::filesystem::path(LUMARSEL_FIXTURES) / "node" / "lamps", conf);
    std::filesystem::create_directory(conf / "bin");
    test::CanBusServer bus(LUMARSEL_CANBUS);
    const std::string link = (dir / "ttySLCAN").string();
    test::Slcan_Adapter adapter(LUMARSEL_SLCAN, "127.0.0.1:" + std::to_string(bus.Port()), link);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string conf_text = conf.string(), address = "slcan:" + link;
    const char* argv[] = {LUMARSEL_CLI, "simulate",      conf_text.c_str(),
                          "--bus",      address.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LUMARSEL_CLI, &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    const std::string greeting = Greeting(out[0]);
    EXPECT_NE(greeting.find("runs on the CAN bus " + address + "."), std::string::npos) << greeting;
    {
        canbus::Bus_Client master("127.0.0.1", bus.Port(), "can0");
        EXPECT_TRUE(Heartbeat_Heard(master));
    }
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(out[0]);
}
#endif

#endif
