// The simulated node of a maximal configuration (500 SDO server rows a page,
// 256 SDO client rows a page, 30 PDOs each way): starting it from its images,
// one SDO upload, one receive PDO, and one tick while operational, which the
// program runs every millisecond and so must cost far less than one.
#include "devsim/CanopenNode.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace lumarsel;
using namespace lumarsel::devsim;

namespace {

const Images& Maximal_Images() {
    static const Images images = [] {
        test::TempDir dir;
        const ConfigurationFiles files = Configuration_Files_In(dir.path());
        test::Write_Full_Configuration(files, test::Editor_Rows);
        Write_ParGen(files.ParGen, Editor_Defaults());
        return Compile_Images(files);
    }();
    return images;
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

} // namespace
