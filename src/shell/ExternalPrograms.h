#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace lumarsel {

namespace fs = std::filesystem;

// How long the configurator waits for a program it started; after that the
// program goes on running on its own.
inline constexpr std::chrono::milliseconds Program_Wait_Limit{150000};

// Starts external programs. The program's own one uses the platform's
// process API, tests record or script the launches.
class Program_Launcher {
public:
    virtual ~Program_Launcher() = default;
    // Runs `program` with `parameter` as its command line, its window shown
    // normally or, when `hidden`, not shown, and returns when the program has
    // ended or the wait limit has passed. Throws lumarsel::Error naming the
    // program and the system's reason when it cannot be started.
    virtual void Start_Program(const fs::path& program, const std::string& parameter,
                               bool hidden) = 0;
};

// The updater that takes over the transfer to the device: beside the
// executable, with the platform's executable suffix.
fs::path Updater_Path(const fs::path& exe_dir);

} // namespace lumarsel
