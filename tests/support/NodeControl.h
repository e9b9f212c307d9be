#pragma once

// A client of the simulated converter's control port (docs/simulated-node.md):
// one command a line, one answer a line, on 127.0.0.1.

#include "common/Sockets.h"
#include "common/TcpConnection.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace lumarsel::test {

// A connection to 127.0.0.1 through the project's sockets.
inline tcp::Connection Connect_Loopback(uint16_t port) {
    std::string reason;
    tcp::Connection link =
        tcp::Connection::Open({*tcp::Numeric_Address("127.0.0.1", port)},
                              std::chrono::steady_clock::now() + std::chrono::seconds(5), reason);
    if (!link)
        throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " + reason);
    return link;
}

class Node_Control {
public:
    explicit Node_Control(uint16_t port) : link_(Connect_Loopback(port)) {}

    // The answer to `line` ("set 10 34 12" -> "ok"), or "(no answer)" within 5 s.
    std::string Ask(const std::string& line) {
        link_.Send_All(line + "\n", std::chrono::steady_clock::now() + std::chrono::seconds(5));
        return Line();
    }

    // The next line it is sent, without its line end; "(no answer)" within 5 s.
    std::string Line() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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
    std::string pending_; // read, not yet handed over
};

} // namespace lumarsel::test
