#pragma once

// Starting the project's Linux programs (the simulated device, the virtual
// bus) from a test, and ending them.

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Before windows.h, which would bring the old winsock.h that clashes with it;
// the blank line keeps clang-format from sorting them.
#include <winsock2.h>

#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumarsel::test {

#ifdef _WIN32
// Where a Windows path is on Linux, as wine's own kernel32 says; a Linux path
// stays as it is.
inline std::string Unix_Path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    using Unix_File_Name = char* (*)(const wchar_t*);
    const auto convert = reinterpret_cast<Unix_File_Name>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (convert == nullptr) return path;
    char* unix_name = convert(std::filesystem::path(path).wstring().c_str());
    if (unix_name == nullptr) return path;
    const std::string text = unix_name;
    HeapFree(GetProcessHeap(), 0, unix_name);
    return text;
}

// Starts a Linux program from a test that runs under wine, which hands it
// over to Linux. It gives no process then, and leaves the thread handle
// unset: closing that value would close a handle of this process, a socket
// say.
inline void Run_Linux(std::string command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        throw std::runtime_error("cannot start " + command);
    if (process.hProcess) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}
#else
// A program started with `args` (the program first), its standard output
// going to a pipe whose reading end is `out`, its standard error to
// `error_file` when one is named.
inline pid_t Start_Child(std::vector<std::string> args, int& out,
                         const std::string& error_file = {}) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        if (!error_file.empty()) {
            const int error = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(error, STDERR_FILENO);
        }
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    out = pipe_ends[0];
    return pid;
}

// True once the program has ended, waiting at most `limit`.
inline bool Child_Ended_Within(pid_t& pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Ends the program with SIGTERM, so that it saves what it holds, and kills
// it after five seconds.
inline void Stop_Child(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!Child_Ended_Within(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = 0;
}
#endif

} // namespace lumarsel::test
