// The SDO server editor with both pages full (500 rows each): loading the
// file at showing, and OK (validation and writing the whole file).
#include "FullSdoServerTable.h"
#include "canopen_maps/MapEditor.h"

#include <benchmark/benchmark.h>

using namespace lumarsel;

namespace {

using Full_Table = bench::Full_SDO_Server_Table;

void BM_SDO_Server_FormShow(benchmark::State& run) {
    Full_Table table;
    MapEditor editor(SDO_Server_Table, table.context);
    for (auto _ : run) {
        editor.FormShow(table.Path());
        benchmark::DoNotOptimize(editor.Page(1).Cell(8, 500));
    }
}
BENCHMARK(BM_SDO_Server_FormShow)->Unit(benchmark::kMillisecond);

void BM_SDO_Server_OK(benchmark::State& run) {
    Full_Table table;
    MapEditor editor(SDO_Server_Table, table.context);
    editor.FormShow(table.Path());
    for (auto _ : run)
        benchmark::DoNotOptimize(editor.Btn_OK_Click(table.Path()));
}
BENCHMARK(BM_SDO_Server_OK)->Unit(benchmark::kMillisecond);

} // namespace
