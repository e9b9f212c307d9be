#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <string>
#include <vector>

namespace lumarsel::test {

// lumarsel-canbus listening on 127.0.0.1 (and nowhere else) for the length of
// a test, on a port of the system's choosing read from its ready file; what
// it logs goes to a file. It is stopped when this object goes.
class CanBusServer {
public:
    explicit CanBusServer(const std::string& program, double idle_exit = 60,
                          std::vector<std::string> options = {})
        : program_(program, Arguments(idle_exit, options)),
          port_(uint16_t(Ready_Numbers(program_, ready_, 2)[1])) {}

    uint16_t Port() const { return port_; }
    unsigned long Id() const { return program_.Id(); }
    // What the program wrote to stderr so far.
    std::string Log() const { return program_.Log(); }

    // True once the program has ended by itself, waiting at most `limit`.
    bool Ended_Within(std::chrono::milliseconds limit) { return program_.Ended_Within(limit); }

    void Stop() { program_.Stop(); }

private:
    std::vector<std::string> Arguments(double idle_exit, std::vector<std::string> options) const {
        std::vector<std::string> arguments = {"--listen",     "127.0.0.1",
                                              "--port",       "0",
                                              "--idle-exit",  std::to_string(idle_exit),
                                              "--ready-file", Path_Text(ready_)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    TempDir folder_;
    std::filesystem::path ready_ = folder_.path() / "ready";
    Test_Program program_;
    uint16_t port_ = 0;
};

} // namespace lumarsel::test
