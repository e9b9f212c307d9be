#pragma once

// A client of the simulated converter's control port (docs/simulated-node.md):
// one command a line, one answer a line, on 127.0.0.1.

#include "common/Sockets.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace lumarsel::test {

class Node_Control {
public:
    explicit Node_Control(uint16_t port) : link_(Connect(port)) {}

    // The answer to `line`, or "(no answer)" within 5 s.
    std::string Ask(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        link_.Send_All(line + "\n", end);
        while (pending_.find('\n') == std::string::npos) {
            if (!link_.Wait(false, end)) return "(no answer)";
            char buffer[4096];
            const auto got = link_.Receive(buffer, sizeof buffer);
            if (got.What == tcp::Connection::Received::Kind::Data)
                pending_.append(buffer, got.Size);
            else if (got.What != tcp::Connection::Received::Kind::Nothing_Yet)
                return "(no answer)";
        }
        const size_t at = pending_.find('\n');
        const std::string answer = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        return answer;
    }

private:
    static tcp::Connection Connect(uint16_t port) {
        std::string reason;
        tcp::Connection link = tcp::Connection::Open(
            {*tcp::Numeric_Address("127.0.0.1", port)},
            std::chrono::steady_clock::now() + std::chrono::seconds(5), reason);
        if (!link) throw std::runtime_error("cannot connect to port " + std::to_string(port));
        return link;
    }

    tcp::Connection link_;
    std::string pending_; // read, not yet answered
};

} // namespace lumarsel::test
