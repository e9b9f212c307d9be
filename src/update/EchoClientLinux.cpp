// ICMP echo over IPv4 with Linux sockets.
#if defined(__linux__)

#include "EchoClient.h"

#include "common/Errors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace lumarsel {
namespace {

constexpr size_t Icmp_Header_Size = 8;
// An IPv4 packet has at most 65535 bytes, so a reply fits whole, even with its IP header.
constexpr size_t Receive_Buffer_Size = 65536;

// Reads errno, so it must follow the failed call directly, before another call can overwrite it.
[[noreturn]] void Fail(const char* what) {
    throw Error(std::string("Echo request: ") + what + ": " +
                std::generic_category().message(errno));
}

// Owns the descriptor and closes it once; copying is ruled out because a second owner would close
// it again. Open can still return one by value, as the object is built in the caller's place.
class Socket {
public:
    Socket(int fd, bool raw) : fd_(fd), raw_(raw) {}
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    // Raw sockets hand over the IP header and every ICMP message of the
    // host; datagram sockets only the replies to this socket, without the IP
    // header, and the system sets the identifier.
    bool raw() const { return raw_; }

private:
    int fd_;
    bool raw_;
};

int Open_Socket(int type) {
    return ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// Automatic goes on from a refused datagram socket to a raw one, and then only the raw failure is
// reported. Datagram and Raw try just their own type.
Socket Open(Platform_Echo_Client::Socket_Kind kind) {
    using Kind = Platform_Echo_Client::Socket_Kind;
    if (kind != Kind::Raw) {
        const int fd = Open_Socket(SOCK_DGRAM);
        if (fd >= 0) return Socket(fd, false);
        if (kind == Kind::Datagram) Fail("cannot open a datagram socket");
    }
    const int fd = Open_Socket(SOCK_RAW);
    if (fd < 0) Fail("cannot open a raw socket");
    return Socket(fd, true);
}

// The Internet checksum: the inverted ones' complement sum of the big-endian 16-bit words. A
// request with id 0x1234, sequence 1 and no data adds 0x0800, 0, 0x1234 and 0x0001 to 0x1A35,
// which gives 0xE5CA.
uint16_t Checksum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (bytes.size() % 2 != 0) sum += static_cast<uint32_t>(bytes.back() << 8);
    // Carries above 16 bits are added back in until none is left: 0x1FFFE becomes 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> Echo_Request(uint16_t id, uint16_t sequence, std::string_view data) {
    std::vector<uint8_t> packet(Icmp_Header_Size);
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    packet.insert(packet.end(), data.begin(), data.end());
    // The checksum bytes must still be zero here, as the sum covers the whole packet including its
    // own field.
    const uint16_t sum = Checksum(packet);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
    return packet;
}

uint16_t Word_At(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The data bytes of `message` when it is the reply to our request, else -1.
long Reply_Data(const Socket& socket, const uint8_t* message, size_t size, uint16_t id,
                uint16_t sequence) {
    if (socket.raw()) {
        if (size < sizeof(iphdr)) return -1;
        // The low half of the first byte counts the header in 32-bit words: 0x45 gives 5 * 4 = 20
        // bytes, after which the ICMP message starts.
        const size_t ip_header = static_cast<size_t>(message[0] & 0x0F) * 4;
        if (ip_header > size) return -1;
        message += ip_header;
        size -= ip_header;
    }
    if (size < Icmp_Header_Size || message[0] != ICMP_ECHOREPLY) return -1;
    if (Word_At(message + 6) != sequence) return -1;
    // A datagram socket's request leaves with an identifier the system chose, so comparing it with
    // ours would reject the right reply.
    if (socket.raw() && Word_At(message + 4) != id) return -1;
    return static_cast<long>(size - Icmp_Header_Size);
}

} // namespace

size_t Platform_Echo_Client::Echo(const IPv4_Address& host, std::string_view data,
                                  std::chrono::milliseconds timeout) {
    const Socket socket = Open(kind_);
    const auto id = static_cast<uint16_t>(::getpid());
    // A new number for each call lets a late reply to an earlier request be told apart and
    // skipped. It wraps from 65535 to 0.
    const uint16_t sequence = ++sequence_;
    const std::vector<uint8_t> request = Echo_Request(id, sequence, data);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr, host.data(), host.size());
    if (::sendto(socket.fd(), request.data(), request.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof(to)) < 0)
        Fail("cannot send");

    // The deadline is fixed once, so unrelated packets and interrupted waits do not restart the
    // time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<uint8_t> buffer(Receive_Buffer_Size);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd ready{socket.fd(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR) Fail("cannot wait for the reply");
        if (polled <= 0) continue;
        sockaddr_in from{};
        socklen_t from_size = sizeof(from);
        const ssize_t got = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            Fail("cannot receive");
        }
        if (std::memcmp(&from.sin_addr, host.data(), host.size()) != 0) continue;
        const long bytes =
            Reply_Data(socket, buffer.data(), static_cast<size_t>(got), id, sequence);
        // A reply without data also returns 0, which the caller cannot tell from a time-out.
        if (bytes >= 0) return static_cast<size_t>(bytes);
    }
}

} // namespace lumarsel

#endif
