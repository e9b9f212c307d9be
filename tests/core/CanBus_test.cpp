// lumarsel-canbus end to end, on 127.0.0.1: our client, clients that break
// the protocol or stop reading, python-can's socketcand client, and the
// program's options.

#include "canbus/BusClient.h"
#include "common/Errors.h"
#include "support/CanBusServer.h"
#include "support/CanFrames.h"
#include "support/ChildProcess.h"
#include "support/HostileBusServer.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumarsel::canbus {
namespace {

using namespace std::chrono_literals;
using test::CanBusServer;

// The connections lumarsel-canbus serves at once.
constexpr size_t Bus_Places = 128;

// Runs the bus program on loopback and compares the frames clients receive with the frames other
// clients sent. Numbered makes a frame from a number, so a test can send a range and build the
// expected list from the same range, and order, loss and duplication show up in one vector
// comparison. Bus_Client is the well-behaved peer, while Raw_Connection writes text straight to
// the socket for peers that break the rules. Fixture tests each start their own server, so log and
// client counts begin fresh; tests about the server's end or options start it themselves.
Can_Frame Numbered(uint32_t n) {
    Can_Frame frame;
    frame.Extended = n % 3 == 0;
    // Standard ids wrap at 0x800 to stay within 11 bits: 2047 keeps its id, but 2048 gets id 0.
    // Extended ids do not wrap in the ranges used here.
    frame.Id = frame.Extended ? 0x10000000 + n : n % 0x800;
    // Keeps frames distinct where ids repeat. Two standard frames with the same id are a multiple
    // of 2048 apart, and with the same length also a multiple of 9, so equal frames are at least
    // 18432 numbers apart, more than a single comparison here spans.
    frame.Length = uint8_t(n % 9);
    // The bytes are those of n, lowest first, starting over after four. For n = 2048 the length is
    // 5 and the data is 00 08 00 00 00.
    for (size_t b = 0; b < frame.Length; ++b)
        frame.Data[b] = uint8_t(n >> (b % 4 * 8));
    return frame;
}

// The frames that reach `client` until `count` have come or `gap` passes
// without any.
std::vector<Can_Frame> Receive(Bus_Client& client, size_t count,
                               std::chrono::milliseconds gap = 1s) {
    std::vector<Can_Frame> frames;
    while (frames.size() < count) {
        const std::vector<Can_Frame> more = client.Receive(gap);
        if (more.empty()) break;
        frames.insert(frames.end(), more.begin(), more.end());
    }
    return frames;
}

std::vector<Can_Frame> Numbered_Frames(uint32_t first, uint32_t count) {
    std::vector<Can_Frame> frames;
    for (uint32_t n = first; n < first + count; ++n)
        frames.push_back(Numbered(n));
    return frames;
}

void Send(Bus_Client& client, const std::vector<Can_Frame>& frames) {
    for (const Can_Frame& frame : frames)
        client.Send(frame);
}

// A connection that speaks whatever the test writes, and reads only when
// told.
class Raw_Connection {
public:
    explicit Raw_Connection(uint16_t port, int receive_buffer = 0) {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer)
            setsockopt(socket_, SOL_SOCKET, SO_RCVBUF,
                       reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~Raw_Connection() {
#ifdef _WIN32
        closesocket(socket_);
        WSACleanup();
#else
        close(socket_);
#endif
    }
    // False once the connection is lost.
    bool Write(const std::string& text) {
        return send(socket_, text.data(), int(text.size()), No_Signal) == int(text.size());
    }
    // What arrives until it holds `wanted` or `limit` passes.
    std::string Read_Until_Holds(const std::string& wanted, std::chrono::milliseconds limit = 5s) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end)
            text += Read_Until_Closed(50ms);
        return text;
    }
    // What arrives until the server closes the connection or `limit` passes.
    std::string Read_Until_Closed(std::chrono::milliseconds limit = 5s) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(socket_, &ready);
            timeval wait{0, 50000};
            if (select(int(socket_) + 1, &ready, nullptr, nullptr, &wait) <= 0) continue;
            char buffer[4096];
            const auto got = recv(socket_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed_ = true;
                break;
            }
            text.append(buffer, size_t(got));
        }
        return text;
    }
    bool Closed() const {
        return closed_;
    }

private:
#ifdef _WIN32
    static constexpr int No_Signal = 0;
    SOCKET socket_ = INVALID_SOCKET;
#else
    static constexpr int No_Signal = MSG_NOSIGNAL;
    int socket_ = -1;
#endif
    bool closed_ = false;
};

// Counts line ends, so a last line without one is not counted.
size_t Lines(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

class CanBusProgram : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, hence a new server. Clients held in a test's
    // body are destroyed before it, so they leave while the server still runs.
    CanBusServer server_{LUMARSEL_CANBUS};
    std::unique_ptr<Bus_Client> Join(const std::string& bus = "can0") {
        return std::make_unique<Bus_Client>("127.0.0.1", server_.Port(), bus);
    }
};

TEST_F(CanBusProgram, RelaysEveryFrameInOrderToTheOtherClientOnly) {
    const auto a = Join(), b = Join();
    const std::vector<Can_Frame> from_a = Numbered_Frames(0, 3000);
    Send(*a, from_a);
    EXPECT_EQ(Receive(*b, from_a.size()), from_a);
    const std::vector<Can_Frame> from_b = Numbered_Frames(5000, 100);
    Send(*b, from_b);
    EXPECT_EQ(Receive(*a, from_b.size() + 1), from_b); // and nothing of its own
    EXPECT_TRUE(b->Receive(100ms).empty());
}

TEST_F(CanBusProgram, ThreeClientsEachHearTheOtherTwo) {
    const auto a = Join(), b = Join(), c = Join();
    std::vector<Can_Frame> from_a, from_b;
    for (uint32_t n = 0; n < 200; ++n) {
        from_a.push_back(Numbered(n));
        from_b.push_back(Numbered(1000 + n));
        a->Send(from_a.back());
        b->Send(from_b.back());
    }
    // One more than expected in each case: 200 + 1 from a single sender, 400 + 1 for C, so an echo
    // of a client's own frame or a duplicate would show.
    const auto at_a = Receive(*a, 201), at_b = Receive(*b, 201), at_c = Receive(*c, 401);
    EXPECT_EQ(at_a, from_b);
    EXPECT_EQ(at_b, from_a);
    // C hears both, each in its order; the bus decides how they interleave.
    ASSERT_EQ(at_c.size(), 400u);
    // Sorting by lookup works because the two ranges, 0 to 199 and 1000 to 1199, have no frame in
    // common. A frame that neither sent would land in B's list and fail the comparison there.
    std::vector<Can_Frame> at_c_from_a, at_c_from_b;
    for (const Can_Frame& frame : at_c)
        (std::find(from_a.begin(), from_a.end(), frame) != from_a.end() ? at_c_from_a : at_c_from_b)
            .push_back(frame);
    EXPECT_EQ(at_c_from_a, from_a);
    EXPECT_EQ(at_c_from_b, from_b);
}

TEST_F(CanBusProgram, BusesOfDifferentNamesAreSeparate) {
    const auto a = Join("can0"), b = Join("can0"), c = Join("can1"), d = Join("can1");
    a->Send(Numbered(1));
    c->Send(Numbered(2));
    // Asking for two frames leaves room for one leaking over from the other bus.
    EXPECT_EQ(Receive(*b, 2), std::vector<Can_Frame>{Numbered(1)});
    EXPECT_EQ(Receive(*d, 2), std::vector<Can_Frame>{Numbered(2)});
    EXPECT_TRUE(a->Receive(100ms).empty());
    EXPECT_TRUE(c->Receive(100ms).empty());
}

TEST_F(CanBusProgram, DropsAClientThatBreaksTheProtocolAndGoesOn) {
    const struct {
        const char* what;
        bool raw_mode; // after opening the bus in raw mode
        // The last case sends 7 + 300 = 307 characters with no closing '>', so it has to be
        // refused on length alone, past 256.
        std::string junk;
        const char* log;
    } cases[] = {
        {"not socketcand", false, "GET / HTTP/1.0\r\n\r\n", "'G' outside an element"},
        {"raw mode before a bus", false, "< rawmode >", "unexpected element < rawmode >"},
        {"a frame before raw mode", false, "< open can0 >< send 123 0 >",
         "unexpected element < send 123 0 >"},
        {"another mode", true, "< bcmmode >", "unexpected element < bcmmode >"},
        {"a malformed frame", true, "< send 123 9 >", "malformed element < send 123 9 >"},
        {"bytes between elements", true, "x< send 123 0 >", "'x' outside an element"},
        {"an endless element", true, "< send " + std::string(300, '1'),
         "an element longer than 256 characters"},
    };
    const auto a = Join(), b = Join();
    for (const auto& c : cases) {
        // The log grows over all the cases, so its earlier length is cut off below to leave what
        // this client caused.
        const std::string log_before = server_.Log();
        Raw_Connection junk(server_.Port());
        if (c.raw_mode) junk.Write("< open can0 >< rawmode >");
        junk.Write(c.junk);
        // Waiting for the close comes before reading the log, as the drop has to have happened by
        // then. The answer may also hold replies to the valid opening, so the error is searched
        // for, not compared.
        const std::string answer = junk.Read_Until_Closed();
        EXPECT_TRUE(junk.Closed()) << c.what;
        EXPECT_NE(answer.find("< error "), std::string::npos) << c.what << ": " << answer;
        const std::string log = server_.Log().substr(log_before.size());
        EXPECT_EQ(Lines(log), 1u) << c.what << ": " << log;
        EXPECT_NE(log.find("lumarsel-canbus: dropped client 127.0.0.1 port "), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
        // The bus goes on.
        a->Send(Numbered(7));
        EXPECT_EQ(Receive(*b, 1), std::vector<Can_Frame>{Numbered(7)}) << c.what;
    }
}

// Where `got` first differs from `wanted`, or nothing when they are equal.
std::string First_Difference(const std::vector<Can_Frame>& got,
                             const std::vector<Can_Frame>& wanted) {
    for (size_t n = 0; n < std::max(got.size(), wanted.size()); ++n) {
        if (n < got.size() && n < wanted.size() && got[n] == wanted[n]) continue;
        return "frame " + std::to_string(n) + ": got " +
               (n < got.size() ? Frame_Text(got[n]) : "nothing") + ", wanted " +
               (n < wanted.size() ? Frame_Text(wanted[n]) : "nothing");
    }
    return "";
}

TEST_F(CanBusProgram, DropsAClientThatDoesNotReadAndGivesTheOthersEveryFrameOnce) {
    // The client that does not read joins before the readers.
    const auto sender = Join();
    Raw_Connection idle(server_.Port(), 4096);
    idle.Write("< open can0 >< rawmode >");
    EXPECT_NE(idle.Read_Until_Holds("< ok >< ok >").find("< ok >< ok >"), std::string::npos);
    const auto a = Join(), b = Join();
    // Far more than the queue and the socket buffers hold, in steps that the
    // readers take as they come; the bus waits for the idle client a while.
    for (uint32_t step = 0; step < 30; ++step) {
        const std::vector<Can_Frame> frames = Numbered_Frames(step * 1000, 1000);
        Send(*sender, frames);
        ASSERT_EQ(First_Difference(Receive(*a, frames.size(), 5s), frames), "") << "step " << step;
        ASSERT_EQ(First_Difference(Receive(*b, frames.size(), 5s), frames), "") << "step " << step;
    }
    EXPECT_NE(server_.Log().find("does not read"), std::string::npos) << server_.Log();
    EXPECT_EQ(Lines(server_.Log()), 1u) << server_.Log();
    // Everything it was sent, then why, then the end.
    const std::string rest = idle.Read_Until_Closed(10s);
    EXPECT_TRUE(idle.Closed());
    EXPECT_NE(rest.find("< error does not read ("), std::string::npos)
        << rest.substr(rest.size() - std::min<size_t>(rest.size(), 200));
}

// A client that asks for answers it never reads: the bus takes no more from
// it and drops it, as one that reads no frames.
TEST_F(CanBusProgram, DropsAClientThatSendsEchoesAndNeverReads) {
    for (const std::string joined : {"", "< open can0 >< rawmode >"}) {
        const std::string log_before = server_.Log();
        Raw_Connection echoes(server_.Port(), 4096);
        echoes.Write(joined);
        std::string batch;
        for (int n = 0; n < 1000; ++n)
            batch += "< echo >";
        std::atomic<bool> done{false};
        std::thread writer([&] {
            while (!done && echoes.Write(batch)) {
            }
        });
        for (int n = 0;
             n < 200 && server_.Log().find("does not read", log_before.size()) == std::string::npos;
             ++n)
            std::this_thread::sleep_for(50ms);
        const std::string log = server_.Log().substr(log_before.size());
        EXPECT_NE(log.find("does not read"), std::string::npos) << joined << ": " << log;
        EXPECT_EQ(Lines(log), 1u) << log;
        const std::string answers = echoes.Read_Until_Closed(10s);
        done = true;
        writer.join();
        EXPECT_TRUE(echoes.Closed()) << joined;
        EXPECT_NE(answers.find("< error does not read ("), std::string::npos) << joined;
    }
    // The bus goes on.
    const auto a = Join(), b = Join();
    a->Send(Numbered(7));
    EXPECT_EQ(Receive(*b, 1), std::vector<Can_Frame>{Numbered(7)});
}

// Connections that never join a bus hold no place for long: with every
// place taken by them, a client joins once they are dropped.
TEST_F(CanBusProgram, DropsConnectionsThatDoNotJoinABus) {
    std::vector<std::unique_ptr<Raw_Connection>> silent;
    for (size_t n = 0; n < Bus_Places; ++n) {
        silent.push_back(std::make_unique<Raw_Connection>(server_.Port()));
        if (n % 2) silent.back()->Write("< open can0 >"); // a bus, but no raw mode
    }
    std::unique_ptr<Bus_Client> joined;
    std::string refusal;
    for (int n = 0; n < 50 && !joined; ++n) {
        try {
            joined = Join();
        } catch (const Error& error) {
            refusal = error.what();
            std::this_thread::sleep_for(200ms);
        }
    }
    ASSERT_TRUE(joined) << refusal;
    EXPECT_NE(refusal.find("too many clients"), std::string::npos) << refusal;
    const std::string told = silent[0]->Read_Until_Closed();
    EXPECT_NE(told.find("< error did not join a bus within 3 seconds >"), std::string::npos)
        << told;
    EXPECT_TRUE(silent[0]->Closed());
    const auto other = Join();
    other->Send(Numbered(3));
    EXPECT_EQ(Receive(*joined, 1), std::vector<Can_Frame>{Numbered(3)});
}

TEST_F(CanBusProgram, RefusesMoreClientsThanItServes) {
    std::vector<std::unique_ptr<Bus_Client>> clients;
    for (size_t n = 0; n < Bus_Places; ++n)
        clients.push_back(Join());
    try {
        Join();
        FAIL() << "a client past the places was taken";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("too many clients"), std::string::npos)
            << error.what();
    }
    clients.pop_back();
    const auto again = Join(); // a place is free again
    again->Send(Numbered(3));
    EXPECT_EQ(Receive(*clients[0], 1), std::vector<Can_Frame>{Numbered(3)});
}

TEST(CanBusClient, SaysWhyItCannotJoin) {
    // A port nobody listens on: one that was just free.
    uint16_t free_port = 0;
    {
        CanBusServer server(LUMARSEL_CANBUS);
        // The port is free again once the server is destroyed at the end of this block.
        free_port = server.Port();
    }
    const struct {
        uint16_t port;
        const char* bus;
        const char* says;
    } cases[] = {
        {free_port, "can0", "No CAN bus server at 127.0.0.1 port "},
        {free_port, "two words", "Not a CAN bus name"},
        {free_port, "", "Not a CAN bus name"},
    };
    // The two bad names also use the dead port, so getting the name message shows that it takes
    // precedence over the failed connection.
    for (const auto& c : cases) {
        try {
            Bus_Client client("127.0.0.1", c.port, c.bus, 2s);
            ADD_FAILURE() << c.bus;
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// A server that never stops sending, but never what is asked for: each call
// ends at its time limit all the same.
TEST(CanBusClient, EndsEachWaitAtItsDeadlineWhateverTheServerSends) {
    const struct {
        const char* what;
        std::string opening, repeated;
        const char* says; // by the constructor; nothing: it joins
    } cases[] = {
        {"blanks for a greeting", "", " ", "No socketcand greeting from 127.0.0.1 port "},
        {"blanks for an answer", "< hi >", "\r\n", "The CAN bus server did not answer"},
        {"answers for frames", "< hi >< ok >< ok >", "< ok >", nullptr},
    };
    for (const auto& c : cases) {
        test::Hostile_Bus_Server server(c.opening, c.repeated);
        const auto start = std::chrono::steady_clock::now();
        try {
            Bus_Client client("127.0.0.1", server.Port(), "can0", 500ms);
            EXPECT_EQ(c.says, nullptr) << c.what;
            EXPECT_TRUE(client.Receive(200ms).empty());
            client.Send(Numbered(1));
        } catch (const Error& error) {
            ASSERT_NE(c.says, nullptr) << c.what << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        // Well before the server stops sending.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
    }
}

// A client asked to stop ends its wait at once, whatever its time limit.
TEST(CanBusClient, EndsItsWaitWhenAskedToStop) {
    test::Hostile_Bus_Server server("", " ");
    const auto start = std::chrono::steady_clock::now();
    const auto stop = [&] { return std::chrono::steady_clock::now() - start > 200ms; };
    try {
        Bus_Client client("127.0.0.1", server.Port(), "can0", 60s, stop);
        FAIL() << "joined";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "The CAN bus connection was ended");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(CanBusClient, ThrowsWhenTheBusGoesAway) {
    // Held by pointer so that the server can be ended while the client is still connected.
    auto server = std::make_unique<CanBusServer>(LUMARSEL_CANBUS);
    Bus_Client client("127.0.0.1", server->Port(), "can0");
    server.reset();
    try {
        // An empty result only means a quiet 100 ms, so the client keeps asking, for about ten
        // seconds in all, until the closed connection makes it throw.
        for (int n = 0; n < 100; ++n)
            client.Receive(100ms);
        FAIL() << "the bus went away unseen";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "The CAN bus server closed the connection: the bus is ending");
    }
}

TEST(CanBusProgramOptions, EndsAfterTheIdleTimeWithoutClients) {
    CanBusServer server(LUMARSEL_CANBUS, 1);
    {
        // A client holds it past the idle time.
        Bus_Client a("127.0.0.1", server.Port(), "can0");
        EXPECT_FALSE(server.Ended_Within(1500ms));
        Bus_Client b("127.0.0.1", server.Port(), "can0");
        a.Send(Numbered(1));
        EXPECT_EQ(Receive(b, 1), std::vector<Can_Frame>{Numbered(1)});
    }
    EXPECT_TRUE(server.Ended_Within(3s));
}

TEST(CanBusProgramOptions, RefusesBadOptionsWithOneLine) {
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"", "--listen is required"},
        {"--port 1", "--listen is required"},
        {"--listen", "missing value after --listen"},
        {"--listen 127.0.0.1 --port x", "bad port \"x\""},
        {"--listen 127.0.0.1 --port 65536", "bad port \"65536\""},
        {"--listen 127.0.0.1 --port -1", "bad port \"-1\""},
        {"--listen 127.0.0.1 --idle-exit 0", "bad idle time \"0\""},
        {"--listen 127.0.0.1 --idle-exit soon", "bad idle time \"soon\""},
        {"--listen 127.0.0.1 --speed 1", "unknown option --speed"},
        {"--listen localhost", "not an IP address: localhost"},
    };
    for (const auto& c : cases) {
        const test::Program_Result result = test::Run_Program(LUMARSEL_CANBUS, test::Words(c.args));
        EXPECT_EQ(result.Exit_Code, 2) << c.args;
        EXPECT_EQ(result.Err.substr(0, result.Err.find('\n')),
                  std::string("lumarsel-canbus: ") + c.says)
            << c.args;
        EXPECT_EQ(result.Out, "") << c.args;
    }
}

// Blanks, quotes, backslashes and letters beyond ASCII reach the program as
// they were given (Windows hands it one line of text, to be split again).
TEST(CanBusProgramOptions, TakesEveryArgumentWhole) {
    for (const std::string address : {"a b", "say \"hi\"", "back\\slash\\", "\\\"",
                                      "Halle S\xc3\xbc"
                                      "d",
                                      " "}) {
        const test::Program_Result result =
            test::Run_Program(LUMARSEL_CANBUS, {"--listen", address});
        EXPECT_EQ(result.Exit_Code, 2) << address;
        EXPECT_EQ(result.Err.substr(0, result.Err.find('\n')),
                  "lumarsel-canbus: not an IP address: " + address);
    }
}

#ifdef LUMARSEL_PYTHON
// python-can's own socketcand client on the bus with ours, both ways: the
// script sends its frames, checks that ours come back, and says so.
TEST_F(CanBusProgram, PythonCanJoinsTheBus) {
    const auto ours = Join();
    const std::string command = std::string(LUMARSEL_PYTHON) + " " + LUMARSEL_CANBUS_PEER + " " +
                                std::to_string(server_.Port()) + " 2>&1";
    FILE* python = popen(command.c_str(), "r");
    ASSERT_TRUE(python);
    // What the script sends: a standard and an extended frame of each length.
    std::vector<Can_Frame> from_python;
    for (uint8_t length = 0; length <= 8; ++length) {
        for (const bool extended : {false, true}) {
            Can_Frame frame;
            frame.Extended = extended;
            frame.Id = extended ? 0x1ABCDE00u + length : 0x700u + length;
            frame.Length = length;
            for (uint8_t b = 0; b < length; ++b)
                frame.Data[b] = uint8_t(0xA0 + b);
            from_python.push_back(frame);
        }
    }
    EXPECT_EQ(Receive(*ours, from_python.size()), from_python);
    // What it expects back: its own frames with the id one higher.
    for (Can_Frame frame : from_python) {
        frame.Id += 1;
        ours->Send(frame);
    }
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, python))
        report += buffer;
    const int status = pclose(python);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    EXPECT_NE(report.find("python-can received 18 frames"), std::string::npos) << report;
}
#endif

} // namespace
} // namespace lumarsel::canbus
