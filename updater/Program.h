#pragma once

// What the updater's two programs share: Ethernet_Update, free of any window
// library, which runs a job without a window (--quiet) and otherwise hands
// its command line to Ethernet_Update_Window beside it, which shows the
// window. Both take the job file beside them, or the one --job names; both
// leave the last line they show in the result file beside the job file, and
// end with 0 only when every operation succeeded.

#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel::updater {

namespace fs = std::filesystem;

struct Options {
    bool Valid = true;
    bool Quiet = false;
    bool Progress = false; // a line for each step of an operation's bytes
    bool Read = false;     // read the device into the job's files
    fs::path Job_File;     // empty: the one beside the program
};

// [--quiet [--progress] [--read]] [--job FILE], each once, FILE not empty.
Options Parse_Options(const std::vector<std::string>& arguments);
inline constexpr const char* Usage =
    "usage: Ethernet_Update [--quiet [--progress] [--read]] [--job FILE]";

// The program that shows the window, beside Ethernet_Update.
inline constexpr const char* Window_Program = "Ethernet_Update_Window";

// What the updater says of a job that succeeded: an update, a read job.
inline constexpr const char* Done_Text = "Update done: every operation succeeded.";
inline constexpr const char* Read_Done_Text = "Read done: every operation succeeded.";

// The job file `options` name, or the one in `program_dir`.
fs::path Job_File(const Options& options, const fs::path& program_dir);

// Leaves how the job ended beside it; a result that cannot be written is
// said on stderr, and the exit status still tells success from failure.
void Leave_Result(const fs::path& job_file, const std::string& line);

// Runs the job (or reads, with Read) without a window, its log on stdout,
// each line as it comes, and a failure's reason on stderr; the exit status.
int Run_Quiet(const Options& options, const fs::path& job_file);

// A failure (of the job, or of starting the window program): said on
// stderr and left as the result; the exit status.
int Report_Failure(const fs::path& job_file, const std::string& reason);

} // namespace lumarsel::updater
