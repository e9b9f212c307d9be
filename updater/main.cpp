// Ethernet_Update: sends the firmware and configuration images that the job
// file beside it (or the one --job names) lists to a converter, over the
// update protocol. It shows a window; --quiet runs it without one, for
// scripts. The exit status is 0 only when every operation succeeded, and
// the last line it shows is left in the result file beside the job file,
// for the configurator, which tells the user why an update failed.

#include "Job.h"
#include "Transfer.h"
#include "UpdaterWindow.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "update/JobFile.h"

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

struct Options {
    bool Valid = true;
    bool Quiet = false;
    fs::path Job_File; // empty: the one beside the program
};

Options Parse_Options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc && options.Valid; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0 && !options.Quiet)
            options.Quiet = true;
        else if (std::strcmp(argv[i], "--job") == 0 && i + 1 < argc && options.Job_File.empty() &&
                 argv[i + 1][0] != '\0')
            options.Job_File = fs::u8path(argv[++i]);
        else
            options.Valid = false;
    }
    return options;
}

fs::path Job_File(const Options& options) {
    if (!options.Job_File.empty()) return options.Job_File;
    return Job_File_In(fs::u8path(QCoreApplication::applicationDirPath().toStdString()));
}

// Leaves how the job ended beside it; a result that cannot be written is
// said on stderr, and the exit status still tells success from failure.
void Leave_Result(const Options& options, const std::string& line) {
    try {
        Write_File_Whole(Result_File_For(Job_File(options)), line + "\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

int Run_Quiet(const Options& options) {
    Console_Events events;
    std::atomic<bool> cancel{false};
    try {
        Run_Job(Read_Job(Job_File(options)), events, cancel);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Leave_Result(options, e.what());
        return 1;
    }
    std::printf("%s\n", UpdaterWindow::Done_Text);
    Leave_Result(options, UpdaterWindow::Done_Text);
    return 0;
}

int Run_Window(QApplication& app, const Options& options) {
    std::optional<Job> job;
    std::string error;
    try {
        job = Read_Job(Job_File(options));
    } catch (const std::exception& e) {
        error = e.what();
    }
    UpdaterWindow window(std::move(job), error);
    window.show();
    window.Start();
    app.exec();
    Leave_Result(options, window.Result().toStdString());
    return window.Succeeded() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse_Options(argc, argv);
    if (!options.Valid) {
        std::fprintf(stderr, "usage: Ethernet_Update [--quiet] [--job FILE]\n");
        return 2;
    }
    if (options.Quiet) {
        QCoreApplication app(argc, argv);
        return Run_Quiet(options);
    }
    QApplication app(argc, argv);
    return Run_Window(app, options);
}
