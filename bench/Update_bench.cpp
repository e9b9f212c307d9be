// The updater's transfer against lumarsel-devsim on 127.0.0.1: both images
// and a 256 KiB firmware file, with 0, 10, 30 and 50 % loss (on the device's
// side, both ways), with Read Back as the configurator asks for it and
// without; beside it the floor, the same bytes as a plain UDP blast of
// 1024-byte datagrams with no protocol (twice with Read Back, whose bytes
// come back as well). The counter "x_floor" is the ratio,
// "failed" the runs that did not succeed. Hundred_Seeds runs 100 updates
// without loss, at 30 % and at 50 %, with Read Back and without, each
// against a device of its own seed: the median, the spread and the failures.
// Built as update_floor_process it is the floor of the whole updater
// process instead: one plain UDP transfer of the same bytes, start to exit.

#include "UdpFloor.h"

#ifndef LUMARSEL_FLOOR_PROCESS
#include "support/DeviceSimulator.h"
#include "support/TempDir.h"
#include "updater/Transfer.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <random>
#include <vector>
#endif

#ifdef LUMARSEL_FLOOR_PROCESS

// "2": the bytes there and back, as an update with Read Back moves them.
int main(int argc, char** argv) {
    const int passes = argc > 1 && std::string(argv[1]) == "2" ? 2 : 1;
    return lumarsel::bench::Floor_Seconds(passes) > 0 ? 0 : 1;
}

#else

using namespace lumarsel;
using namespace lumarsel::updater;
using lumarsel::bench::Floor_Seconds;
using lumarsel::bench::Sizes;
using lumarsel::test::DeviceSimulator;
using lumarsel::test::TempDir;

namespace {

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
        op.Write_CSS = n == 0;
        op.CSS_Address = 0x7A00;
        op.CSS_Command = 2;
        op.Go_To_App_After = n == 2;
        job.Operations.push_back(op);
    }
    return job;
}

struct Run {
    double Seconds;
    bool Succeeded;
};

// One update, and the time it took to succeed or to fail.
Run Timed_Update(const Job& job) {
    Quiet events;
    std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    bool succeeded = true;
    try {
        Run_Job(job, events, cancel);
    } catch (const std::exception&) {
        succeeded = false;
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            succeeded};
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
    // The floor is measured beside every run, so that both see the same load
    // of the machine.
    double total = 0, floor = 0;
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        floor += Floor_Seconds(state.range(1) != 0 ? 2 : 1);
        state.ResumeTiming();
        const Run run = Timed_Update(job);
        failed += !run.Succeeded;
        state.SetIterationTime(run.Seconds);
        total += run.Seconds;
    }
    state.counters["x_floor"] = total / floor;
    state.counters["floor_ms"] = floor * 1000 / double(state.iterations());
    state.counters["failed"] = failed;
}
// Arguments: loss in percent, Read Back (1) or not (0).
BENCHMARK(BM_Update)
    ->ArgNames({"loss", "read_back"})
    ->ArgsProduct({{0, 10, 30, 50}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 100 updates, each against a device whose faults are drawn from a seed of
// its own (1 to 100): the time is the median of those that succeeded,
// "fastest_ms" and "slowest_ms" their spread, "failed" how many did not
// succeed.
void BM_Hundred_Seeds(benchmark::State& state) {
    TempDir dir;
    for (auto _ : state) {
        std::vector<double> times;
        int failed = 0;
        for (int seed = 1; seed <= 100; ++seed) {
            DeviceSimulator device(LUMARSEL_DEVSIM, {"--loss", std::to_string(state.range(0)),
                                                     "--seed", std::to_string(seed)});
            const Run run = Timed_Update(Make_Job(dir, device, state.range(1) != 0));
            if (run.Succeeded)
                times.push_back(run.Seconds);
            else
                ++failed;
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times.empty() ? 0 : times[times.size() / 2]);
        state.counters["failed"] = failed;
        state.counters["fastest_ms"] = times.empty() ? 0 : times.front() * 1000;
        state.counters["slowest_ms"] = times.empty() ? 0 : times.back() * 1000;
    }
}
// Arguments: loss in percent, Read Back (1) or not (0).
BENCHMARK(BM_Hundred_Seeds)
    ->ArgNames({"loss", "read_back"})
    ->ArgsProduct({{0, 30, 50}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

#endif
