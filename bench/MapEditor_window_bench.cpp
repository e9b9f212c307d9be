// The SDO server editor window with both pages full (500 rows each): showing
// it (loading the file into both grids and drawing them), and OK.
#include "FullSdoServerTable.h"
#include "canopen_maps/USet_SDO_Server_Access.h"

#include <QApplication>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <memory>

using namespace lumarsel;

namespace {

using Full_Table = bench::Full_SDO_Server_Table;

// Showing: the file is read into both grids and the visible cells drawn.
void BM_SDO_Server_Window_Show(benchmark::State& run) {
    Full_Table table;
    TFSet_SDO_Server_Access editor(table.context, nullptr);
    for (auto _ : run) {
        editor.show();
        QCoreApplication::processEvents();
        run.PauseTiming();
        editor.hide();
        run.ResumeTiming();
    }
}
BENCHMARK(BM_SDO_Server_Window_Show)->Unit(benchmark::kMillisecond);

// The first showing also hands the grids their models (done then, not at
// start-up): a new editor each time.
void BM_SDO_Server_Window_First_Show(benchmark::State& run) {
    Full_Table table;
    for (auto _ : run) {
        run.PauseTiming();
        auto editor = std::make_unique<TFSet_SDO_Server_Access>(table.context, nullptr);
        run.ResumeTiming();
        editor->show();
        QCoreApplication::processEvents();
        run.PauseTiming();
        editor.reset();
        run.ResumeTiming();
    }
}
BENCHMARK(BM_SDO_Server_Window_First_Show)->Unit(benchmark::kMillisecond);

// OK: both pages validated and the whole file written.
void BM_SDO_Server_Window_OK(benchmark::State& run) {
    Full_Table table;
    TFSet_SDO_Server_Access editor(table.context, nullptr);
    for (auto _ : run) {
        run.PauseTiming();
        editor.show();
        QCoreApplication::processEvents();
        run.ResumeTiming();
        editor.Btn_OK->click();
        if (editor.isVisible()) run.SkipWithError("OK did not close the editor");
    }
}
BENCHMARK(BM_SDO_Server_Window_OK)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
