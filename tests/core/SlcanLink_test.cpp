// The SLCAN transport through the real code paths, without hardware: an
// adapter played on a pseudo-terminal (lumarsel-slcan) joined to the
// virtual bus, on Windows through a COM port that wine maps to the terminal.
// The transport itself, the Live link against the simulated converter,
// python-can on either side, and the message of a missing PEAK driver.

#include "canbus/BusClient.h"
#include "canbus/Transport.h"
#include "common/Errors.h"
#include "live/LiveTables.h"
#include "support/CanBusServer.h"
#include "support/CanFrames.h"
#include "support/Configuration.h"
#include "support/DeviceSimulator.h"
#include "support/LiveConfiguration.h"
#include "support/LiveLinkScenario.h"
#include "support/SlcanAdapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace lumarsel {
namespace {

using namespace std::chrono_literals;
using canbus::Can_Frame;

// Where a test's adapter is reached: a link in its folder, or on Windows
// one of wine's COM ports, which is a link in the prefix's dosdevices.
struct Port_Name {
    std::string Link;    // what lumarsel-slcan makes
    std::string Address; // what the transport opens
};

std::optional<Port_Name> Test_Port(const test::TempDir& folder, int com) {
#ifdef _WIN32
    (void)folder;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return std::nullopt;
    const std::string name = "COM" + std::to_string(com);
    return Port_Name{std::string(prefix) + "/dosdevices/com" + std::to_string(com),
                     "slcan:" + name};
#else
    (void)com;
    const std::string link = (folder.path() / "ttySLCAN").string();
    return Port_Name{link, "slcan:" + link};
#endif
}

// The virtual bus and an adapter on it.
class SlcanOnBus : public testing::Test {
protected:
    void SetUp() override {
        const auto port = Test_Port(folder_, 41);
        if (!port) GTEST_SKIP() << "wine's prefix is not known (WINEPREFIX)";
        port_ = *port;
    }
    std::string Bus() const { return "127.0.0.1:" + std::to_string(bus_.Port()); }
    void Plug(std::vector<std::string> options = {}) {
        adapter_ =
            std::make_unique<test::Slcan_Adapter>(LUMARSEL_SLCAN, Bus(), port_.Link, options);
    }
    std::unique_ptr<canbus::Transport> Open(bool listen_only = false, uint32_t bit_rate = 250000) {
        canbus::Transport_Options options;
        options.Listen_Only = listen_only;
        options.Bit_Rate = bit_rate;
        return canbus::Open_Transport(*canbus::Parse_Transport_Address(port_.Address), options);
    }
    std::unique_ptr<canbus::Bus_Client> Peer() {
        return std::make_unique<canbus::Bus_Client>("127.0.0.1", bus_.Port(), "can0");
    }

    test::TempDir folder_;
    test::CanBusServer bus_{LUMARSEL_CANBUS};
    Port_Name port_;
    std::unique_ptr<test::Slcan_Adapter> adapter_;
};

std::vector<canbus::Timed_Frame> Receive(canbus::Transport& transport, size_t count) {
    std::vector<canbus::Timed_Frame> frames;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (frames.size() < count && std::chrono::steady_clock::now() < end) {
        const auto more = transport.Receive(100ms);
        frames.insert(frames.end(), more.begin(), more.end());
    }
    return frames;
}

TEST_F(SlcanOnBus, CarriesFramesBothWaysWithTheAdaptersTimeStampsOverTheirWrap) {
    // The adapter's millisecond counter wraps at 60000 a few frames in.
    Plug({"--stamp-start", "59850"});
    const auto transport = Open();
    const auto peer = Peer();
    std::vector<Can_Frame> sent;
    for (uint32_t n = 0; n < 6; ++n) {
        sent.push_back(test::Can(0x180 + n, {int(n), 0xAB}));
        peer->Send(sent.back());
        std::this_thread::sleep_for(60ms);
    }
    const auto got = Receive(*transport, sent.size());
    ASSERT_EQ(got.size(), sent.size());
    for (size_t n = 0; n < got.size(); ++n) {
        EXPECT_EQ(got[n].Frame, sent[n]);
        if (n == 0) continue;
        // The stamps' distances, some 60 ms, whatever the wrap.
        const auto gap = got[n].Time - got[n - 1].Time;
        EXPECT_GT(gap, 30ms) << n;
        EXPECT_LT(gap, 1s) << n;
    }
    EXPECT_LE(got.back().Time, canbus::Steady_Now());
    Can_Frame extended = test::Can(0x1ABCDE05, {1, 2, 3, 4, 5, 6, 7, 8});
    extended.Extended = true;
    transport->Send(extended);
    transport->Send(test::Can(0x7FF, {}));
    const auto at_peer = peer->Receive(2s);
    std::vector<Can_Frame> more = at_peer;
    if (more.size() < 2) {
        const auto rest = peer->Receive(2s);
        more.insert(more.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(more, (std::vector<Can_Frame>{extended, test::Can(0x7FF, {})}));
    EXPECT_EQ(transport->Status().State, canbus::Bus_State::Active);
}

TEST_F(SlcanOnBus, ListensOnlyUntilToldToSend) {
    Plug();
    const auto transport = Open(true);
    EXPECT_TRUE(transport->Listening_Only());
    EXPECT_THROW(transport->Send(test::Can(0x100, {1})), Error);
    const auto peer = Peer();
    peer->Send(test::Can(0x181, {7}));
    EXPECT_EQ(Receive(*transport, 1).size(), 1u); // it hears
    transport->Leave_Listen_Only();
    EXPECT_FALSE(transport->Listening_Only());
    transport->Send(test::Can(0x100, {1}));
    EXPECT_EQ(peer->Receive(2s), std::vector<Can_Frame>{test::Can(0x100, {1})});
}

TEST_F(SlcanOnBus, AnAdapterWithoutListeningOnlyOpensNormally) {
    Plug({"--no-listen-only"});
    const auto transport = Open(true);
    EXPECT_FALSE(transport->Listening_Only());
    transport->Send(test::Can(0x100, {1}));
}

TEST_F(SlcanOnBus, SaysWhatItCannotDo) {
    Plug();
    try {
        Open(false, 83300);
        FAIL() << "opened at 83.3 kbit/s";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("SLCAN adapters have no bit rate of 83300 bit/s"),
                  std::string::npos)
            << error.what();
    }
}

// Unplugged (the terminal's master closed, as a USB adapter's tty hangs up),
// the port fails at once rather than reading nothing for ever.
TEST_F(SlcanOnBus, AnUnpluggedAdapterIsLost) {
    Plug();
    const auto transport = Open();
    const auto peer = Peer();
    peer->Send(test::Can(0x181, {1}));
    EXPECT_EQ(Receive(*transport, 1).size(), 1u);
    adapter_->Unplug();
    const auto start = std::chrono::steady_clock::now();
    try {
        for (int n = 0; n < 100; ++n)
            transport->Receive(100ms);
        FAIL() << "the unplugged adapter was not missed";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("was lost"), std::string::npos) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_THROW(transport->Send(test::Can(0x100, {})), Error);
}

// The converter on the virtual bus and the Live link on an adapter there.
TEST_F(SlcanOnBus, TheLiveLinkReadsWritesAndCommandsTheConverterAndRejoinsAReplugged) {
    test::Configuration conf;
    test::Write_Live_Configuration(conf.Files);
    test::DeviceSimulator node(LUMARSEL_DEVSIM,
                               {"--images", conf.Files.Bin_Dir.string(), "--can", Bus()});
    Plug();
    test::Live_Link_Steps steps;
    steps.Address = port_.Address;
    steps.Listens_First = true;
    steps.Unplug = [&] { adapter_->Unplug(); };
    steps.Replug = [&] { Plug(); };
    test::Run_Live_Link_Steps(Read_Configuration_Maps(conf.Files), steps);
}

#ifdef _WIN32
TEST(PeakTransport, AMissingDriverIsNamedAndTheLiveLinkTriesAgain) {
    Live_Link link(*canbus::Parse_Transport_Address("peakcan:usb0"), 5);
    Live_Session session(Configuration_Maps{}, 5);
    test::Live_Watch watch(link, session, {});
    ASSERT_TRUE(watch.Until([&] { return !session.Lost_Reason().empty(); }, 5s));
    EXPECT_EQ(session.Lost_Reason(),
              "PEAK's driver PCANBasic.dll is not installed (install PCAN-Basic from PEAK-System, "
              "or give an slcan: or socketcand: address)");
}
#endif

#if defined(LUMARSEL_PYTHON) && !defined(_WIN32)
// What the script says, and whether it ended well.
std::pair<std::string, bool> Run_Peer(const std::string& arguments) {
    const std::string command =
        std::string(LUMARSEL_PYTHON) + " " + LUMARSEL_CANBUS_PEER + " " + arguments + " 2>&1";
    FILE* python = popen(command.c_str(), "r");
    std::string report;
    char buffer[512];
    while (python && std::fgets(buffer, sizeof buffer, python))
        report += buffer;
    const int status = python ? pclose(python) : -1;
    return {report, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Echoes what comes with the id one higher, until `count` came.
template <typename Receive_Frames, typename Send_Frame>
void Echo(size_t count, Receive_Frames receive, Send_Frame send) {
    size_t echoed = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (echoed < count && std::chrono::steady_clock::now() < end) {
        for (Can_Frame frame : receive()) {
            ++frame.Id;
            send(frame);
            ++echoed;
        }
    }
}

// python-can's own slcan interface as the host of the played adapter: its
// frames reach the bus and ours reach it.
TEST_F(SlcanOnBus, PythonCansSlcanInterfaceUsesThePlayedAdapter) {
    Plug();
    const auto peer = Peer();
    std::pair<std::string, bool> result;
    std::thread python([&] { result = Run_Peer("slcan:" + port_.Link); });
    Echo(
        18, [&] { return peer->Receive(100ms); },
        [&](const Can_Frame& frame) { peer->Send(frame); });
    python.join();
    EXPECT_TRUE(result.second) << result.first;
    EXPECT_NE(result.first.find("python-can received 18 frames"), std::string::npos)
        << result.first;
}

// Our SLCAN transport against python-can's socketcand client on the bus.
TEST_F(SlcanOnBus, OurSlcanTransportMeetsPythonCanOnTheBus) {
    Plug();
    const auto transport = Open();
    std::pair<std::string, bool> result;
    std::thread python([&] { result = Run_Peer(std::to_string(bus_.Port())); });
    Echo(
        18,
        [&] {
            std::vector<Can_Frame> frames;
            for (const auto& frame : transport->Receive(100ms))
                frames.push_back(frame.Frame);
            return frames;
        },
        [&](const Can_Frame& frame) { transport->Send(frame); });
    python.join();
    EXPECT_TRUE(result.second) << result.first;
    EXPECT_NE(result.first.find("python-can received 18 frames"), std::string::npos)
        << result.first;
}
#endif

} // namespace
} // namespace lumarsel
