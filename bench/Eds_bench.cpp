// The EDS of a maximal configuration (30 + 30 PDOs, 1000 SDO server rows):
// writing it, against the pugixml parse of its two source files, in one run.
#include "common/FileIo.h"
#include "description_files/Eds.h"
#include "support/Configuration.h"
#include "support/EdsSources.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <pugixml.hpp>

using namespace lumarsel;

namespace {

constexpr EDS_Time Noon = {2026, 3, 7, 12, 0};

// The reference: what any reader of the two files pays, with the parse
// options the configuration's readers use.
void Parse_Both_Sources(const ConfigurationFiles& files) {
    const unsigned options =
        pugi::parse_default | pugi::parse_comments | pugi::parse_ws_pcdata_single;
    for (const auto* path : {&files.PDO_CANopen, &files.SDO_Server_CANopen}) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path->c_str(), options));
    }
}

void BM_Parse_Both_Sources(benchmark::State& run) {
    test::Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    for (auto _ : run)
        Parse_Both_Sources(conf.Files);
}
BENCHMARK(BM_Parse_Both_Sources)->Unit(benchmark::kMicrosecond);

// Step 7 as a whole: reading both files, building the text, replacing the file.
void BM_Write_EDS_File(benchmark::State& run) {
    test::Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    const auto target = conf.Dir / "device.eds";
    for (auto _ : run)
        Write_EDS_File(conf.Files, target, Noon);
}
BENCHMARK(BM_Write_EDS_File)->Unit(benchmark::kMicrosecond);

// Its parts: gathering the data, building the text, replacing the file.
void BM_Gather_EDS_Data(benchmark::State& run) {
    test::Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    for (auto _ : run)
        benchmark::DoNotOptimize(Gather_EDS_Data(conf.Files));
}
BENCHMARK(BM_Gather_EDS_Data)->Unit(benchmark::kMicrosecond);

void BM_Build_EDS_Text(benchmark::State& run) {
    test::Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    const EDS_Data data = Gather_EDS_Data(conf.Files);
    for (auto _ : run)
        benchmark::DoNotOptimize(Build_EDS_Text(data, Noon));
}
BENCHMARK(BM_Build_EDS_Text)->Unit(benchmark::kMicrosecond);

// Replacing the file with the finished text (about 380 KB).
void BM_Replace_EDS_File(benchmark::State& run) {
    test::Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    const std::string text = Build_EDS_Text(Gather_EDS_Data(conf.Files), Noon);
    run.counters["bytes"] = static_cast<double>(text.size());
    const auto target = conf.Dir / "device.eds";
    for (auto _ : run)
        Write_File_Whole(target, text);
}
BENCHMARK(BM_Replace_EDS_File)->Unit(benchmark::kMicrosecond);

// The goal in one run: the parse, the whole step, and the step without
// replacing the file (gathering and building the text), in turn in every
// iteration so that a busy machine weighs on all alike; the counters give
// each one's mean (steady clock) and the ratios to the parse.
void BM_Write_Over_Parse(benchmark::State& run) {
    using Clock = std::chrono::steady_clock;
    test::Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    const auto target = conf.Dir / "device.eds";
    Clock::duration parse{};
    Clock::duration write{};
    Clock::duration in_memory{};
    for (auto _ : run) {
        const auto start = Clock::now();
        Parse_Both_Sources(conf.Files);
        const auto parsed = Clock::now();
        Write_EDS_File(conf.Files, target, Noon);
        const auto written = Clock::now();
        benchmark::DoNotOptimize(Build_EDS_Text(Gather_EDS_Data(conf.Files), Noon));
        in_memory += Clock::now() - written;
        write += written - parsed;
        parse += parsed - start;
    }
    const auto micros = [&run](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(run.iterations());
    };
    run.counters["parse_us"] = micros(parse);
    run.counters["write_us"] = micros(write);
    run.counters["no_replace_us"] = micros(in_memory);
    run.counters["ratio"] = micros(write) / micros(parse);
    run.counters["ratio_no_replace"] = micros(in_memory) / micros(parse);
}
BENCHMARK(BM_Write_Over_Parse)->Unit(benchmark::kMicrosecond);

} // namespace
