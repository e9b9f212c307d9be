// A plant update: sixteen units derived from one template, each sent by the
// real updater to its own lumarsel-devsim on 127.0.9.2 ... 127.0.9.17, one,
// four and eight at once; beside it the floor, one unit's update alone. The
// counter "x_one_unit" is the plant's wall time over one unit's time.

#include "canopen_maps/MapTables.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "localisation/MessageCatalogue.h"
#include "plant/Derive.h"
#include "plant/PlantRunner.h"
#include "support/DeviceSimulator.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace lumarsel;
using lumarsel::test::DeviceSimulator;
using lumarsel::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr size_t Unit_Count = 16;

// The units, their images compiled, and a converter for each.
struct Bench_Plant {
    TempDir Dir;
    std::vector<Plant_Job> Jobs;
    std::vector<std::unique_ptr<DeviceSimulator>> Devices;

    Bench_Plant() {
        const fs::path tpl = Dir / "template";
        const ConfigurationFiles files = Configuration_Files_In(tpl);
        fs::create_directories(files.Bin_Dir);
        Write_ParGen(files.ParGen, Editor_Defaults());
        test::Write_Full_Configuration(files, {100, 100, 50, 50, 10, 10});
        for (size_t k = 0; k < Unit_Count; ++k) {
            const std::string address = "127.0.9." + std::to_string(k + 2);
            const fs::path unit = Dir / ("unit" + std::to_string(k));
            Derive_Unit(tpl, unit, {std::to_string(k + 2), address, std::nullopt},
                        Built_In_Catalogue());
            Build_Images(Configuration_Files_In(unit));
            Jobs.push_back({{unit, unit.filename().string()}, address, false, true});
            Devices.push_back(std::make_unique<DeviceSimulator>(
                LUMARSEL_DEVSIM, std::vector<std::string>{}, 2008, 2007, 600, address));
        }
    }
};

Bench_Plant& Plant() {
    static Bench_Plant plant;
    return plant;
}

// Seconds to update the first `units` units, `parallel` at once.
double Update_Seconds(size_t units, size_t parallel) {
    Plant_Options options;
    options.Parallel = parallel;
    options.Retries = 0;
    options.Updater = LUMARSEL_UPDATER;
    const std::vector<Plant_Job> jobs(Plant().Jobs.begin(), Plant().Jobs.begin() + long(units));
    const auto start = std::chrono::steady_clock::now();
    Plant_Runner runner(jobs, options, Built_In_Catalogue());
    runner.Start();
    runner.Wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const Unit_Report& report : runner.Reports())
        if (report.State != Unit_State::Done) throw std::runtime_error(report.Reason);
    return seconds;
}

void BM_One_Unit(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(Update_Seconds(1, 1));
}
BENCHMARK(BM_One_Unit)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Plant_Update(benchmark::State& state) {
    double total = 0, one = 0;
    for (auto _ : state) {
        state.PauseTiming();
        one += Update_Seconds(1, 1);
        state.ResumeTiming();
        const double seconds = Update_Seconds(Unit_Count, size_t(state.range(0)));
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["x_one_unit"] = total / one;
    state.counters["one_unit_ms"] = one * 1000 / double(state.iterations());
}
BENCHMARK(BM_Plant_Update)
    ->ArgName("parallel")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
