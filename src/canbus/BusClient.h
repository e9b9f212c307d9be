#pragma once

#include "CanFrame.h"
#include "Transport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumarsel::canbus {

// A connection to a CAN bus through the socketcand protocol in raw mode:
// the virtual bus lumarsel-canbus, or a socketcand daemon that bridges to a
// real interface. Blocking calls, meant for one thread; sockets of the
// platform (POSIX or Winsock). Every call ends at its time limit whatever
// the server sends, and within some milliseconds once `stop` says so.
class Bus_Client {
public:
    // Asked every few milliseconds while a call waits.
    using Stop_Check = std::function<bool()>;

    // Connects to host:port and opens `bus` in raw mode, all within
    // `timeout`. Throws lumarsel::Error saying why (no answer, refused, not
    // socketcand, stopped).
    Bus_Client(const std::string& host, uint16_t port, const std::string& bus,
               std::chrono::milliseconds timeout = std::chrono::seconds(5), Stop_Check stop = {});
    ~Bus_Client();
    Bus_Client(const Bus_Client&) = delete;
    Bus_Client& operator=(const Bus_Client&) = delete;

    // Waits at most the connection's timeout for the server to take the
    // frame, reading what arrives meanwhile, so that a server that waits
    // for this end to read before it reads on never holds both. Throws
    // lumarsel::Error when the connection is lost, the time runs out or it
    // is stopped.
    void Send(const Can_Frame& frame);
    // The frames that arrive within `timeout` (at once, without waiting,
    // when some are already there); empty when none came or it is stopped.
    // Throws lumarsel::Error when the connection is lost.
    std::vector<Can_Frame> Receive(std::chrono::milliseconds timeout);
    // The same, each frame with the server's time stamp (since 1970 on its
    // clock).
    std::vector<Timed_Frame> Receive_Stamped(std::chrono::milliseconds timeout);
    // The socket, for a caller that waits on several at once (poll/select).
    intptr_t Socket() const;
    // True when frames that a Send read wait for Receive, which the socket
    // no longer shows.
    bool Frames_Waiting() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lumarsel::canbus
