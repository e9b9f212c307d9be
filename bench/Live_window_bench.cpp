// The Live window at 10 000 frames a second: one turn of its event loop (the
// link's events of 100 ms taken, the trace's table, the network, the objects
// and the plot brought up to date and drawn) with its ring full, every frame
// shown or a filter's; against the monitor taking the same frames without a
// window.
#include "live/ULive.h"
#include "live/UPlot.h"
#include "live/UTrace.h"
#include "localisation/MessageCatalogue.h"
#include "monitor/Monitor.h"
#include "support/CanFrames.h"
#include "support/Lamps.h"
#include "support/RecordingMessageBoxes.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace lumarsel;

namespace {

using test::Can;

constexpr size_t Frames_Per_Turn = 1000; // 100 ms of a bus at 10 000 frames/s

// A second's worth of a busy bus: the converter's PDOs and other nodes',
// SYNC, heartbeats, SDO reads and answers, an emergency.
std::vector<canbus::Can_Frame> Bus_Mix() {
    std::vector<canbus::Can_Frame> frames;
    for (int k = 0; k < 1000; ++k) {
        const int kind = k % 20;
        if (kind < 6)
            frames.push_back(Can(0x185, {k & 0xFF, k >> 8}));
        else if (kind < 12)
            frames.push_back(Can(0x181 + k % 40, {1, 2, 3, 4, 5, 6, 7, 8}));
        else if (kind < 15)
            frames.push_back(Can(0x080, {}));
        else if (kind == 15)
            frames.push_back(Can(0x701 + k % 10, {0x05}));
        else if (kind == 16)
            frames.push_back(Can(0x605, {0x40, 0x00, 0x20, 0x02, 0, 0, 0, 0}));
        else if (kind == 17)
            frames.push_back(Can(0x585, {0x4B, 0x00, 0x20, 0x02, k & 0xFF, 0, 0, 0}));
        else if (kind == 18)
            frames.push_back(Can(0x205, {7, 8}));
        else
            frames.push_back(Can(0x085, {0x30, 0x81, 0x11, 1, 0, 0, 0, 0}));
    }
    return frames;
}

// The link's events of one turn, each frame 100 us after the one before.
struct Event_Source {
    std::vector<canbus::Can_Frame> mix = Bus_Mix();
    double seconds = Live_Clock();
    size_t next = 0;
    std::vector<Live_Event> Turn(size_t count = Frames_Per_Turn) {
        std::vector<Live_Event> events(count);
        for (Live_Event& event : events) {
            seconds += 1e-4;
            event.Seconds = seconds;
            event.Frame = mix[next++ % mix.size()];
        }
        return events;
    }
};

// The Live window of the lamps configuration, shown, its ring full and its
// trace following the end, with a position and an object plotted.
struct Bench_Window {
    test::Lamps config;
    ProgramState state;
    MessageCatalogue catalogue;
    test::RecordingMessageBoxes boxes;
    AppContext context{state, catalogue, boxes};
    std::unique_ptr<TFLive> window;
    Event_Source source;

    explicit Bench_Window(const char* services) {
        state.Exe_Dir = config.Dir.path();
        state.Conf_Path = config.Dir.path();
        state.Set_Files();
        catalogue.Fill_Default_Language();
        window = std::make_unique<TFLive>(context, nullptr);
        window->Load_Configuration(state.Files);
        window->resize(1232, 672);
        window->show();
        window->Monitor()->Series().Add(monitor::Series_Source::Positions(300, 2));
        window->Monitor()->Series().Add(monitor::Series_Source::Object(5, 0x2000, 2));
        window->Pane_Plot->Reload();
        window->Pane_Trace->E_Services->setText(services);
        emit window->Pane_Trace->E_Services->editingFinished();
        const size_t capacity = window->Monitor()->Frames().Capacity();
        for (size_t n = 0; n < capacity; n += 10 * Frames_Per_Turn)
            window->Apply_Events(source.Turn(10 * Frames_Per_Turn));
        window->Pane_Trace->View_Trace->scrollToBottom();
        QCoreApplication::processEvents();
    }
};

// One turn: the events taken, every pane brought up to date and drawn.
void Live_Turn(benchmark::State& run, const char* services) {
    Bench_Window bench(services);
    for (auto _ : run) {
        run.PauseTiming();
        const std::vector<Live_Event> events = bench.source.Turn();
        run.ResumeTiming();
        bench.window->Apply_Events(events);
        QCoreApplication::processEvents();
    }
    if (bench.window->Monitor()->Frames().Size() != bench.window->Monitor()->Frames().Capacity())
        run.SkipWithError("the ring is not full");
    run.SetItemsProcessed(static_cast<int64_t>(run.iterations() * Frames_Per_Turn));
}
void BM_Live_Turn_Every_Frame(benchmark::State& run) {
    Live_Turn(run, "");
}
BENCHMARK(BM_Live_Turn_Every_Frame)->Unit(benchmark::kMillisecond);
void BM_Live_Turn_Filtered(benchmark::State& run) {
    Live_Turn(run, "SDO,EMCY");
}
BENCHMARK(BM_Live_Turn_Filtered)->Unit(benchmark::kMillisecond);

// The floor: the monitor alone taking the same events, its ring full.
void BM_Monitor_Takes_A_Turn(benchmark::State& run) {
    test::Lamps config;
    const auto monitor = monitor::Monitor::For_Configuration(config.Files);
    Event_Source source;
    for (size_t n = 0; n < monitor->Frames().Capacity(); n += Frames_Per_Turn) {
        for (const Live_Event& event : source.Turn())
            monitor->Apply(event);
    }
    for (auto _ : run) {
        run.PauseTiming();
        const std::vector<Live_Event> events = source.Turn();
        run.ResumeTiming();
        for (const Live_Event& event : events)
            monitor->Apply(event);
    }
    run.SetItemsProcessed(static_cast<int64_t>(run.iterations() * Frames_Per_Turn));
}
BENCHMARK(BM_Monitor_Takes_A_Turn)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
