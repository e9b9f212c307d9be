#include "Program.h"

#include "Job.h"
#include "Transfer.h"
#include "common/FileIo.h"

#include <atomic>
#include <cstdio>
#include <fstream>

namespace lumarsel::updater {
namespace {

class Console_Events : public Transfer_Events {
public:
    void Log(const std::string& line) override { std::printf("%s\n", line.c_str()); }
    void Progress(size_t, uint64_t, uint64_t, double) override {}
};

} // namespace

Options Parse_Options(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size() && options.Valid; ++i) {
        if (arguments[i] == "--quiet" && !options.Quiet)
            options.Quiet = true;
        else if (arguments[i] == "--job" && i + 1 < arguments.size() && options.Job_File.empty() &&
                 !arguments[i + 1].empty())
            options.Job_File = fs::u8path(arguments[++i]);
        else
            options.Valid = false;
    }
    return options;
}

fs::path Job_File(const Options& options, const fs::path& program_dir) {
    return options.Job_File.empty() ? Job_File_Path(program_dir) : options.Job_File;
}

// Put in place by a rename, so that no reader sees half of it, but not
// flushed to the disk as Write_File_Whole would (which would cost more than
// the rest of a quiet run beside the transfer): the configurator reads it as
// soon as the updater has ended, and removes it before each run.
void Leave_Result(const fs::path& job_file, const std::string& line) {
    const fs::path result = Result_File_For(job_file);
    Remove_Stray_Temporaries(result);
    const fs::path temporary = Temporary_Beside(result);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << line << '\n';
    out.close();
    std::error_code error;
    if (out) fs::rename(temporary, result, error);
    if (out && !error) return;
    fs::remove(temporary, error);
    std::fprintf(stderr, "Cannot write file %s\n", Path_Text(result).c_str());
}

int Run_Quiet(const fs::path& job_file) {
    Console_Events events;
    std::atomic<bool> cancel{false};
    try {
        Run_Job(Read_Job(job_file), events, cancel);
    } catch (const std::exception& e) {
        return Report_Failure(job_file, e.what());
    }
    std::printf("%s\n", Done_Text);
    std::fflush(stdout);
    Leave_Result(job_file, Done_Text);
    return 0;
}

int Report_Failure(const fs::path& job_file, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", reason.c_str());
    Leave_Result(job_file, reason);
    return 1;
}

} // namespace lumarsel::updater
