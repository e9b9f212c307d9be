#pragma once

#include "support/Files.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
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
// lumarsel-canbus is a Linux program: a test built for Windows runs under
// wine, which starts Linux programs too, beside itself on 127.0.0.1, here
// through the shell so that what it logs goes to a file. Its process and port
// come from the file --ready-file names, which it removes as it ends; it is
// stopped with the Linux kill.
class CanBusServer {
public:
    explicit CanBusServer(const std::string& program, double idle_exit = 60,
                          std::vector<std::string> options = {}) {
        std::string command = Unix_Path(program) + " --listen 127.0.0.1 --port 0 --idle-exit " +
                              std::to_string(idle_exit) + " --ready-file " +
                              Unix_Path(ready_.string()) + " 2>" + Unix_Path(log_.string());
        for (const std::string& option : options)
            command += " " + option;
        Run("/bin/sh -c \"exec " + command + "\"");
        for (int n = 0; n < 1000 && !std::filesystem::exists(ready_); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        unsigned long pid = 0;
        unsigned port = 0;
        if (!std::filesystem::exists(ready_) ||
            std::sscanf(Read_Text(ready_).c_str(), "%lu %u", &pid, &port) != 2)
            throw std::runtime_error("lumarsel-canbus did not start: " + command);
        pid_ = pid;
        port_ = uint16_t(port);
    }
    ~CanBusServer() { Stop(); }
    CanBusServer(const CanBusServer&) = delete;
    CanBusServer& operator=(const CanBusServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Log() const { return std::filesystem::exists(log_) ? Read_Text(log_) : ""; }

    // True once the program has ended by itself, waiting at most `limit`.
    bool Ended_Within(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (pid_ == 0 || !std::filesystem::exists(ready_)) {
                pid_ = 0;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    void Stop() {
        if (pid_ == 0) return;
        Run("/bin/kill -TERM " + std::to_string(pid_));
        if (!Ended_Within(std::chrono::seconds(5))) Run("/bin/kill -KILL " + std::to_string(pid_));
        pid_ = 0;
    }

private:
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
    // Starts a Linux program; wine hands it over to Linux. It gives no
    // process then, and leaves the thread handle unset: closing that value
    // would close a handle of this process, a socket say.
    static void Run(std::string command) {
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

    TempDir folder_;
    std::filesystem::path ready_ = folder_.path() / "ready";
    std::filesystem::path log_ = folder_.path() / "log";
    unsigned long pid_ = 0;
    uint16_t port_ = 0;
};
#else

// lumarsel-canbus listening on 127.0.0.1 (and nowhere else) for the length of
// a test, on a port of the system's choosing read from its first line; what
// it logs goes to a file. It is stopped when this object goes.
class CanBusServer {
public:
    explicit CanBusServer(const std::string& program, double idle_exit = 60,
                          std::vector<std::string> options = {}) {
        std::vector<std::string> args = {program,
                                         "--listen",
                                         "127.0.0.1",
                                         "--port",
                                         "0",
                                         "--idle-exit",
                                         std::to_string(idle_exit)};
        args.insert(args.end(), options.begin(), options.end());
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        const std::string log = log_.string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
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
        unsigned port = 0;
        if (!got ||
            std::sscanf(line, "lumarsel-canbus listening on 127.0.0.1 port %u", &port) != 1) {
            Stop();
            throw std::runtime_error("lumarsel-canbus did not start: " + std::string(line) + Log());
        }
        port_ = uint16_t(port);
    }
    ~CanBusServer() { Stop(); }
    CanBusServer(const CanBusServer&) = delete;
    CanBusServer& operator=(const CanBusServer&) = delete;

    uint16_t Port() const { return port_; }
    // What the program wrote to stderr so far.
    std::string Log() const { return Read_Text(log_); }

    // True once the program has ended by itself, waiting at most `limit`.
    bool Ended_Within(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!Ended_Within(std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }

private:
    TempDir folder_;
    std::filesystem::path log_ = folder_.path() / "log";
    pid_t pid_ = 0;
    uint16_t port_ = 0;
};

#endif

} // namespace lumarsel::test
