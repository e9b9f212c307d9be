// The monitor's trace at the rate of a busy CANopen bus: appending frames
// (trace, nodes, series, objects), appending and putting each in words,
// filtering a full ring of 1 000 000 frames for a view, and the memory of a
// full ring.
#include "analysis/DataArrayMap.h"
#include "canopen/Sdo.h"
#include "monitor/Monitor.h"
#include "support/CanFrames.h"
#include "support/Lamps.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

using namespace lumarsel;
using namespace lumarsel::monitor;

namespace {

using test::Can;

// A second of a busy bus, 1000 frames: the converter's PDOs and those of
// other nodes, SYNC, heartbeats, SDO reads and their answers, an emergency.
std::vector<Can_Frame> Bus_Mix() {
    std::vector<Can_Frame> frames;
    for (int k = 0; k < 1000; ++k) {
        const int kind = k % 20;
        if (kind < 6) {
            frames.push_back(Can(0x185, {k & 0xFF, k >> 8}));
        } else if (kind < 12) {
            frames.push_back(Can(0x181 + k % 40, {1, 2, 3, 4, 5, 6, 7, 8}));
        } else if (kind < 15) {
            frames.push_back(Can(0x080, {}));
        } else if (kind == 15) {
            frames.push_back(Can(0x701 + k % 10, {0x05}));
        } else if (kind == 16) {
            frames.push_back(Can(0x605, {0x40, 0x00, 0x20, 0x02, 0, 0, 0, 0}));
        } else if (kind == 17) {
            frames.push_back(Can(0x585, {0x4B, 0x00, 0x20, 0x02, k & 0xFF, 0, 0, 0}));
        } else if (kind == 18) {
            frames.push_back(Can(0x205, {7, 8}));
        } else {
            frames.push_back(Can(0x085, {0x30, 0x81, 0x11, 1, 0, 0, 0, 0}));
        }
    }
    return frames;
}

struct Bench_Monitor {
    test::Lamps config;
    std::unique_ptr<Monitor> monitor = Monitor::For_Configuration(config.Files);
    std::vector<Can_Frame> mix = Bus_Mix();
    int64_t now = 1700000000000000;
    size_t next = 0;

    Bench_Monitor() {
        monitor->Series().Add(Series_Source::Positions(300, 2));
        monitor->Series().Add(Series_Source::Object(5, 0x2000, 2));
    }
    // One frame of the mix, 100 us after the last: 10 000 frames a second.
    uint64_t Feed() {
        now += 100;
        monitor->Frame({Micros(now), Direction::Received, mix[next++ % mix.size()]});
        return monitor->Frames().End() - 1;
    }
};

void BM_Append(benchmark::State& run) {
    Bench_Monitor bench;
    for (auto _ : run)
        bench.Feed();
    run.SetItemsProcessed(static_cast<int64_t>(run.iterations()));
}
BENCHMARK(BM_Append);

// Every frame in words as well, as a terminal printing the whole bus does.
void BM_Append_And_Decode(benchmark::State& run) {
    Bench_Monitor bench;
    for (auto _ : run) {
        const uint64_t number = bench.Feed();
        benchmark::DoNotOptimize(
            Frame_Line(bench.monitor->Frames().At(number), bench.monitor->Decode(number)));
    }
    run.SetItemsProcessed(static_cast<int64_t>(run.iterations()));
}
BENCHMARK(BM_Append_And_Decode);

// A view of a full ring made anew, as when its filter changes.
void BM_Filter_Full_Ring(benchmark::State& run, const char* nodes, const char* services) {
    static Bench_Monitor bench;
    while (bench.monitor->Frames().Size() < Trace::Default_Capacity)
        bench.Feed();
    Trace_Filter filter;
    filter.Nodes = *Parse_Node_List(nodes);
    filter.Services = *Parse_Service_List(services);
    Trace_View view;
    for (auto _ : run) {
        view.Set_Filter(filter);
        view.Update(bench.monitor->Frames(), bench.monitor->Decoder());
    }
    run.counters["shown"] = static_cast<double>(view.Size());
}
BENCHMARK_CAPTURE(BM_Filter_Full_Ring, Node_5_SDO, "5", "SDO")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter_Full_Ring, Every_Frame, "", "")->Unit(benchmark::kMillisecond);

// The resident memory a process gains by a full ring and the transfers and
// series beside it.
size_t Resident_Kilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

void BM_Full_Ring_Memory(benchmark::State& run) {
    for (auto _ : run) {
        const size_t before = Resident_Kilobytes();
        auto bench = std::make_unique<Bench_Monitor>();
        for (size_t k = 0; k < 3 * Trace::Default_Capacity; ++k) // three times round
            bench->Feed();
        const size_t after = Resident_Kilobytes();
        run.counters["frames"] = static_cast<double>(bench->monitor->Frames().Size());
        run.counters["rss_MB"] = static_cast<double>(after - before) / 1024.0;
        run.counters["bytes_per_frame"] = static_cast<double>(after - before) * 1024.0 /
                                          static_cast<double>(Trace::Default_Capacity);
    }
}
BENCHMARK(BM_Full_Ring_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
