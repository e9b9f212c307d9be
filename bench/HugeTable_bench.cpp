// Reading hostile map files: the longest file the readers take, made of the
// smallest rows (the most memory per byte of file), and a 100 MB file of 25
// million rows. Each load runs in a child process so that its peak resident
// memory can be reported on its own (counter peak_MB).
#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "common/Xml.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumarsel;

namespace {

// An SDO server file of `bytes` bytes at most, its read list full of "<r/>".
std::filesystem::path Write_Rows(const test::TempDir& dir, size_t bytes) {
    const auto path = dir / "SDO_Server_CANopen.xml";
    const std::string head = "<SDO_Server_CANopen><SDO_Read>";
    const std::string tail = "</SDO_Read></SDO_Server_CANopen>";
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::string rows;
    for (size_t n = 0; n < (1 << 20) / 4; ++n)
        rows += "<r/>";
    size_t left = (bytes - head.size() - tail.size()) / 4 * 4;
    for (; left >= rows.size(); left -= rows.size())
        out << rows;
    out << rows.substr(0, left) << tail;
    return path;
}

// Loads the file in a child process; its peak resident memory in MB.
double Peak_MB_Of_Load(const std::filesystem::path& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            benchmark::DoNotOptimize(Read_Table_File(SDO_Server_Table, path));
        } catch (const Error&) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Load(benchmark::State& run, size_t bytes) {
    test::TempDir dir;
    const auto path = Write_Rows(dir, bytes);
    double peak = 0;
    for (auto _ : run)
        peak = Peak_MB_Of_Load(path);
    run.counters["file_MB"] = static_cast<double>(bytes) / (1 << 20);
    run.counters["peak_MB"] = peak;
}

void BM_Longest_Table_File(benchmark::State& run) {
    Load(run, Max_Xml_File_Size);
}
BENCHMARK(BM_Longest_Table_File)->Unit(benchmark::kMillisecond);

void BM_Refused_100_MB_Table_File(benchmark::State& run) {
    Load(run, 100 << 20);
}
BENCHMARK(BM_Refused_100_MB_Table_File)->Unit(benchmark::kMillisecond);

} // namespace
