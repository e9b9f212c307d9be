#pragma once

#include "common/Errors.h"
#include "common/ExternalPrograms.h"
#include "update/EchoClient.h"
#include "update/Ping.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace lumarsel::test {

// A clock that lets time pass only when told: pauses and echo requests move
// it on.
class Fake_Clock : public Ping_Clock {
public:
    Milliseconds Now() override { return now; }
    void Pause(Milliseconds length) override {
        now += length;
        ++pauses;
    }
    Milliseconds now{100000};
    int pauses = 0;
};

// An echo client that answers from a script: the data bytes of each reply
// (0: no reply), or a socket error. When the script runs out, the last entry
// repeats. A silent request takes the whole time-out, an answered one 1 ms.
class Fake_Echo_Client : public EchoClient {
public:
    static constexpr long Socket_Error = -1;

    Fake_Echo_Client(Fake_Clock& clock, std::deque<long> script)
        : clock_(clock), script_(std::move(script)) {}

    size_t Echo(const IPv4_Address& host, std::string_view data, Milliseconds timeout) override {
        hosts.push_back(host);
        last_data = std::string(data);
        if (on_echo) on_echo();
        const long reply = script_.size() > 1 ? Pop() : script_.front();
        if (reply == Socket_Error) throw Error("socket error");
        clock_.now += reply > 0 ? Milliseconds(1) : timeout;
        return static_cast<size_t>(reply);
    }

    std::vector<IPv4_Address> hosts;
    std::string last_data;
    // Runs during every request, while the check is under way.
    std::function<void()> on_echo;

private:
    long Pop() {
        const long reply = script_.front();
        script_.pop_front();
        return reply;
    }
    Fake_Clock& clock_;
    std::deque<long> script_;
};

// Records the programs it is asked to start and says they ended as `end`
// says, or fails like a missing one.
class Recording_Launcher : public Program_Launcher {
public:
    struct Launch {
        fs::path program;
        std::vector<std::string> arguments;
        bool hidden;
    };
    Program_End Start_Program(const fs::path& program, const std::vector<std::string>& arguments,
                              bool hidden) override {
        if (!failure.empty()) throw Error(failure);
        launches.push_back({program, arguments, hidden});
        if (running) running();
        return end;
    }
    std::vector<Launch> launches;
    std::string failure;
    Program_End end;
    std::function<void()> running; // what the program does before it ends
};

} // namespace lumarsel::test
