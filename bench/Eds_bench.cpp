// The EDS of a maximal configuration (30 + 30 PDOs, 1000 SDO server rows):
// writing it, against the pugixml parse of its two source files, in one run.
#include "common/FileIo.h"
#include "description_files/Eds.h"
#include "support/Configuration.h"
#include "support/EdsSources.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

using namespace lumarsel;

namespace {

constexpr EDS_Time Noon = {2026, 3, 7, 12, 0};

// The reference: what any reader of the two files pays, with the parse
// options the configuration's readers use.
void BM_Parse_Both_Sources(benchmark::State& run) {
    test::Configuration conf;
    test::Write_Maximal_EDS_Sources(conf.Files);
    const unsigned options =
        pugi::parse_default | pugi::parse_comments | pugi::parse_ws_pcdata_single;
    for (auto _ : run) {
        for (const auto* path : {&conf.Files.PDO_CANopen, &conf.Files.SDO_Server_CANopen}) {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(path->c_str(), options));
        }
    }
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

} // namespace
