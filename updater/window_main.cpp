// Ethernet_Update_Window: the updater's window, which Ethernet_Update starts
// with its own arguments when it is not told --quiet. It takes the same
// arguments and leaves the same result file, and ends with 0 only when
// every operation succeeded.

#include "Job.h"
#include "Program.h"
#include "UpdaterWindow.h"
#include "common/Processes.h"
#include "common/ProgramArguments.h"

#include <QApplication>
#include <cstdio>

using namespace lumarsel;
using namespace lumarsel::updater;

int main(int argc, char** argv) {
    const Options options = Parse_Options(Program_Arguments(argc, argv));
    if (!options.Valid) {
        std::fprintf(stderr, "%s\n", Usage);
        return 2;
    }
    const fs::path job_file = Job_File(options, This_Program().parent_path());
    if (options.Quiet) return Run_Quiet(options, job_file);
    QApplication app(argc, argv);
    std::optional<Job> job;
    std::string error;
    try {
        job = Read_Job(job_file);
    } catch (const std::exception& e) {
        error = e.what();
    }
    UpdaterWindow window(std::move(job), error);
    window.show();
    window.Start();
    app.exec();
    Leave_Result(job_file, window.Result().toStdString());
    return window.Succeeded() ? 0 : 1;
}
