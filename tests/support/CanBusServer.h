#pragma once

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
        Run_Linux("/bin/sh -c \"exec " + command + "\"");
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
        Run_Linux("/bin/kill -TERM " + std::to_string(pid_));
        if (!Ended_Within(std::chrono::seconds(5)))
            Run_Linux("/bin/kill -KILL " + std::to_string(pid_));
        pid_ = 0;
    }

private:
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
        int out = -1;
        pid_ = Start_Child(args, out, log_.string());
        FILE* from = fdopen(out, "r");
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
    bool Ended_Within(std::chrono::milliseconds limit) { return Child_Ended_Within(pid_, limit); }

    void Stop() { Stop_Child(pid_); }

private:
    TempDir folder_;
    std::filesystem::path log_ = folder_.path() / "log";
    pid_t pid_ = 0;
    uint16_t port_ = 0;
};

#endif

} // namespace lumarsel::test
