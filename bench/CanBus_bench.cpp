// The virtual CAN bus on 127.0.0.1: frames per second that lumarsel-canbus
// relays from one client to another, in batches of 1000 and one at a time
// there and back (as a request and its answer go); beside each the floor,
// the same element texts over a bare TCP echo on loopback, with one send per
// frame as the client does it and no parsing. Then each transport of ours
// (socketcand, SLCAN through an adapter played on a pseudo-terminal at a
// serial line's speed) taking 1000 frames from the bus and an SDO upload
// from the simulated converter, against the same bytes through a bare
// pseudo-terminal and the serial line's own time.

#include "canbus/BusClient.h"
#include "canbus/Slcan.h"
#include "canbus/Socketcand.h"
#include "canbus/Transport.h"
#include "canopen/Sdo.h"
#include "images/ImageCompiler.h"
#include "support/CanBusServer.h"
#include "support/SlcanAdapter.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace lumarsel;
using namespace lumarsel::canbus;
using namespace std::chrono_literals;

namespace {

constexpr size_t Batch = 1000;

std::vector<Can_Frame> Frames() {
    std::vector<Can_Frame> frames(Batch);
    for (size_t n = 0; n < Batch; ++n) {
        frames[n].Extended = n % 2 == 1;
        frames[n].Id = frames[n].Extended ? 0x18FF0000u + uint32_t(n) : 0x180u + n % 0x80;
        frames[n].Length = 8;
        for (size_t b = 0; b < 8; ++b)
            frames[n].Data[b] = uint8_t(n + b);
    }
    return frames;
}

// Waits until `count` frames have reached `client`.
void Receive(Bus_Client& client, size_t count) {
    for (size_t got = 0; got < count;) {
        const size_t more = client.Receive(5s).size();
        if (more == 0) throw std::runtime_error("frames lost");
        got += more;
    }
}

void BM_CanBusRelay(benchmark::State& state) {
    test::CanBusServer server(LUMARSEL_CANBUS);
    Bus_Client a("127.0.0.1", server.Port(), "can0"), b("127.0.0.1", server.Port(), "can0");
    const std::vector<Can_Frame> frames = Frames();
    for (auto _ : state) {
        for (const Can_Frame& frame : frames)
            a.Send(frame);
        Receive(b, frames.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * frames.size()));
}
BENCHMARK(BM_CanBusRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CanBusRoundTrip(benchmark::State& state) {
    test::CanBusServer server(LUMARSEL_CANBUS);
    Bus_Client a("127.0.0.1", server.Port(), "can0"), b("127.0.0.1", server.Port(), "can0");
    const Can_Frame frame = Frames()[0];
    for (auto _ : state) {
        a.Send(frame);
        Receive(b, 1);
        b.Send(frame);
        Receive(a, 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * 2));
}
BENCHMARK(BM_CanBusRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A TCP server on 127.0.0.1 that sends back whatever it receives, on a
// thread of its own, and a connection to it.
class Echo {
public:
    Echo() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no echo server");
        thread_ = std::thread([listener] {
            const int peer = accept(listener, nullptr, nullptr);
            close(listener);
            int on = 1;
            setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            char buffer[65536];
            for (ssize_t got; (got = recv(peer, buffer, sizeof buffer, 0)) > 0;)
                for (ssize_t sent = 0, n; sent < got; sent += n)
                    if ((n = send(peer, buffer + sent, size_t(got - sent), MSG_NOSIGNAL)) <= 0)
                        return;
            close(peer);
        });
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("no echo connection");
    }
    ~Echo() {
        close(socket_);
        thread_.join();
    }
    void Send(const std::string& text) { send(socket_, text.data(), text.size(), MSG_NOSIGNAL); }
    void Receive(size_t bytes) {
        char buffer[65536];
        for (size_t got = 0; got < bytes;) {
            const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0) throw std::runtime_error("echo lost");
            got += size_t(n);
        }
    }

private:
    std::thread thread_;
    int socket_ = -1;
};

void BM_TcpEchoFloor(benchmark::State& state) {
    Echo echo;
    std::vector<std::string> texts;
    size_t bytes = 0;
    for (const Can_Frame& frame : Frames()) {
        texts.push_back(socketcand::Send(frame));
        bytes += texts.back().size();
    }
    for (auto _ : state) {
        for (const std::string& text : texts)
            echo.Send(text);
        echo.Receive(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(BM_TcpEchoFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpEchoRoundTripFloor(benchmark::State& state) {
    Echo echo;
    const std::string text = socketcand::Send(Frames()[0]);
    for (auto _ : state) {
        echo.Send(text);
        echo.Receive(text.size());
        echo.Send(text);
        echo.Receive(text.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * 2));
}
BENCHMARK(BM_TcpEchoRoundTripFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The simulated converter of the fixture "lamps" (node 5) on its own bus:
// an expedited SDO upload of the device type (0x1000), request to answer,
// as a master sees it. Its floor is a frame there and back over the bus
// (BM_CanBusRoundTrip), the bus's share of the same exchange.
class Simulated_Node {
public:
    explicit Simulated_Node(const std::string& bus = "") {
        namespace fs = std::filesystem;
        fs::copy(fs::path(LUMARSEL_FIXTURES) / "node" / "lamps", folder_.path() / "lamps");
        const ConfigurationFiles files = Configuration_Files_In(folder_.path() / "lamps");
        fs::create_directories(files.Bin_Dir);
        Build_Images(files);
        const std::string images = files.Bin_Dir.string();
        const std::string address = bus.empty() ? "127.0.0.1:" + std::to_string(bus_.Port()) : bus;
        const char* argv[] = {LUMARSEL_DEVSIM, "--images",    images.c_str(), "--can",
                              address.c_str(), "--idle-exit", "600",          nullptr};
        if (posix_spawn(&pid_, LUMARSEL_DEVSIM, nullptr, nullptr, const_cast<char**>(argv),
                        environ) != 0)
            throw std::runtime_error("lumarsel-devsim did not start");
    }
    ~Simulated_Node() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    uint16_t Port() const { return bus_.Port(); }

private:
    test::TempDir folder_;
    test::CanBusServer bus_{LUMARSEL_CANBUS};
    pid_t pid_ = 0;
};

// Waits for the node's answer on 0x585, passing its heartbeats and PDOs.
void Answer(Bus_Client& client) {
    const auto limit = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < limit) {
        for (const Can_Frame& frame : client.Receive(100ms))
            if (frame.Id == 0x585) return;
    }
    throw std::runtime_error("no SDO answer");
}

void BM_SdoUpload(benchmark::State& state) {
    Simulated_Node node;
    Bus_Client master("127.0.0.1", node.Port(), "can0");
    const Can_Frame request = canopen::Encode_Request(
        0x605, canopen::SDO_Initiate(canopen::SDO_Kind::Initiate_Upload, 0x1000, 0));
    // The node answers once it has joined the bus.
    for (int n = 0;; ++n) {
        master.Send(request);
        try {
            Answer(master);
            break;
        } catch (const std::runtime_error&) {
            if (n == 10) throw;
        }
    }
    for (auto _ : state) {
        master.Send(request);
        Answer(master);
    }
}
BENCHMARK(BM_SdoUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- Our transports ---------------------------------------------------------

// The serial line speeds the SLCAN rows run at; 0: the pseudo-terminal as it
// is, without a line's speed.
const int64_t Line_Speeds[] = {115200, 2000000, 0};

// The virtual bus with an SLCAN adapter played on it, and our transport on
// the adapter: `baud` 0 for socketcand straight to the bus.
class Transport_On_Bus {
public:
    explicit Transport_On_Bus(int64_t baud, bool slcan) {
        canbus::Transport_Options options;
        options.Bit_Rate = 250000;
        std::string address = Bus();
        if (slcan) {
            const std::string link = (folder_.path() / "tty").string();
            std::vector<std::string> extra;
            if (baud) extra = {"--baud", std::to_string(baud)};
            adapter_ = std::make_unique<test::Slcan_Adapter>(LUMARSEL_SLCAN, Bus(), link, extra);
            address = "slcan:" + link;
        }
        transport_ = canbus::Open_Transport(*canbus::Parse_Transport_Address(address), options);
    }
    std::string Bus() const { return "127.0.0.1:" + std::to_string(bus_.Port()); }
    canbus::Transport& Transport() { return *transport_; }
    uint16_t Port() const { return bus_.Port(); }

private:
    test::TempDir folder_;
    test::CanBusServer bus_{LUMARSEL_CANBUS};
    std::unique_ptr<test::Slcan_Adapter> adapter_;
    std::unique_ptr<canbus::Transport> transport_;
};

void Receive(canbus::Transport& transport, size_t count) {
    for (size_t got = 0; got < count;) {
        const size_t more = transport.Receive(5s).size();
        if (more == 0) throw std::runtime_error("frames lost");
        got += more;
    }
}

// The bytes an SLCAN adapter sends for the batch, stamps included.
std::string Slcan_Lines(const std::vector<Can_Frame>& frames) {
    std::string lines;
    for (const Can_Frame& frame : frames)
        lines += slcan::Frame_Line(frame, uint16_t(1234));
    return lines;
}

// 1000 frames from a client of the bus, taken by our transport.
void BM_TransportFromBus(benchmark::State& state) {
    const bool slcan = state.range(0) >= 0;
    const int64_t baud = std::max<int64_t>(state.range(0), 0);
    Transport_On_Bus on_bus(baud, slcan);
    Bus_Client peer("127.0.0.1", on_bus.Port(), "can0");
    const std::vector<Can_Frame> frames = Frames();
    for (auto _ : state) {
        for (const Can_Frame& frame : frames)
            peer.Send(frame);
        Receive(on_bus.Transport(), frames.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * frames.size()));
    // The serial line's own time for the bytes, 10 bits a byte.
    if (slcan && baud)
        state.counters["line_ms"] = double(Slcan_Lines(frames).size()) * 10 * 1000 / double(baud);
}
BENCHMARK(BM_TransportFromBus)
    ->Arg(-1) // socketcand
    ->Arg(Line_Speeds[0])
    ->Arg(Line_Speeds[1])
    ->Arg(Line_Speeds[2])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A pseudo-terminal pair, raw: what one end writes, the other reads.
class Bare_Terminal {
public:
    Bare_Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        termios settings{};
        tcgetattr(slave_, &settings);
        cfmakeraw(&settings);
        tcsetattr(slave_, TCSANOW, &settings);
    }
    ~Bare_Terminal() {
        close(slave_);
        close(master_);
    }
    // Writes `bytes` on one end and reads them all on the other.
    void Carry(const std::string& bytes, bool to_slave) {
        const int from = to_slave ? master_ : slave_, to = to_slave ? slave_ : master_;
        std::thread writer([&] {
            for (size_t sent = 0; sent < bytes.size();) {
                const ssize_t n = write(from, bytes.data() + sent, bytes.size() - sent);
                if (n <= 0) return;
                sent += size_t(n);
            }
        });
        char buffer[65536];
        for (size_t got = 0; got < bytes.size();) {
            const ssize_t n = read(to, buffer, sizeof buffer);
            if (n <= 0) break;
            got += size_t(n);
        }
        writer.join();
    }

private:
    int master_ = -1, slave_ = -1;
};

void BM_PtyFloor(benchmark::State& state) {
    Bare_Terminal terminal;
    const std::string lines = Slcan_Lines(Frames());
    for (auto _ : state)
        terminal.Carry(lines, true);
    state.SetItemsProcessed(int64_t(state.iterations() * Batch));
}
BENCHMARK(BM_PtyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The SDO request and its answer there and back through a bare pseudo-terminal.
void BM_PtyRoundTripFloor(benchmark::State& state) {
    Bare_Terminal terminal;
    const std::string request = slcan::Frame_Line(canopen::Encode_Request(
        0x605, canopen::SDO_Initiate(canopen::SDO_Kind::Initiate_Upload, 0x1000, 0)));
    const std::string answer = slcan::Frame_Line(
        canopen::Encode_Request(
            0x585, canopen::SDO_Initiate(canopen::SDO_Kind::Initiate_Upload, 0x1000, 0)),
        uint16_t(1234));
    for (auto _ : state) {
        terminal.Carry(request, false);
        terminal.Carry(answer, true);
    }
}
BENCHMARK(BM_PtyRoundTripFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The node's answer on 0x585 through the transport.
void Answer(canbus::Transport& transport) {
    const auto limit = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < limit) {
        for (const canbus::Timed_Frame& frame : transport.Receive(100ms))
            if (frame.Frame.Id == 0x585) return;
    }
    throw std::runtime_error("no SDO answer");
}

void BM_TransportSdoUpload(benchmark::State& state) {
    const bool slcan = state.range(0) >= 0;
    Transport_On_Bus on_bus(std::max<int64_t>(state.range(0), 0), slcan);
    Simulated_Node node(on_bus.Bus());
    canbus::Transport& master = on_bus.Transport();
    const Can_Frame request = canopen::Encode_Request(
        0x605, canopen::SDO_Initiate(canopen::SDO_Kind::Initiate_Upload, 0x1000, 0));
    for (int n = 0;; ++n) {
        master.Send(request);
        try {
            Answer(master);
            break;
        } catch (const std::runtime_error&) {
            if (n == 10) throw;
        }
    }
    for (auto _ : state) {
        master.Send(request);
        Answer(master);
    }
    // The serial line's own time for the request and its stamped answer.
    if (slcan && state.range(0) > 0) {
        const size_t bytes =
            slcan::Frame_Line(request).size() + slcan::Frame_Line(request, uint16_t(1234)).size();
        state.counters["line_ms"] = double(bytes) * 10 * 1000 / double(state.range(0));
    }
}
BENCHMARK(BM_TransportSdoUpload)
    ->Arg(-1)
    ->Arg(Line_Speeds[0])
    ->Arg(Line_Speeds[1])
    ->Arg(Line_Speeds[2])
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
