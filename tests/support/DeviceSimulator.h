#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace lumarsel::test {

#ifdef _WIN32
// lumarsel-devsim is a Linux program: a test built for Windows runs under
// wine, which starts Linux programs too, beside itself on a loopback
// address (127.0.0.1 unless `address` names another of 127/8). Its
// ports and process come from the file --ready-file names, and it is stopped
// with the Linux kill, so that it writes its memory out as it ends.
class DeviceSimulator {
public:
    DeviceSimulator(const std::string& program, std::vector<std::string> options, uint16_t port = 0,
                    uint16_t port_sec = 0, int idle_exit = 60,
                    const std::string& address = "127.0.0.1") {
        std::string command = Quoted(Unix_Path(program)) + " --listen " + address + " --port " +
                              std::to_string(port) + " --port-sec " + std::to_string(port_sec) +
                              " --idle-exit " + std::to_string(idle_exit) + " --ready-file " +
                              Quoted(Unix_Path(ready_.string()));
        // Folders the test names are Windows paths; the device needs Linux ones.
        for (const std::string& option : options)
            command += " " + Quoted(std::filesystem::exists(option) ? Unix_Path(option) : option);
        Run_Linux(command);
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
        Run_Linux("/bin/kill -TERM " + std::to_string(pid_));
        for (int n = 0; n < 500 && std::filesystem::exists(ready_); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (std::filesystem::exists(ready_)) Run_Linux("/bin/kill -KILL " + std::to_string(pid_));
        pid_ = 0;
    }

private:
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
    TempDir folder_;
    std::filesystem::path ready_ = folder_.path() / "ready";
    unsigned long pid_ = 0;
    uint16_t port_ = 0, port_sec_ = 0;
};
#else

// lumarsel-devsim running on a loopback address (127.0.0.1 unless `address`
// names another of 127/8, and nowhere else) for the length of a test. Port 0 lets the system
// choose; the ports it got are read from its first line. It ends by itself after `idle_exit`
// seconds without requests, and is stopped (writing its memory out) when this object goes.
class DeviceSimulator {
public:
    DeviceSimulator(const std::string& program, std::vector<std::string> options, uint16_t port = 0,
                    uint16_t port_sec = 0, int idle_exit = 60,
                    const std::string& address = "127.0.0.1") {
        std::vector<std::string> args = {program,
                                         "--listen",
                                         address,
                                         "--port",
                                         std::to_string(port),
                                         "--port-sec",
                                         std::to_string(port_sec),
                                         "--idle-exit",
                                         std::to_string(idle_exit)};
        args.insert(args.end(), options.begin(), options.end());
        int out = -1;
        pid_ = Start_Child(args, out);
        FILE* from = fdopen(out, "r");
        char line[256] = {};
        const bool got = std::fgets(line, sizeof line, from) != nullptr;
        std::fclose(from);
        unsigned command = 0, data = 0;
        const std::string expected =
            "lumarsel-devsim listening on " + address + ", command port %u, data port %u";
        if (!got || std::sscanf(line, expected.c_str(), &command, &data) != 2) {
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
    void Stop() { Stop_Child(pid_); }

private:
    pid_t pid_ = 0;
    uint16_t port_ = 0, port_sec_ = 0;
};

#endif

} // namespace lumarsel::test
