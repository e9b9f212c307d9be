#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "support/Files.h"
#include "support/TempDir.h"
// Before windows.h, which would bring the old winsock.h that clashes with it;
// the blank line keeps clang-format from sorting them.
#include <winsock2.h>

#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumarsel::test {

#ifdef _WIN32
// lumarsel-devsim is a Linux program: a test built for Windows runs under
// wine, which starts Linux programs too, beside itself on 127.0.0.1. Its
// ports and process come from the file --ready-file names, and it is stopped
// with the Linux kill, so that it writes its memory out as it ends.
class DeviceSimulator {
public:
    DeviceSimulator(const std::string& program, std::vector<std::string> options, uint16_t port = 0,
                    uint16_t port_sec = 0, int idle_exit = 60) {
        std::string command = Quoted(Unix_Path(program)) + " --listen 127.0.0.1 --port " +
                              std::to_string(port) + " --port-sec " + std::to_string(port_sec) +
                              " --idle-exit " + std::to_string(idle_exit) + " --ready-file " +
                              Quoted(Unix_Path(ready_.string()));
        // Folders the test names are Windows paths; the device needs Linux ones.
        for (const std::string& option : options)
            command += " " + Quoted(std::filesystem::exists(option) ? Unix_Path(option) : option);
        Run(command);
        for (int n = 0; n < 1000 && !std::filesystem::exists(ready_); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        unsigned long pid = 0;
        unsigned command_port = 0, data_port = 0;
        if (std::sscanf(Read_Text(ready_).c_str(), "%lu %u %u", &pid, &command_port, &data_port) !=
            3)
            throw std::runtime_error("lumarsel-devsim did not start: " + command);
        pid_ = pid;
        port_ = uint16_t(command_port);
        port_sec_ = uint16_t(data_port);
    }
    ~DeviceSimulator() { Stop(); }
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    uint16_t Port() const { return port_; }
    uint16_t Port_Sec() const { return port_sec_; }

    // Ends the simulator (it writes its memory out and removes its ready
    // file) and waits, at most five seconds, before killing it.
    void Stop() {
        if (pid_ == 0) return;
        Run("/bin/kill -TERM " + std::to_string(pid_));
        for (int n = 0; n < 500 && std::filesystem::exists(ready_); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (std::filesystem::exists(ready_)) Run("/bin/kill -KILL " + std::to_string(pid_));
        pid_ = 0;
    }

private:
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
    // Where a Windows path is on Linux, as wine's own kernel32 says; a Linux
    // path stays as it is.
    static std::string Unix_Path(const std::string& path) {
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
    // Starts a Linux program; wine hands it over to Linux.
    static void Run(std::string command) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            throw std::runtime_error("cannot start " + command);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    TempDir folder_;
    std::filesystem::path ready_ = folder_.path() / "ready";
    unsigned long pid_ = 0;
    uint16_t port_ = 0, port_sec_ = 0;
};
#else

// lumarsel-devsim running on 127.0.0.1 (and nowhere else) for the length of a
// test. Port 0 lets the system choose; the ports it got are read from its
// first line. It ends by itself after `idle_exit` seconds without requests,
// and is stopped (writing its memory out) when this object goes.
class DeviceSimulator {
public:
    DeviceSimulator(const std::string& program, std::vector<std::string> options, uint16_t port = 0,
                    uint16_t port_sec = 0, int idle_exit = 60) {
        std::vector<std::string> args = {program,
                                         "--listen",
                                         "127.0.0.1",
                                         "--port",
                                         std::to_string(port),
                                         "--port-sec",
                                         std::to_string(port_sec),
                                         "--idle-exit",
                                         std::to_string(idle_exit)};
        args.insert(args.end(), options.begin(), options.end());
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* from = fdopen(out[0], "r");
        char line[256] = {};
        const bool got = std::fgets(line, sizeof line, from) != nullptr;
        std::fclose(from);
        unsigned command = 0, data = 0;
        if (!got || std::sscanf(line,
                                "lumarsel-devsim listening on 127.0.0.1, command port %u, "
                                "data port %u",
                                &command, &data) != 2) {
            Stop();
            throw std::runtime_error("lumarsel-devsim did not start: " + std::string(line));
        }
        port_ = uint16_t(command);
        port_sec_ = uint16_t(data);
    }
    ~DeviceSimulator() { Stop(); }
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    uint16_t Port() const { return port_; }
    uint16_t Port_Sec() const { return port_sec_; }

    // Ends the simulator (it writes its memory out) and waits, at most five
    // seconds, before killing it.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int n = 0; n < 500; ++n) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    uint16_t port_ = 0, port_sec_ = 0;
};

#endif

} // namespace lumarsel::test
