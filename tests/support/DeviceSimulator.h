#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

namespace lumarsel::test {

// lumarsel-devsim running on a loopback address (127.0.0.1 unless `address`
// names another of 127/8, and nowhere else) for the length of a test. Port 0 lets the system
// choose; the ports it got are read from its ready file. It ends by itself after `idle_exit`
// seconds without requests, and is stopped (writing its memory out) when this object goes.
class DeviceSimulator {
public:
    DeviceSimulator(const std::string& program, std::vector<std::string> options, uint16_t port = 0,
                    uint16_t port_sec = 0, int idle_exit = 60,
                    const std::string& address = "127.0.0.1")
        : program_(program, Arguments(options, port, port_sec, idle_exit, address)) {
        const std::vector<unsigned long> ready = Ready_Numbers(program_, ready_, 3);
        port_ = uint16_t(ready[1]);
        port_sec_ = uint16_t(ready[2]);
    }

    uint16_t Port() const { return port_; }
    uint16_t Port_Sec() const { return port_sec_; }

    // Ends the simulator (it writes its memory out) and waits, at most five
    // seconds, before killing it.
    void Stop() { program_.Stop(); }

private:
    std::vector<std::string> Arguments(const std::vector<std::string>& options, uint16_t port,
                                       uint16_t port_sec, int idle_exit,
                                       const std::string& address) const {
        std::vector<std::string> arguments = {"--listen",     address,
                                              "--port",       std::to_string(port),
                                              "--port-sec",   std::to_string(port_sec),
                                              "--idle-exit",  std::to_string(idle_exit),
                                              "--ready-file", Path_Text(ready_)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    TempDir folder_;
    std::filesystem::path ready_ = folder_.path() / "ready";
    Test_Program program_;
    uint16_t port_ = 0, port_sec_ = 0;
};

} // namespace lumarsel::test
