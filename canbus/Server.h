#pragma once

#include <csignal>
#include <cstddef>
#include <string>

namespace lumarsel::canbus {

// At most this many connections at once; one more is told so and closed.
constexpr size_t Max_Clients = 64;
// The bytes that may wait for a client that reads slower than the bus goes
// (some 5000 frames); a client that lets more pile up is dropped.
constexpr size_t Max_Queue = 256 * 1024;

// The virtual bus on one listening TCP socket: greets each connection as
// socketcand does, lets it open a bus of any name and switch to raw mode,
// and hands every frame a client sends to every other client of that bus,
// in the order they came, stamped with the time. A client that breaks the
// protocol or does not read is dropped, with a line on stderr, and the bus
// goes on. One thread, poll().
class Server {
public:
    explicit Server(int listen_socket) : listen_(listen_socket) {}
    // Serves until `stop` is set, or, with `idle_exit` above zero, until no
    // client has been connected for that many seconds.
    void Run(const volatile std::sig_atomic_t& stop, double idle_exit);

private:
    int listen_;
};

} // namespace lumarsel::canbus
