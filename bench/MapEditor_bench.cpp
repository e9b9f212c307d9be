// The SDO server editor with both pages full (500 rows each): loading the
// file at showing, and OK (validation and writing the whole file).
#include "canopen_maps/MapEditor.h"
#include "support/TempDir.h"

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
        catalogue.Fill_Default_Language();
        TablePages pages;
        for (auto& rows : pages) {
            for (int n = 0; n < SDO_Server_Table.Data_Rows; ++n) {
                rows.push_back({"0x" + std::to_string(2000 + n), std::to_string(n % 256), "4",
                                std::to_string(n), std::to_string(n + 1), std::to_string(n + 2),
                                std::to_string(n + 3), "Object " + std::to_string(n)});
            }
        }
        Write_Table_File(SDO_Server_Table, path, pages);
    }

    test::TempDir dir;
    std::filesystem::path path = dir / "SDO_Server_CANopen.xml";
    ProgramState state;
    MessageCatalogue catalogue;
    SilentBoxes boxes;
    AppContext context{state, catalogue, boxes};
};

void BM_SDO_Server_FormShow(benchmark::State& run) {
    Full_Table table;
    MapEditor editor(SDO_Server_Table, table.context);
    for (auto _ : run) {
        editor.FormShow(table.path);
        benchmark::DoNotOptimize(editor.Page(1).Cell(8, 500));
    }
}
BENCHMARK(BM_SDO_Server_FormShow)->Unit(benchmark::kMillisecond);

void BM_SDO_Server_OK(benchmark::State& run) {
    Full_Table table;
    MapEditor editor(SDO_Server_Table, table.context);
    editor.FormShow(table.path);
    for (auto _ : run)
        benchmark::DoNotOptimize(editor.Btn_OK_Click(table.path));
}
BENCHMARK(BM_SDO_Server_OK)->Unit(benchmark::kMillisecond);

} // namespace
