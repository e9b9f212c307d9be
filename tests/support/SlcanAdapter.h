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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumarsel::test {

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
        std::vector<std::string> args = {program, "--bus", bus, "--link", link};
        args.insert(args.end(), options.begin(), options.end());
        int out = -1;
        pid_ = Start_Child(args, out, log_.string());
        FILE* from = fdopen(out, "r");
        char terminal[256] = {};
        const bool got = std::fscanf(from, "lumarsel-slcan on %255s", terminal) == 1;
        std::fclose(from);
        if (!got) {
            Unplug();
            throw std::runtime_error("lumarsel-slcan did not start: " + Log());
        }
        terminal_ = terminal;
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
        return std::filesystem::exists(log_) ? Read_Text(log_) : "";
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
        Stop_Child(pid_);
#endif
    }

private:
    TempDir folder_;
    std::filesystem::path ready_ = folder_.path() / "ready";
    std::filesystem::path log_ = folder_.path() / "log";
#ifdef _WIN32
    unsigned long pid_ = 0;
#else
    pid_t pid_ = 0;
#endif
    std::string terminal_;
};

} // namespace lumarsel::test
