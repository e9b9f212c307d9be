#pragma once

#include "common/Sockets.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace lumarsel::canbus {

// At most this many connections at once; one more is told so and closed.
// Room for a bus of 64 converters (the most a plant puts on one bus here)
// with their masters and monitors.
constexpr size_t Max_Clients = 128;
// The bytes that may wait for one client (some 5000 frames). While a client
// of a bus has this many waiting, the bus takes no frame from the others:
// they wait, as a busy CAN bus delays its senders, and no reader is
// overrun.
constexpr size_t Max_Queue = 256 * 1024;
// A client that leaves a byte unread this long is dropped.
constexpr std::chrono::milliseconds Stall_Limit{2000};
// A connection that has not joined a bus (open and raw mode) this long
// after it came is dropped.
constexpr std::chrono::milliseconds Join_Limit{3000};
// A dropped client is written to this long at most, for it to read why.
constexpr std::chrono::milliseconds Linger_Limit{5000};

// The virtual bus on one listening TCP socket: greets each connection as
// socketcand does, lets it open a bus of any name and switch to raw mode,
// and hands every frame a client sends to every other client of that bus,
// in the order they came, stamped with the time; the clients take turns,
// one element each. A client that breaks the protocol, does not read or
// does not join is dropped, told why, with a line on stderr, and the bus
// goes on. One thread, one wait over every socket.
class Server {
public:
    explicit Server(tcp::Listener& listener) : listener_(listener) {}
    // Serves until `stop` says so, or, with `idle_exit` above zero, until no
    // client has been connected for that many seconds.
    void Run(const tcp::Stop_Check& stop, double idle_exit);

private:
    tcp::Listener& listener_;
};

} // namespace lumarsel::canbus
