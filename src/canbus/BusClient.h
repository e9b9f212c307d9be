#pragma once

#include "CanFrame.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumarsel::canbus {

// A connection to a CAN bus through the socketcand protocol in raw mode:
// the virtual bus lumarsel-canbus, or a socketcand daemon that bridges to a
// real interface. Blocking calls, meant for one thread; sockets of the
// platform (POSIX or Winsock).
class Bus_Client {
public:
    // Connects to host:port and opens `bus` in raw mode. Throws
    // lumarsel::Error saying why (no answer, refused, not socketcand).
    Bus_Client(const std::string& host, uint16_t port, const std::string& bus,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~Bus_Client();
    Bus_Client(const Bus_Client&) = delete;
    Bus_Client& operator=(const Bus_Client&) = delete;

    // Throws lumarsel::Error when the connection is lost.
    void Send(const Can_Frame& frame);
    // The frames that arrive within `timeout` (at once, without waiting,
    // when some are already there); empty when none came. Throws
    // lumarsel::Error when the connection is lost.
    std::vector<Can_Frame> Receive(std::chrono::milliseconds timeout);
    // The socket, for a caller that waits on several at once (poll/select).
    intptr_t Socket() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lumarsel::canbus
