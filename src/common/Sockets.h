#pragma once

// The server side of the platform's sockets (POSIX or Winsock), beside the
// TCP client of TcpConnection.h: a listening TCP socket, a UDP socket, and
// one wait over many sockets (poll; WSAPoll on Windows). Every socket is
// non-blocking and not inherited by the programs this one starts.

#include "TcpConnection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::tcp {

// The one owner of a socket of this layer, closed when it goes.
class Socket_Handle {
public:
    Socket_Handle() = default;
    explicit Socket_Handle(intptr_t socket) : socket_(socket) {}
    ~Socket_Handle();
    Socket_Handle(Socket_Handle&& other) noexcept;
    Socket_Handle& operator=(Socket_Handle&& other) noexcept;
    Socket_Handle(const Socket_Handle&) = delete;
    Socket_Handle& operator=(const Socket_Handle&) = delete;
    intptr_t Native() const { return socket_; }
    // The port the socket is bound to (the system's choice when it was 0).
    uint16_t Local_Port() const;

private:
    intptr_t socket_ = -1;
};

class Listener {
public:
    // Listening on `where` with a queue of `backlog` connections. A listener
    // started again on the port of one that just ended takes it at once,
    // whatever connections of the old one the system still keeps, and no
    // other socket may share the port (Windows would let one take it over).
    // Throws lumarsel::Error "cannot listen on HOST port N: <the system's
    // reason>".
    static Listener Open(const Address& where, int backlog);

    uint16_t Port() const { return socket_.Local_Port(); }
    intptr_t Native() const { return socket_.Native(); }
    // The next connection that waits, or an empty one when none does.
    Connection Accept();

private:
    explicit Listener(Socket_Handle socket) : socket_(std::move(socket)) {}
    Socket_Handle socket_;
};

// What a wait over several sockets asks of one (the Connection::Ready bits)
// and what it found.
struct Poll_Entry {
    intptr_t Socket = -1; // none: passed over
    int Wanted = 0;
    int Found = 0;
};

// Waits at most `ms` until one of the sockets is ready for what it wants, and
// sets each entry's Found; a lost connection or an error counts as ready for
// all it wants, for the next call to tell. A signal ends the wait as if the
// time had run out. 0, or the system's error code (Error_Text) when the wait
// itself failed. A connection still being made is waited for with
// Connection::Wait_For: WSAPoll of older systems never reports a refused one.
int Poll(std::vector<Poll_Entry>& entries, int ms);

} // namespace lumarsel::tcp

namespace lumarsel::udp {

class Socket {
public:
    // Bound to `where`, the port its own as a listener's is. Throws
    // lumarsel::Error "cannot listen on HOST port N: <the system's reason>".
    static Socket Bind(const tcp::Address& where);

    uint16_t Port() const { return socket_.Local_Port(); }
    intptr_t Native() const { return socket_.Native(); }

    struct Datagram {
        std::string Bytes;
        tcp::Address From;
    };
    // One datagram that waits, its first `limit` bytes (the rest is lost, on
    // every platform); nullopt when none waits.
    std::optional<Datagram> Receive(size_t limit);
    // Sends one datagram, as far as the system takes it: a datagram may be
    // lost on the way anyway.
    void Send_To(std::string_view bytes, const tcp::Address& to);

private:
    explicit Socket(tcp::Socket_Handle socket) : socket_(std::move(socket)) {}
    tcp::Socket_Handle socket_;
};

} // namespace lumarsel::udp
