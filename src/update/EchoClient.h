#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumarsel {

using IPv4_Address = std::array<uint8_t, 4>;

// An ICMP echo client over IPv4. One implementation per platform sits behind
// this interface; tests use a scripted one.
class EchoClient {
public:
    virtual ~EchoClient() = default;
    // Sends one echo request to `host` carrying `data` and waits up to
    // `timeout` for its reply. Returns the number of data bytes the reply
    // carried, 0 when none came in time. Throws lumarsel::Error on a socket
    // error.
    virtual size_t Echo(const IPv4_Address& host, std::string_view data,
                        std::chrono::milliseconds timeout) = 0;
};

// The echo client of this platform.
class Platform_Echo_Client : public EchoClient {
public:
    // How the requests go out. Datagram sockets need no privilege where the
    // system allows them to the user's group; raw sockets need the
    // capability to open them.
    enum class Socket_Kind { Automatic, Datagram, Raw };
    explicit Platform_Echo_Client(Socket_Kind kind = Socket_Kind::Automatic) : kind_(kind) {}
    size_t Echo(const IPv4_Address& host, std::string_view data,
                std::chrono::milliseconds timeout) override;

private:
    Socket_Kind kind_;
    uint16_t sequence_ = 0;
};

} // namespace lumarsel
