#pragma once

// lumarsel-slcan for the length of a test: an SLCAN adapter played on a
// pseudo-terminal, joined to a socketcand bus, reached through a link the
// test names (a Windows COM port when the link is one of wine's
// dosdevices). Ending it unplugs the adapter.

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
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
#endif

class Slcan_Adapter {
public:
    Slcan_Adapter(const std::string& program, const std::string& bus, const std::string& link,
                  std::vector<std::string> options = {}) {
#ifdef _WIN32
        // A Linux program, which wine starts beside this one.
        std::string command = Unix_Path(program) + " --bus " + bus + " --link " + link +
                              " --ready-file " + Unix_Path(ready_.string());
        for (const std::string& option : options)
            command += " " + option;
        Run_Linux("/bin/sh -c \"exec " + command + " 2>" + Unix_Path(log_.string()) + "\"");
        for (int n = 0; n < 1000 && !std::filesystem::exists(ready_); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char terminal[256] = {};
        if (!std::filesystem::exists(ready_) ||
            std::sscanf(Read_Text(ready_).c_str(), "%lu %255s", &pid_, terminal) != 2)
            throw std::runtime_error("lumarsel-slcan did not start: " + command + Log());
        terminal_ = terminal;
#else
        std::vector<std::string> args = {"--bus", bus, "--link", link};
        args.insert(args.end(), options.begin(), options.end());
        program_.emplace(program, args);
        const auto line = program_->Line_Starting("lumarsel-slcan on ", std::chrono::seconds(10));
        if (!line) {
            Unplug();
            throw std::runtime_error("lumarsel-slcan did not start: " + Log());
        }
        terminal_ = line->substr(std::string("lumarsel-slcan on ").size());
        terminal_ = terminal_.substr(0, terminal_.find(' '));
#endif
    }
    ~Slcan_Adapter() {
        Unplug();
    }
    Slcan_Adapter(const Slcan_Adapter&) = delete;
    Slcan_Adapter& operator=(const Slcan_Adapter&) = delete;

    // The pseudo-terminal: /dev/pts/N.
    const std::string& Terminal() const {
        return terminal_;
    }
    std::string Log() const {
#ifdef _WIN32
        return std::filesystem::exists(log_) ? Read_Text(log_) : "";
#else
        return program_ ? program_->Log() : "";
#endif
    }

    // Ends the program, which closes the terminal: the adapter is gone.
    void Unplug() {
#ifdef _WIN32
        if (pid_ == 0) return;
        Run_Linux("/bin/kill -TERM " + std::to_string(pid_));
        for (int n = 0; n < 500 && std::filesystem::exists(ready_); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid_ = 0;
#else
        program_.reset();
#endif
    }

private:
    TempDir folder_;
    std::filesystem::path ready_ = folder_.path() / "ready";
    std::filesystem::path log_ = folder_.path() / "log";
#ifdef _WIN32
    unsigned long pid_ = 0;
#else
    std::optional<Test_Program> program_;
#endif
    std::string terminal_;
};

} // namespace lumarsel::test
