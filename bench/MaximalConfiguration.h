#pragma once

// A maximal configuration (both SDO server pages at 500 rows, both SDO
// client pages at 256, both PDO pages at 30, all 64 DALI devices with their
// options) in a folder of its own, and the floor the benchmarks over it
// measure against: pugixml parsing its five files, as the readers load them.

#include "general_parameters/ParGen.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

namespace lumarsel::bench {

struct Maximal_Configuration {
    Maximal_Configuration() {
        test::Write_Full_Configuration(files, test::Editor_Rows);
        Write_ParGen(files.ParGen, Editor_Defaults());
    }
    test::TempDir dir;
    ConfigurationFiles files = Configuration_Files_In(dir.path());
};

// The same loading the readers do, and nothing else.
inline void Parse_Five_Files(const ConfigurationFiles& files, benchmark::State& run) {
    for (const std::filesystem::path* path :
         {&files.ParGen, &files.DALI_Access, &files.SDO_Server_CANopen, &files.SDO_Client_CANopen,
          &files.PDO_CANopen}) {
        pugi::xml_document doc;
        const auto result =
            doc.load_file(path->c_str(), pugi::parse_default | pugi::parse_comments |
                                             pugi::parse_ws_pcdata_single);
        if (!result) run.SkipWithError(result.description());
        benchmark::DoNotOptimize(doc.first_child());
    }
}

} // namespace lumarsel::bench
