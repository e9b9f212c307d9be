// Compiling a maximal configuration (both SDO server pages at 500 rows, both
// SDO client pages at 256, both PDO pages at 30, all 64 DALI devices with
// their options) into both images in memory, against pugixml parsing the same
// five files alone. The compile should cost at most twice the parse.
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

using namespace lumarsel;

namespace {

struct Maximal_Configuration {
    Maximal_Configuration() {
        test::Write_Full_Configuration(files, test::Editor_Rows);
        Write_ParGen(files.ParGen, Editor_Defaults());
    }
    test::TempDir dir;
    ConfigurationFiles files = Configuration_Files_In(dir.path());
};

void BM_Compile_Images(benchmark::State& run) {
    const Maximal_Configuration conf;
    for (auto _ : run) {
        const Images images = Compile_Images(conf.files);
        benchmark::DoNotOptimize(images.Bank2.data());
    }
}
BENCHMARK(BM_Compile_Images)->Unit(benchmark::kMicrosecond);

// The same loading the readers do, and nothing else.
void BM_Parse_Five_Files(benchmark::State& run) {
    const Maximal_Configuration conf;
    const fs::path paths[] = {conf.files.ParGen, conf.files.DALI_Access,
                              conf.files.SDO_Server_CANopen, conf.files.SDO_Client_CANopen,
                              conf.files.PDO_CANopen};
    for (auto _ : run) {
        for (const fs::path& path : paths) {
            pugi::xml_document doc;
            const auto result =
                doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_comments |
                                                pugi::parse_ws_pcdata_single);
            if (!result) run.SkipWithError(result.description());
            benchmark::DoNotOptimize(doc.first_child());
        }
    }
}
BENCHMARK(BM_Parse_Five_Files)->Unit(benchmark::kMicrosecond);

} // namespace
