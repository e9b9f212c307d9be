// A stand-in for the programs the configurator starts (the updater), the same
// on every platform: it does what the file beside it, named like it with
// ".script" added, says, one command a line, in its own folder:
//   sleep MS            waits
//   copy FROM TO        copies a file
//   arguments FILE      writes its arguments, each followed by "|"
//   count FILE          writes the number of its arguments and a line end
//   write FILE TEXT     writes the text
//   exit CODE           ends with the code
//   crash               ends as a crashed program does
#include "common/ProgramArguments.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Crash() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 0xC0000005); // an access violation
#else
    std::raise(SIGKILL);
#endif
    std::abort();
}

fs::path Own_Path() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path);
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = lumarsel::Program_Arguments(argc, argv);
    const fs::path self = Own_Path();
    const fs::path folder = self.parent_path();
    std::ifstream script(fs::path(self).replace_extension(".script"));
    for (std::string line; std::getline(script, line);) {
        std::istringstream words(line);
        std::string command, first;
        words >> command >> first;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(first)));
        } else if (command == "copy") {
            fs::remove(folder / rest);
            fs::copy_file(folder / first, folder / rest);
        } else if (command == "arguments") {
            std::ofstream out(folder / first, std::ios::binary);
            for (const std::string& argument : arguments)
                out << argument << '|';
        } else if (command == "count") {
            std::ofstream(folder / first, std::ios::binary) << arguments.size() << '\n';
        } else if (command == "write") {
            std::ofstream(folder / first, std::ios::binary) << rest;
        } else if (command == "exit") {
            return std::stoi(first);
        } else if (command == "crash") {
            Crash();
        }
    }
    return 0;
}
