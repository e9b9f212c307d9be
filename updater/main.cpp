// Ethernet_Update: sends the firmware and configuration images that the job
// file beside it (or the one --job names) lists to a converter, over the
// update protocol. It shows a window; --quiet runs it without one, for
// scripts, with --progress a line "progress OPERATION COUNT DONE TOTAL" as
// each operation's bytes go, and --read reads what the device holds into the
// job's files instead of writing them. The exit status is 0 only when every
// operation succeeded, and
// the last line it shows is left in the result file beside the job file,
// for the configurator, which tells the user why an update failed.

#include "Job.h"
#include "Transfer.h"
#include "UpdaterWindow.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/ProgramArguments.h"
#include "update/JobFile.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace lumarsel;
using namespace lumarsel::updater;

namespace {

class Console_Events : public Transfer_Events {
public:
    Console_Events(bool progress, size_t operations)
        : progress_(progress), operations_(operations) {}
    void Log(const std::string& line) override {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    // Operations counted from 1, for whoever draws a bar from the lines.
    void Progress(size_t index, uint64_t done, uint64_t total, double) override {
        if (!progress_) return;
        std::printf("progress %zu %zu %llu %llu\n", index + 1, operations_,
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
        std::fflush(stdout);
    }

private:
    bool progress_;
    size_t operations_;
};

struct Options {
    bool Valid = true;
    bool Quiet = false;
    bool Progress = false;
    bool Read = false;
    fs::path Job_File; // empty: the one beside the program
};

// The arguments in UTF-8, so that a job file in any folder can be named.
Options Parse_Options(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size() && options.Valid; ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--quiet" && !options.Quiet)
            options.Quiet = true;
        else if (argument == "--progress" && !options.Progress)
            options.Progress = true;
        else if (argument == "--read" && !options.Read)
            options.Read = true;
        else if (argument == "--job" && i + 1 < arguments.size() && options.Job_File.empty() &&
                 !arguments[i + 1].empty())
            options.Job_File = fs::u8path(arguments[++i]);
        else
            options.Valid = false;
    }
    // Both are for scripts: without a window.
    if ((options.Progress || options.Read) && !options.Quiet) options.Valid = false;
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

constexpr const char* Read_Done_Text = "Read done: every operation succeeded.";

int Run_Quiet(const Options& options) {
    std::atomic<bool> cancel{false};
    try {
        const Job job = Read_Job(Job_File(options));
        Console_Events events(options.Progress, job.Operations.size());
        if (options.Read)
            Run_Read_Job(job, events, cancel);
        else
            Run_Job(job, events, cancel);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Leave_Result(options, e.what());
        return 1;
    }
    const char* done = options.Read ? Read_Done_Text : UpdaterWindow::Done_Text;
    std::printf("%s\n", done);
    Leave_Result(options, done);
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
    const Options options = Parse_Options(Program_Arguments(argc, argv));
    if (!options.Valid) {
        std::fprintf(stderr,
                     "usage: Ethernet_Update [--quiet [--progress] [--read]] [--job FILE]\n");
        return 2;
    }
    if (options.Quiet) {
        QCoreApplication app(argc, argv);
        return Run_Quiet(options);
    }
    QApplication app(argc, argv);
    return Run_Window(app, options);
}
