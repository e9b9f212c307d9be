// Compiling a maximal configuration (both SDO server pages at 500 rows, both
// SDO client pages at 256, both PDO pages at 30, all 64 DALI devices with
// their options) into both images in memory, against pugixml parsing the same
// five files alone. The compile should cost at most twice the parse.
#include "images/ImageCompiler.h"

#include "MaximalConfiguration.h"

#include <benchmark/benchmark.h>
#include <chrono>

using namespace lumarsel;
using bench::Maximal_Configuration;
using bench::Parse_Five_Files;

namespace {

void BM_Compile_Images(benchmark::State& run) {
    const Maximal_Configuration conf;
    for (auto _ : run) {
        const Images images = Compile_Images(conf.files);
        benchmark::DoNotOptimize(images.Bank2.data());
    }
}
BENCHMARK(BM_Compile_Images)->Unit(benchmark::kMicrosecond);

void BM_Parse_Five_Files(benchmark::State& run) {
    const Maximal_Configuration conf;
    for (auto _ : run)
        Parse_Five_Files(conf.files, run);
}
BENCHMARK(BM_Parse_Five_Files)->Unit(benchmark::kMicrosecond);

// Both in turn in every iteration, so that a busy machine weighs on both
// alike; the counters give each one's mean and the ratio.
void BM_Compile_Over_Parse(benchmark::State& run) {
    using Clock = std::chrono::steady_clock;
    const Maximal_Configuration conf;
    Clock::duration parse{};
    Clock::duration compile{};
    for (auto _ : run) {
        const auto start = Clock::now();
        Parse_Five_Files(conf.files, run);
        const auto parsed = Clock::now();
        benchmark::DoNotOptimize(Compile_Images(conf.files).Bank2.data());
        compile += Clock::now() - parsed;
        parse += parsed - start;
    }
    const auto micros = [&run](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(run.iterations());
    };
    run.counters["parse_us"] = micros(parse);
    run.counters["compile_us"] = micros(compile);
    run.counters["ratio"] = micros(compile) / micros(parse);
}
BENCHMARK(BM_Compile_Over_Parse)->Unit(benchmark::kMicrosecond);

} // namespace
