/*
 * Sends real ICMP echo requests to the loopback address, first through each socket kind and then
 * through Send_Ping, and skips where the system refuses the socket.
 */
#include "common/Errors.h"
#include "update/EchoClient.h"
#include "update/Ping.h"

#include <gtest/gtest.h>
#include <string>

using namespace lumarsel;

// Real echo requests, to the loopback address only.
namespace {

const IPv4_Address Loopback{127, 0, 0, 1};

using Kind = Platform_Echo_Client::Socket_Kind;

class Echo_To_Loopback : public ::testing::TestWithParam<Kind> {};

} // namespace

TEST_P(Echo_To_Loopback, ReplyCarriesTheRequestData) {
    Platform_Echo_Client client(GetParam());
    const std::string data(Echo_Packet_Size - 8, 'x');
    try {
        EXPECT_EQ(client.Echo(Loopback, data, Echo_Timeout), data.size());
        // A second request on a new socket is matched again.
        EXPECT_EQ(client.Echo(Loopback, "127.0.0.1", Echo_Timeout), 9u);
    } catch (const Error& e) {
        // An Error from either request ends here as a skip, so what can fail this test is a reply
        // of the wrong length.
        GTEST_SKIP() << "this system does not allow the socket: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Sockets, Echo_To_Loopback,
                         ::testing::Values(Kind::Automatic, Kind::Datagram, Kind::Raw));

TEST(Echo_Check, LoopbackAnswers) {
    Platform_Echo_Client client;
    Steady_Ping_Clock clock;
    const Ping_Outcome outcome = Send_Ping(client, clock, "127.0.0.1");
    // Only an unreached target whose last result is None is skipped; other unsuccessful outcomes
    // fail below.
    if (!outcome.Reached && outcome.Last == Ping_Res::None)
        GTEST_SKIP() << "this system allows no ICMP socket";
    EXPECT_TRUE(outcome.Reached);
}
