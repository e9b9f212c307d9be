// The plugins of Qt SerialBus as transports: the Live link against the
// simulated converter on Qt's virtual CAN bus, so that the plugin path runs
// wherever Qt SerialBus is built, and on a socketcan vcan interface where
// the kernel lets the test make one.

#include "canbus/QtCanBus.h"
#include "canbus/Transport.h"
#include "common/Errors.h"
#include "live/LiveTables.h"
#include "support/Configuration.h"
#include "support/DeviceSimulator.h"
#include "support/LiveConfiguration.h"
#include "support/LiveLinkScenario.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumarsel {
namespace {

using namespace std::chrono_literals;

// A loopback port free a moment ago, for the virtual bus's server.
uint16_t Free_Port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// True once something listens on the loopback port, within `limit`.
bool Listening(uint16_t port, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected =
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool Shell(const char* command) {
    return std::system(command) == 0;
}

void Run_Events() {
    QCoreApplication::processEvents();
}

// The converter joins Qt's virtual bus first and so holds its server, on a
// port of the test's own; the Live link joins it through the plugin.
TEST(QtCanBus, TheLiveLinkDrivesTheConverterOnQtsVirtualBus) {
    test::Configuration conf;
    test::Write_Live_Configuration(conf.Files);
    const std::string address =
        "virtualcan:tcp://127.0.0.1:" + std::to_string(Free_Port()) + "/can0";
    const uint16_t port = uint16_t(std::stoi(address.substr(address.rfind(':') + 1)));
    test::DeviceSimulator node(LUMARSEL_DEVSIM,
                               {"--images", conf.Files.Bin_Dir.string(), "--can", address});
    ASSERT_TRUE(Listening(port, 10s));
    test::Live_Link_Steps steps;
    steps.Address = address;
    steps.Idle = Run_Events;
    test::Run_Live_Link_Steps(Read_Configuration_Maps(conf.Files), steps);
}

// A missing interface, or PEAK's Linux library missing under Qt's peakcan
// plugin: a message naming the address and, where the plugin tells, what
// it lacks.
TEST(QtCanBus, AMissingInterfaceOrDriverIsNamed) {
    const struct {
        const char* address;
        const char* says;
    } cases[] = {
        {"socketcan:lumarsel-none", "socketcan:lumarsel-none"},
        {"peakcan:usb0", "peakcan:usb0"},
    };
    for (const auto& c : cases) {
        try {
            canbus::Open_Transport(*canbus::Parse_Transport_Address(c.address), {});
            ADD_FAILURE() << c.address << " opened";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// The plugins' interfaces as bus addresses, for a list to choose from: Qt's
// virtual bus always has its channels.
TEST(QtCanBus, ListsThePluginsInterfacesAsAddresses) {
    const auto interfaces = canbus::Qt_Can_Bus_Interfaces();
    const bool listed = std::any_of(interfaces.begin(), interfaces.end(), [](const auto& entry) {
        return entry.Address == "virtualcan:can0";
    });
    EXPECT_TRUE(listed);
    for (const auto& entry : interfaces)
        EXPECT_TRUE(canbus::Parse_Transport_Address(entry.Address)) << entry.Address;
}

// socketcan on a virtual interface of the kernel, where the test may make
// one (it needs the vcan module and the right to add links).
TEST(QtCanBus, TheLiveLinkDrivesTheConverterOnSocketcan) {
    if (!Shell("ip link add dev lumarselvcan type vcan >/dev/null 2>&1") ||
        !Shell("ip link set lumarselvcan up >/dev/null 2>&1")) {
        Shell("ip link delete lumarselvcan >/dev/null 2>&1");
        GTEST_SKIP() << "no vcan interface: `ip link add dev lumarselvcan type vcan` failed (no "
                        "vcan module in this kernel, or no right to add links)";
    }
    test::Configuration conf;
    test::Write_Live_Configuration(conf.Files);
    {
        test::DeviceSimulator node(LUMARSEL_DEVSIM, {"--images", conf.Files.Bin_Dir.string(),
                                                     "--can", "socketcan:lumarselvcan"});
        test::Live_Link_Steps steps;
        steps.Address = "socketcan:lumarselvcan";
        steps.Idle = Run_Events;
        test::Run_Live_Link_Steps(Read_Configuration_Maps(conf.Files), steps);
    }
    Shell("ip link delete lumarselvcan >/dev/null 2>&1");
}

} // namespace
} // namespace lumarsel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    lumarsel::canbus::Register_Qt_Can_Bus();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
