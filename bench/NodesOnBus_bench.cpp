// N simulated converters of maximal configurations (500 SDO server rows a
// page, 256 SDO client rows a page, 30 PDOs each way), each its own
// lumarsel-devsim process, operational on one lumarsel-canbus with a master
// that hears every frame: the CPU of all of them (the bus and the nodes)
// over a window of bus time, per frame delivered to a client, and whether
// any client was dropped. Linux only: it reads the processes' CPU times from
// /proc.
#include "canbus/BusClient.h"
#include "canopen/Canopen.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "support/CanBusServer.h"
#include "support/ChildProcess.h"
#include "support/FullConfiguration.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace lumarsel;
namespace fs = std::filesystem;

namespace {

constexpr auto Window = std::chrono::seconds(3);

// User and system time of a process so far, in seconds.
double Cpu_Seconds(unsigned long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold blanks: state is
    // the third field, utime and stime the 14th and 15th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The images of the maximal configuration for node `node`, in a folder.
fs::path Maximal_Images(const fs::path& folder, int node) {
    const ConfigurationFiles files = Configuration_Files_In(folder);
    fs::create_directories(files.Bin_Dir);
    test::Write_Full_Configuration(files, test::Editor_Rows);
    Par_Gen pargen = Editor_Defaults();
    pargen[ParGenKey::CANopen_IDDev] = std::to_string(node);
    pargen[ParGenKey::CANopen_Set_Operational] = "1";
    Write_ParGen(files.ParGen, pargen);
    Build_Images(files);
    return files.Bin_Dir;
}

void BM_Nodes_On_Bus(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    test::TempDir dir;
    test::CanBusServer bus(LUMARSEL_CANBUS, 600);
    const std::string address = "127.0.0.1:" + std::to_string(bus.Port());
    std::vector<std::unique_ptr<test::Test_Program>> nodes;
    for (int node = 1; node <= count; ++node) {
        const fs::path images = Maximal_Images(dir / ("node" + std::to_string(node)), node);
        nodes.push_back(std::make_unique<test::Test_Program>(
            LUMARSEL_DEVSIM, std::vector<std::string>{"--images", Path_Text(images), "--can",
                                                      address, "--idle-exit", "600"}));
        const std::string started = "lumarsel-devsim node " + std::to_string(node) + " started";
        if (!nodes.back()->Line_Starting(started, std::chrono::seconds(20))) {
            state.SkipWithError(("node did not start: " + nodes.back()->Log()).c_str());
            return;
        }
    }
    canbus::Bus_Client master("127.0.0.1", bus.Port(), "can0");
    master.Send(canopen::NMT_Frame(canopen::NMT_Command::Start, 0));
    // Settled: every node operational, its first PDOs and SDO requests out.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         std::chrono::steady_clock::now() < until;)
        master.Receive(std::chrono::milliseconds(50));

    for (auto _ : state) {
        auto cpu = [&] {
            double seconds = Cpu_Seconds(bus.Id());
            for (const auto& node : nodes)
                seconds += Cpu_Seconds(node->Id());
            return seconds;
        };
        const double cpu_before = cpu(), bus_before = Cpu_Seconds(bus.Id());
        const auto start = std::chrono::steady_clock::now();
        uint64_t frames = 0;
        while (std::chrono::steady_clock::now() - start < Window)
            frames += master.Receive(std::chrono::milliseconds(50)).size();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double used = cpu() - cpu_before, bus_used = Cpu_Seconds(bus.Id()) - bus_before;
        state.SetIterationTime(wall);
        // Every frame a node sends reaches the master and the other nodes.
        const double delivered = double(frames) * count;
        state.counters["frames_per_s"] = double(frames) / wall;
        state.counters["cores"] = used / wall;
        state.counters["bus_cores"] = bus_used / wall;
        state.counters["us_per_delivered_frame"] = delivered > 0 ? used / delivered * 1e6 : 0;
    }
    int dropped = 0;
    for (const auto& node : nodes)
        dropped += node->Ended_Within(std::chrono::milliseconds(0)) ||
                   node->Log().find("lost CAN bus") != std::string::npos;
    dropped += bus.Log().find("dropped") != std::string::npos;
    state.counters["dropped"] = dropped;
}
BENCHMARK(BM_Nodes_On_Bus)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
