// Ethernet_Update: sends the firmware and configuration images that the job
// file beside it names to a converter, over the update protocol. Without
// arguments it shows a window; --quiet runs it without one, for scripts. The
// exit status is 0 only when every operation succeeded.

#include "Job.h"
#include "Transfer.h"
#include "UpdaterWindow.h"
#include "common/Errors.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace lumarsel;
using namespace lumarsel::updater;

namespace {

class Console_Events : public Transfer_Events {
public:
    void Log(const std::string& line) override { std::printf("%s\n", line.c_str()); }
    void Progress(size_t, uint64_t, uint64_t, double) override {}
};

fs::path Own_Job_File() {
    return Job_File_In(fs::u8path(QCoreApplication::applicationDirPath().toStdString()));
}

int Run_Quiet() {
    Console_Events events;
    std::atomic<bool> cancel{false};
    try {
        Run_Job(Read_Job(Own_Job_File()), events, cancel);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("Update done: every operation succeeded.\n");
    return 0;
}

int Run_Window(QApplication& app) {
    std::optional<Job> job;
    std::string error;
    try {
        job = Read_Job(Own_Job_File());
    } catch (const std::exception& e) {
        error = e.what();
    }
    UpdaterWindow window(std::move(job), error);
    window.show();
    window.Start();
    app.exec();
    return window.Succeeded() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const bool quiet = argc == 2 && std::strcmp(argv[1], "--quiet") == 0;
    if (argc > 1 && !quiet) {
        std::fprintf(stderr, "usage: Ethernet_Update [--quiet]\n");
        return 2;
    }
    if (quiet) {
        QCoreApplication app(argc, argv);
        return Run_Quiet();
    }
    QApplication app(argc, argv);
    return Run_Window(app);
}
