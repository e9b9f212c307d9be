// The virtual CAN bus on 127.0.0.1: frames per second that lumarsel-canbus
// relays from one client to another, in batches of 1000 and one at a time
// there and back (as a request and its answer go); beside each the floor,
// the same element texts over a bare TCP echo on loopback, with one send per
// frame as the client does it and no parsing.

#include "canbus/BusClient.h"
#include "canbus/Socketcand.h"
#include "canopen/Sdo.h"
#include "images/ImageCompiler.h"
#include "support/CanBusServer.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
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
    Simulated_Node() {
        namespace fs = std::filesystem;
        fs::copy(fs::path(LUMARSEL_FIXTURES) / "node" / "lamps", folder_.path() / "lamps");
        const ConfigurationFiles files = Configuration_Files_In(folder_.path() / "lamps");
        fs::create_directories(files.Bin_Dir);
        Build_Images(files);
        const std::string images = files.Bin_Dir.string();
        const std::string address = "127.0.0.1:" + std::to_string(bus_.Port());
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

} // namespace
