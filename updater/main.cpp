// Ethernet_Update: sends the firmware and configuration images that the job
// file beside it (or the one --job names) lists to a converter, over the
// update protocol. --quiet runs it here, without a window, for scripts and
// for the configurator's command line (with --progress a line "progress
// OPERATION COUNT DONE TOTAL" as each operation's bytes go; with --read it
// reads what the device holds into the job's files instead of writing
// them); otherwise Ethernet_Update_Window beside it shows the window, given
// the same arguments, so that a quiet run never loads a window library. The
// exit status is 0 only when every operation succeeded, and the last line it
// shows is left in the result file beside the job file, for the
// configurator, which tells the user why an update failed.

#include "Program.h"
#include "common/Errors.h"
#include "common/ExternalPrograms.h"
#include "common/FileIo.h"
#include "common/Processes.h"
#include "common/ProgramArguments.h"

#include <cstdio>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

using namespace lumarsel;
using namespace lumarsel::updater;

namespace {

// The window program in this process's place (POSIX), so that whoever waits
// for the updater waits for it; on Windows, which replaces no process, run
// to its end, its exit status passed on.
int Run_Window_Program(const fs::path& program, char** argv,
                       const std::vector<std::string>& arguments, const fs::path& job_file) {
#ifdef _WIN32
    (void)argv;
    try {
        Child_Process window(program, arguments);
        while (!window.Ended_Within(std::chrono::hours(1))) {
        }
        return *window.Exit_Code();
    } catch (const Error& e) {
        return Report_Failure(job_file, e.what());
    }
#else
    (void)arguments;
    const std::string path = program.string();
    argv[0] = const_cast<char*>(path.c_str());
    execv(path.c_str(), argv);
    return Report_Failure(job_file,
                          "cannot start " + Path_Text(program) + ": " + std::strerror(errno));
#endif
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = Program_Arguments(argc, argv);
    const Options options = Parse_Options(arguments);
    if (!options.Valid) {
        std::fprintf(stderr, "%s\n", Usage);
        return 2;
    }
    const fs::path folder = This_Program().parent_path();
    const fs::path job_file = Job_File(options, folder);
    if (options.Quiet) return Run_Quiet(options, job_file);
    return Run_Window_Program(folder / Executable_Name(Window_Program), argv, arguments, job_file);
}
