#pragma once

#include "support/Files.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumarsel::test {

#ifndef _WIN32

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
