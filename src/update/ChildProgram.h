#pragma once

#include "shell/ExternalPrograms.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumarsel {

// A program to run without a window, waited for, its output read as it comes.
struct Program_Run {
    std::filesystem::path Program;
    std::vector<std::string> Arguments; // passed as they are, no shell
    // Each line the program writes to its standard output or error, without
    // its line end, called on the thread that runs it.
    std::function<void(const std::string& line)> On_Line;
    std::chrono::milliseconds Limit = Program_Wait_Limit;
};

// Runs the program and returns how it ended: Still_Running when it outlived
// the limit, and it has then been ended. It runs in a process group of its
// own, so that Ctrl+C in a terminal stops whoever started it but not the
// program, which finishes its work. Safe to call from several threads at
// once: each program gets only its own output's pipe. Throws lumarsel::Error
// naming the program and the system's reason when it cannot be started.
Program_End Run_Program(const Program_Run& run);

} // namespace lumarsel
