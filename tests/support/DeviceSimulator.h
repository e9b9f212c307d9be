#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumarsel::test {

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

} // namespace lumarsel::test
