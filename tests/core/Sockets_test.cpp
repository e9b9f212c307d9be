// The server side of the socket layer, on 127.0.0.1, where Winsock and POSIX
// differ: a port's owner, datagrams longer than asked for, a reply that
// found no one, and the wait over several sockets.

#include "common/Errors.h"
#include "common/Sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace lumarsel {
namespace {

using namespace std::chrono_literals;
using tcp::Connection;

tcp::Address Loopback(uint16_t port) {
    return *tcp::Numeric_Address("127.0.0.1", port);
}

Connection Connect(uint16_t port) {
    std::string reason;
    Connection link =
        Connection::Open({Loopback(port)}, std::chrono::steady_clock::now() + 5s, reason);
    EXPECT_TRUE(link) << reason;
    return link;
}

// Waits until the entries' sockets are ready, at most `limit`.
std::vector<tcp::Poll_Entry> Wait(std::vector<tcp::Poll_Entry> entries,
                                  std::chrono::milliseconds limit = 5s) {
    EXPECT_EQ(tcp::Poll(entries, int(limit.count())), 0);
    return entries;
}

TEST(Numeric_Address, TakesDigitsAndNeverLooksUpAName) {
    EXPECT_TRUE(tcp::Numeric_Address("127.0.0.1", 1)->IPv4());
    EXPECT_FALSE(tcp::Numeric_Address("::1", 1)->IPv4());
    EXPECT_EQ(tcp::Host_Of(*tcp::Numeric_Address("::1", 29536)), "::1");
    EXPECT_EQ(tcp::Port_Of(*tcp::Numeric_Address("::1", 29536)), 29536);
    EXPECT_FALSE(tcp::Numeric_Address("localhost", 1));
    EXPECT_FALSE(tcp::Numeric_Address("", 1));
}

TEST(Listener, OwnsItsPortAloneAndALaterOneTakesItAtOnce) {
    uint16_t port = 0;
    {
        tcp::Listener listener = tcp::Listener::Open(Loopback(0), 8);
        port = listener.Port();
        ASSERT_NE(port, 0);
        // Windows would let a second socket share the port unless told not to.
        try {
            tcp::Listener::Open(Loopback(port), 8);
            ADD_FAILURE() << "a second listener took port " << port;
        } catch (const Error& error) {
            EXPECT_EQ(
                std::string(error.what())
                    .rfind("cannot listen on 127.0.0.1 port " + std::to_string(port) + ": ", 0),
                0u)
                << error.what();
        }
        // A connection this side ends first, which the system keeps a while
        // after both ends closed.
        Connection client = Connect(port);
        ASSERT_TRUE(Wait({{listener.Native(), Connection::Readable}})[0].Found);
        {
            Connection served = listener.Accept();
            ASSERT_TRUE(served);
            EXPECT_EQ(tcp::Host_Of(served.Peer()), "127.0.0.1");
            EXPECT_FALSE(listener.Accept()); // none waits
            EXPECT_EQ(served.Send_Now("bye"), 3);
        }
        std::string said;
        for (char buffer[16];;) {
            ASSERT_TRUE(Wait({{client.Native(), Connection::Readable}})[0].Found);
            const auto got = client.Receive(buffer, sizeof buffer);
            if (got.What != Connection::Received::Kind::Data) break;
            said.append(buffer, got.Size);
        }
        EXPECT_EQ(said, "bye");
    }
    tcp::Listener again = tcp::Listener::Open(Loopback(port), 8);
    EXPECT_EQ(again.Port(), port);
}

TEST(Poll, FindsWhatIsReadyAndPassesOverEntriesWithoutASocket) {
    tcp::Listener listener = tcp::Listener::Open(Loopback(0), 8);
    Connection client = Connect(listener.Port());
    ASSERT_TRUE(Wait({{listener.Native(), Connection::Readable}})[0].Found);
    Connection served = listener.Accept();
    const auto quiet = Wait({{served.Native(), Connection::Readable},
                             {-1, Connection::Readable},
                             {client.Native(), Connection::Writable}},
                            100ms);
    EXPECT_EQ(quiet[0].Found, 0);
    EXPECT_EQ(quiet[1].Found, 0);
    EXPECT_EQ(quiet[2].Found, Connection::Writable);
    // A peer that leaves counts as ready, for the read to tell.
    client = Connection();
    EXPECT_EQ(Wait({{served.Native(), Connection::Readable}})[0].Found, Connection::Readable);
    char byte;
    EXPECT_EQ(served.Receive(&byte, 1).What, Connection::Received::Kind::Closed);
    // Nothing to wait for: the time passes all the same.
    std::vector<tcp::Poll_Entry> none;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tcp::Poll(none, 50), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST(UdpSocket, CutsALongDatagramAndGoesOnAfterAReplyThatFoundNoOne) {
    udp::Socket device = udp::Socket::Bind(Loopback(0));
    udp::Socket peer = udp::Socket::Bind(Loopback(0));
    uint16_t gone_port = 0;
    {
        const udp::Socket gone = udp::Socket::Bind(Loopback(0));
        gone_port = gone.Port();
    }
    EXPECT_FALSE(device.Receive(16)); // none waits
    // A reply to a port nobody listens on: Windows would fail the next
    // receive for it.
    device.Send_To("reply", Loopback(gone_port));
    peer.Send_To(std::string(100, 'x'), Loopback(device.Port()));
    peer.Send_To("short", Loopback(device.Port()));
    for (const std::string& expected : {std::string(16, 'x'), std::string("short")}) {
        ASSERT_TRUE(Wait({{device.Native(), Connection::Readable}})[0].Found);
        const auto got = device.Receive(16);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Bytes, expected);
        EXPECT_EQ(tcp::Port_Of(got->From), peer.Port());
    }
    // The answer goes back to where the datagram came from.
    device.Send_To("answer", Loopback(peer.Port()));
    ASSERT_TRUE(Wait({{peer.Native(), Connection::Readable}})[0].Found);
    EXPECT_EQ(peer.Receive(64)->Bytes, "answer");
}

} // namespace
} // namespace lumarsel
