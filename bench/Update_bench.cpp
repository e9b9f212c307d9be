// The updater's transfer against lumarsel-devsim on 127.0.0.1: both images
// and a 256 KiB firmware file, with 0 % and 10 % loss (on the device's side,
// both ways), with Read Back as the configurator asks for it and without;
// beside it the floor, the same bytes as a plain UDP blast of 1024-byte
// datagrams with no protocol. The counter "x_floor" is the ratio.

#include "support/DeviceSimulator.h"
#include "support/TempDir.h"
#include "updater/Transfer.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace lumarsel;
using namespace lumarsel::updater;
using lumarsel::test::DeviceSimulator;
using lumarsel::test::TempDir;

namespace {

const size_t Sizes[] = {262144, 2048, 57510}; // firmware, bank1, bank2
const uint32_t Starts[] = {0x8000, 0x07000, 0x80000};

class Quiet : public Transfer_Events {
public:
    void Log(const std::string&) override {}
    void Progress(size_t, uint64_t, uint64_t, double) override {}
};

Job Make_Job(const TempDir& dir, const DeviceSimulator& device, bool read_back) {
    Job job;
    job.Address = {127, 0, 0, 1};
    job.Address_Text = "127.0.0.1";
    job.Port = device.Port();
    job.Port_Sec = device.Port_Sec();
    job.Protection = 0x718;
    job.Protection_Address = 0x7800;
    std::mt19937 random(7);
    for (size_t n = 0; n < 3; ++n) {
        Job_Operation op;
        op.File = dir / ("file" + std::to_string(n) + ".bin");
        std::string bytes(Sizes[n], '\0');
        for (char& byte : bytes)
            byte = char(random());
        std::ofstream(op.File, std::ios::binary) << bytes;
        op.Start = Starts[n];
        op.Port = device.Port();
        op.Port_Sec = device.Port_Sec();
        op.Read_Back = read_back;
        op.Go_To_App_After = n == 2;
        job.Operations.push_back(op);
    }
    return job;
}

// Seconds to blast the same bytes from one socket to another on 127.0.0.1,
// with a receiving thread, once every byte has arrived.
double Floor_Seconds() {
    size_t total = 0;
    for (size_t size : Sizes)
        total += size;
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    int buffer = 4 << 20;
    setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    timeval timeout{1, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
    const auto start = std::chrono::steady_clock::now();
    std::thread receive([&] {
        char datagram[2048];
        size_t got = 0;
        for (size_t n = 0; got < total && n < total; ++n) {
            const ssize_t size = recv(receiver, datagram, sizeof datagram, 0);
            if (size <= 0) break;
            got += size_t(size);
        }
    });
    const std::string block(1024, 'x');
    for (size_t size : Sizes)
        for (size_t at = 0; at < size; at += 1024)
            sendto(sender, block.data(), std::min<size_t>(1024, size - at), 0,
                   reinterpret_cast<sockaddr*>(&address), sizeof address);
    receive.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(sender);
    close(receiver);
    return seconds;
}

void BM_Floor(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(Floor_Seconds());
}
BENCHMARK(BM_Floor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Update(benchmark::State& state) {
    TempDir dir;
    DeviceSimulator device(LUMARSEL_DEVSIM,
                           {"--loss", std::to_string(state.range(0)), "--seed", "3"});
    const Job job = Make_Job(dir, device, state.range(1) != 0);
    Quiet events;
    std::atomic<bool> cancel{false};
    // The floor is measured beside every run, so that both see the same load
    // of the machine.
    double total = 0, floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        floor += Floor_Seconds();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        Run_Job(job, events, cancel);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["x_floor"] = total / floor;
    state.counters["floor_ms"] = floor * 1000 / double(state.iterations());
}
// Arguments: loss in percent, Read Back (1) or not (0).
BENCHMARK(BM_Update)
    ->ArgNames({"loss", "read_back"})
    ->ArgsProduct({{0, 10}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
