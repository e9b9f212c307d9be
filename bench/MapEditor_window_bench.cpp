// The SDO server editor window with both pages full (500 rows each): showing
// it (loading the file into both grids and drawing them), and OK; against
// their floors, parsing the file and replacing it whole.
#include "FullSdoServerTable.h"
#include "common/FileIo.h"
#include "editors/USet_SDO_Server_Access.h"
#include "support/Files.h"

#include <QApplication>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <memory>
#include <pugixml.hpp>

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

// The floor of showing: the parse of the file that any reader pays, with
// the options of the program's readers.
void BM_Floor_Parse_Table_File(benchmark::State& run) {
    Full_Table table;
    const unsigned options =
        pugi::parse_default | pugi::parse_comments | pugi::parse_ws_pcdata_single;
    for (auto _ : run) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(table.Path().c_str(), options));
    }
}
BENCHMARK(BM_Floor_Parse_Table_File)->Unit(benchmark::kMillisecond);

// The floor of OK: replacing the file whole with the same bytes.
void BM_Floor_Write_Table_File(benchmark::State& run) {
    Full_Table table;
    const std::string bytes = test::Read_Text(table.Path());
    for (auto _ : run)
        Write_File_Whole(table.Path(), bytes);
}
BENCHMARK(BM_Floor_Write_Table_File)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
