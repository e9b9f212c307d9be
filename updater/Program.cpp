#include "Program.h"

#include "Job.h"
#include "Transfer.h"
#include "common/FileIo.h"

#include <atomic>
#include <cstdio>
#include <fstream>

namespace lumarsel::updater {
namespace {

// Each line flushed as it is written: whoever started the updater reads its
// progress as it goes.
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

} // namespace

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

int Run_Quiet(const Options& options, const fs::path& job_file) {
    std::atomic<bool> cancel{false};
    try {
        const Job job = Read_Job(job_file);
        Console_Events events(options.Progress, job.Operations.size());
        if (options.Read)
            Run_Read_Job(job, events, cancel);
        else
            Run_Job(job, events, cancel);
    } catch (const std::exception& e) {
        return Report_Failure(job_file, e.what());
    }
    const char* done = options.Read ? Read_Done_Text : Done_Text;
    std::printf("%s\n", done);
    std::fflush(stdout);
    Leave_Result(job_file, done);
    return 0;
}

int Report_Failure(const fs::path& job_file, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", reason.c_str());
    Leave_Result(job_file, reason);
    return 1;
}

} // namespace lumarsel::updater
