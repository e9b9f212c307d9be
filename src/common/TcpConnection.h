#pragma once

// The TCP client side of the platform's sockets (POSIX or Winsock), for the
// version check's GET and the CAN bus client, and the connections a listener
// (Sockets.h) accepts: non-blocking sockets that the programs this one starts
// do not inherit, and every wait bounded by a deadline, the name lookup's
// too. A wait ends at its deadline however much the other end sends, and
// sooner when the caller's stop check says so.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::tcp {

using Clock = std::chrono::steady_clock;

// False where the platform's sockets cannot be started (Winsock); the rest
// then fails too.
bool Sockets_Ready();

// The system's text for a socket error code.
std::string Error_Text(int error);

// Asked every few milliseconds while a call waits; true ends the wait at
// once, as if the time had run out (a thread asked to finish, a signal).
using Stop_Check = std::function<bool()>;

struct Address {
    std::vector<uint8_t> Storage; // a sockaddr of the family
    int Family = 0;
    bool IPv4() const;
};

// `host` written as digits (an IPv4 or IPv6 address) with `port`; nullopt
// for a name or anything else, which is never looked up.
std::optional<Address> Numeric_Address(const std::string& host, uint16_t port);
// The address's host as digits, and its port.
std::string Host_Of(const Address& address);
uint16_t Port_Of(const Address& address);

// The addresses of `host` (a name, or an IPv4 or IPv6 address as digits)
// with `port`; empty when it has none or the lookup outlasts the deadline.
// An address in the text is taken at once; a name is looked up on a thread
// of its own, because getaddrinfo has no time limit, and one that outlasts
// the deadline is left to finish into state it shares with nobody.
std::vector<Address> Resolve(const std::string& host, uint16_t port, Clock::time_point deadline,
                             const Stop_Check& stop = {});

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connected to the first of the addresses that answers before the
    // deadline; an empty connection otherwise, with `reason` saying why
    // ("no address", "no answer" or the system's text).
    static Connection Open(const std::vector<Address>& addresses, Clock::time_point deadline,
                           std::string& reason, const Stop_Check& stop = {});

    explicit operator bool() const;
    // The socket, for a caller that waits on several at once (poll/select).
    intptr_t Native() const { return socket_; }
    // Small writes go out at once rather than waiting to be gathered.
    void No_Delay();
    // The system holds at most `bytes` of what was sent and not yet taken,
    // rather than growing its buffer, so a peer that reads nothing is seen
    // soon by what waits for it.
    void Send_Buffer(int bytes);
    // Sends nothing more: the peer reads the end after what was sent.
    void Shut_Writing();
    // The other end's address; empty when the system cannot say.
    Address Peer() const;

    // What a wait asks for and what it found, as bits.
    enum Ready : int { Nothing = 0, Readable = 1, Writable = 2 };
    // Which of `wanted` the socket is ready for (a lost connection counts as
    // ready, for the next call to tell), waiting for one until the deadline
    // or the stop check; Nothing when the time ran out first. A deadline
    // already passed does not look at all.
    int Wait_For(int wanted, Clock::time_point deadline, const Stop_Check& stop = {}) const;
    // Ready for writing (or reading) before the deadline.
    bool Wait(bool writing, Clock::time_point deadline) const;

    enum class Sent { All, Lost, Timed_Out };
    Sent Send_All(std::string_view data, Clock::time_point deadline);
    // As much of `data` as the socket takes now, without waiting: how many
    // bytes (0 when none fit), or -1 when the connection is lost.
    long Send_Now(std::string_view data);

    struct Received {
        enum class Kind { Data, Closed, Nothing_Yet, Failed } What = Kind::Nothing_Yet;
        size_t Size = 0; // with Data
        int Error = 0;   // with Failed
    };
    // What has arrived, without waiting.
    Received Receive(char* buffer, size_t size);

private:
    friend class Listener;
    explicit Connection(intptr_t socket) : socket_(socket) {}
    intptr_t socket_ = -1;
};

} // namespace lumarsel::tcp
