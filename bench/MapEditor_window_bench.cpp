// The SDO server editor window with both pages full (500 rows each): showing
// it (loading the file into both grids and drawing them), and OK.
#include "canopen_maps/USet_SDO_Server_Access.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace lumarsel;

namespace {

class SilentBoxes : public MessageBoxes {
public:
    void Error(const std::string& text) override { throw std::runtime_error(text); }
    void Warning(const std::string& text) override { throw std::runtime_error(text); }
    bool Question(const std::string& text) override { throw std::runtime_error(text); }
};

struct Full_Table {
    Full_Table() {
        state.Conf_Path = dir.path();
        state.Set_Files();
        catalogue.Fill_Default_Language();
        TablePages pages;
        for (auto& rows : pages) {
            for (int n = 0; n < SDO_Server_Table.Data_Rows; ++n) {
                rows.push_back({"0x" + std::to_string(2000 + n), std::to_string(n % 256), "4",
                                std::to_string(n), std::to_string(n + 1), std::to_string(n + 2),
                                std::to_string(n + 3), "Object " + std::to_string(n)});
            }
        }
        Write_Table_File(SDO_Server_Table, state.Files.SDO_Server_CANopen, pages);
    }

    test::TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    SilentBoxes boxes;
    AppContext context{state, catalogue, boxes};
};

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
