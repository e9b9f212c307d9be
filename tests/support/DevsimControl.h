#pragma once

// A client of the simulated converter's control port (docs/simulated-node.md):
// one command a line, one answer a line, on 127.0.0.1.

#include "common/Sockets.h"
#include "common/TcpConnection.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace lumarsel::test {

class Devsim_Control {
public:
    explicit Devsim_Control(uint16_t port) {
        std::string reason;
        link_ = tcp::Connection::Open({*tcp::Numeric_Address("127.0.0.1", port)},
                                      std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                      reason);
        if (!link_)
            throw std::runtime_error("no control port " + std::to_string(port) + ": " + reason);
    }

    // "set 10 34 12" -> "ok".
    std::string Ask(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        link_.Send_All(line + "\n", end);
        while (pending_.find('\n') == std::string::npos && pending_.size() < 20000) {
            if (!link_.Wait(false, end)) return "(no answer)";
            char buffer[4096];
            const auto got = link_.Receive(buffer, sizeof buffer);
            if (got.What == tcp::Connection::Received::Kind::Data)
                pending_.append(buffer, got.Size);
            else if (got.What != tcp::Connection::Received::Kind::Nothing_Yet)
                return "(no answer)";
        }
        const size_t at = std::min(pending_.find('\n'), pending_.size());
        std::string answer = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        return answer;
    }

private:
    tcp::Connection link_;
    std::string pending_;
};

} // namespace lumarsel::test
