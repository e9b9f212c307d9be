// The simulated node of a maximal configuration (500 SDO server rows a page,
// 256 SDO client rows a page, 30 PDOs each way): starting it from its images,
// one SDO upload, a frame it does not use, a receive PDO, one tick while
// operational (the program ticks every millisecond), and N such nodes on one
// bus, each taking every frame the others send, in-process.
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "node/CanopenNode.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

using namespace lumarsel;
using namespace lumarsel::node;

namespace {

// The maximal configuration compiled for node `node`.
const Images& Maximal_Images(int node = 5) {
    static std::map<int, Images> compiled;
    auto found = compiled.find(node);
    if (found != compiled.end()) return found->second;
    test::TempDir dir;
    const ConfigurationFiles files = Configuration_Files_In(dir.path());
    test::Write_Full_Configuration(files, test::Editor_Rows);
    Par_Gen pargen = Editor_Defaults();
    pargen[ParGenKey::CANopen_IDDev] = std::to_string(node);
    Write_ParGen(files.ParGen, pargen);
    return compiled.emplace(node, Compile_Images(files)).first->second;
}

Can_Frame Frame(uint32_t id, std::initializer_list<uint8_t> bytes) {
    return canopen::Frame(id, bytes);
}

void BM_Node_Start(benchmark::State& run) {
    const Images& images = Maximal_Images();
    for (auto _ : run) {
        Canopen_Node node(images.Bank1, images.Bank2);
        benchmark::DoNotOptimize(node.Start(Time{}));
    }
}
BENCHMARK(BM_Node_Start)->Unit(benchmark::kMicrosecond);

void BM_SDO_Upload(benchmark::State& run) {
    const Images& images = Maximal_Images();
    Canopen_Node node(images.Bank1, images.Bank2);
    node.Start(Time{});
    const Can_Frame request = Frame(0x600 + node.Node_Id(), {0x40, 0xF3, 0x21, 0xF3, 0, 0, 0, 0});
    for (auto _ : run)
        benchmark::DoNotOptimize(node.Receive(request, Time{}));
}
BENCHMARK(BM_SDO_Upload);

// Operational, with every PDO and SDO client request under way.
Canopen_Node& Operational_Node() {
    static Canopen_Node node(Maximal_Images().Bank1, Maximal_Images().Bank2);
    static const bool started = [] {
        node.Start(Time{});
        node.Receive(Frame(0x000, {0x01, 0x00}), Time{});
        return true;
    }();
    (void)started;
    return node;
}

// A frame of another node's that no service of this one takes (a transmit
// PDO no receive PDO maps): the most frequent frame on a busy bus.
void BM_Unused_Frame(benchmark::State& run) {
    Canopen_Node& node = Operational_Node();
    const Can_Frame other = Frame(0x3A0, {1, 2, 3, 4, 5, 6, 7, 8});
    for (auto _ : run)
        benchmark::DoNotOptimize(node.Receive(other, Time{}));
}
BENCHMARK(BM_Unused_Frame);

void BM_Receive_PDO(benchmark::State& run) {
    Canopen_Node& node = Operational_Node();
    const Can_Frame pdo = Frame(0x181, {1, 2, 3, 4, 5, 6, 7, 8});
    for (auto _ : run)
        benchmark::DoNotOptimize(node.Receive(pdo, Time{}));
}
BENCHMARK(BM_Receive_PDO);

void BM_Tick_Operational(benchmark::State& run) {
    Canopen_Node& node = Operational_Node();
    Time now{};
    for (auto _ : run) {
        now += std::chrono::milliseconds(1);
        benchmark::DoNotOptimize(node.Tick(now));
    }
}
BENCHMARK(BM_Tick_Operational)->Unit(benchmark::kMicrosecond);

// N nodes 1..N of the maximal configuration on one bus, operational: every
// millisecond of bus time each node ticks, and every frame a node sends goes
// to every other node (a node does not hear its own frames). Each node's
// transmit PDOs are the others' receive PDOs, its SDO client tables ask the
// others (and absent nodes, which time out after bank1's second). An
// iteration runs 100 ms of bus time after three seconds, once the requests
// that entering operational starts have gone; the counters give the frames
// delivered to nodes per second of bus time, the CPU time per frame
// delivered (ticks included) and the cores the bus keeps busy in real time.
class Bus_Of_Nodes {
public:
    explicit Bus_Of_Nodes(int count) {
        for (int id = 1; id <= count; ++id)
            nodes_.push_back(
                std::make_unique<Canopen_Node>(Maximal_Images(id).Bank1, Maximal_Images(id).Bank2));
        for (size_t n = 0; n < nodes_.size(); ++n)
            Sent(n, nodes_[n]->Start(now_));
        Deliver();
        // A master's NMT start for all.
        for (size_t n = 0; n < nodes_.size(); ++n)
            Sent(n, nodes_[n]->Receive(Frame(0x000, {0x01, 0x00}), now_));
        Deliver();
        Run(std::chrono::seconds(3));
        delivered_ = 0;
    }

    // Runs the bus for `span`; returns the frames delivered.
    size_t Run(std::chrono::milliseconds span) {
        const size_t before = delivered_;
        for (auto end = now_ + span; now_ < end;) {
            now_ += std::chrono::milliseconds(1);
            for (size_t n = 0; n < nodes_.size(); ++n)
                Sent(n, nodes_[n]->Tick(now_));
            Deliver();
        }
        return delivered_ - before;
    }

private:
    struct On_Bus {
        size_t From;
        Can_Frame Frame;
    };
    void Sent(size_t from, const std::vector<Can_Frame>& frames) {
        for (const Can_Frame& frame : frames)
            bus_.push_back({from, frame});
    }
    // Until the bus is quiet: what a frame makes a node send goes out in the
    // same millisecond.
    void Deliver() {
        while (!bus_.empty()) {
            std::vector<On_Bus> frames;
            frames.swap(bus_);
            for (const On_Bus& sent : frames) {
                for (size_t n = 0; n < nodes_.size(); ++n) {
                    if (n == sent.From) continue;
                    Sent(n, nodes_[n]->Receive(sent.Frame, now_));
                    ++delivered_;
                }
            }
        }
    }

    std::vector<std::unique_ptr<Canopen_Node>> nodes_;
    std::vector<On_Bus> bus_;
    Time now_{};
    size_t delivered_ = 0;
};

void BM_Bus_Of_Nodes(benchmark::State& run) {
    Bus_Of_Nodes bus(static_cast<int>(run.range(0)));
    constexpr std::chrono::milliseconds Span{100};
    size_t delivered = 0;
    const std::clock_t start = std::clock();
    for (auto _ : run)
        delivered += bus.Run(Span);
    const double cpu_seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const double bus_seconds = static_cast<double>(run.iterations()) * 0.1;
    run.counters["frames_per_bus_s"] = static_cast<double>(delivered) / bus_seconds;
    // One node alone hears no frame: its ticks are all it does.
    if (delivered > 0)
        run.counters["cpu_ns_per_frame"] = 1e9 * cpu_seconds / static_cast<double>(delivered);
    // CPU seconds per second of bus time.
    run.counters["cores"] = cpu_seconds / bus_seconds;
}
BENCHMARK(BM_Bus_Of_Nodes)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
