// The diff of two maximal configurations (both SDO server pages at 500 rows,
// both SDO client pages at 256, both PDO pages at 30, all 64 DALI devices)
// and the mapping sheet of one, each against pugixml parsing the files it
// reads, in turn in every iteration so that a busy machine weighs on both
// alike; the counters give each one's mean and the ratio.
#include "analysis/ConfigDiff.h"
#include "analysis/MappingSheet.h"
#include "localisation/MessageCatalogue.h"

#include "MaximalConfiguration.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>

using namespace lumarsel;
using bench::Maximal_Configuration;
using bench::Parse_Five_Files;

namespace {

// `work` and `parse` in turn; the counters "work_us", "parse_us", "ratio".
void Over_Parse(benchmark::State& run, const std::function<void()>& work,
                const std::function<void()>& parse) {
    using Clock = std::chrono::steady_clock;
    Clock::duration worked{}, parsed{};
    for (auto _ : run) {
        const auto start = Clock::now();
        parse();
        const auto between = Clock::now();
        work();
        worked += Clock::now() - between;
        parsed += between - start;
    }
    const auto micros = [&run](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(run.iterations());
    };
    run.counters["work_us"] = micros(worked);
    run.counters["parse_us"] = micros(parsed);
    run.counters["ratio"] = micros(worked) / micros(parsed);
}

// `lumarsel-cli diff A B` of two folders: both read once, compiled, compared
// row by row (every row matched, so every cell is compared).
void BM_Diff_Over_Parse(benchmark::State& run) {
    const Maximal_Configuration a, b;
    Over_Parse(
        run, [&] { benchmark::DoNotOptimize(Compiled_Differences(a.files, b.files)); },
        [&] {
            Parse_Five_Files(a.files, run);
            Parse_Five_Files(b.files, run);
        });
}
BENCHMARK(BM_Diff_Over_Parse)->Unit(benchmark::kMicrosecond);

// `lumarsel-cli doc CONFIG`: the mapping sheet of the saved files as Markdown.
void BM_Doc_Over_Parse(benchmark::State& run) {
    const Maximal_Configuration conf;
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    Over_Parse(
        run,
        [&] {
            const Mapping_Sheet sheet = Saved_Mapping_Sheet(conf.files, "Maximal", catalogue);
            benchmark::DoNotOptimize(Sheet_Markdown(sheet, catalogue));
        },
        [&] { Parse_Five_Files(conf.files, run); });
}
BENCHMARK(BM_Doc_Over_Parse)->Unit(benchmark::kMicrosecond);

} // namespace
