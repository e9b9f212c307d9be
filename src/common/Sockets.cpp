#include "Sockets.h"

#include "Errors.h"
#include "SocketPlatform.h"

#if defined(_WIN32)
#include <mswsock.h> // SIO_UDP_CONNRESET
#include <windows.h>
#endif

#include <chrono>
#include <thread>
#include <utility>

namespace lumarsel::tcp {
namespace {

using namespace platform;

std::string Where(const Address& where) {
    return Host_Of(where) + " port " + std::to_string(Port_Of(where));
}

[[noreturn]] void Cannot_Listen(const Address& where, int error) {
    throw Error("cannot listen on " + Where(where) + ": " + Error_Text(error));
}

// A socket of the address's family bound to it alone: a port that an ended
// socket's connections still hold is taken again at once (POSIX asks for
// that, Windows does it unasked), and no other socket may share it (POSIX
// never lets one, Windows only when asked not to).
Socket_Handle Bound(const Address& where, int type, int protocol) {
    if (!Sockets_Ready()) throw Error("cannot listen on " + Where(where) + ": no sockets");
    Socket_Handle socket(Open_Socket(where.Family, type, protocol));
    if (socket.Native() == -1) Cannot_Listen(where, Last_Error());
    const int on = 1;
#if defined(_WIN32)
    setsockopt(Handle(socket.Native()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&on), sizeof on);
#else
    setsockopt(Handle(socket.Native()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    if (bind(Handle(socket.Native()), reinterpret_cast<const sockaddr*>(where.Storage.data()),
             static_cast<socklen_t>(where.Storage.size())) != 0)
        Cannot_Listen(where, Last_Error());
    return socket;
}

// Poll's events for the Ready bits, and back.
short Events_Of(int wanted) {
    return static_cast<short>((wanted & Connection::Readable ? POLLIN : 0) |
                              (wanted & Connection::Writable ? POLLOUT : 0));
}

int Found_In(short revents, int wanted) {
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) return wanted;
    return (revents & POLLIN ? Connection::Readable : 0) |
           (revents & POLLOUT ? Connection::Writable : 0);
}

} // namespace

Socket_Handle::~Socket_Handle() {
    if (socket_ != -1) Close_Socket(socket_);
}

Socket_Handle::Socket_Handle(Socket_Handle&& other) noexcept
    : socket_(std::exchange(other.socket_, intptr_t(-1))) {}

Socket_Handle& Socket_Handle::operator=(Socket_Handle&& other) noexcept {
    if (this != &other) {
        if (socket_ != -1) Close_Socket(socket_);
        socket_ = std::exchange(other.socket_, intptr_t(-1));
    }
    return *this;
}

uint16_t Socket_Handle::Local_Port() const {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (getsockname(Handle(socket_), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&local);
    return Port_Of({{bytes, bytes + size}, local.ss_family});
}

Listener Listener::Open(const Address& where, int backlog) {
    Socket_Handle socket = Bound(where, SOCK_STREAM, IPPROTO_TCP);
    if (listen(Handle(socket.Native()), backlog) != 0) Cannot_Listen(where, Last_Error());
    return Listener(std::move(socket));
}

Connection Listener::Accept() {
#if defined(_WIN32)
    const SOCKET s = accept(Handle(socket_.Native()), nullptr, nullptr);
    if (s == INVALID_SOCKET) return Connection();
    Connection connection(static_cast<intptr_t>(s));
    // What an accepted socket takes over from the listening one is not
    // written down: it is made non-blocking and private again.
    u_long non_blocking = 1;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) return Connection();
    return connection;
#else
    const int s = accept4(Handle(socket_.Native()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return s < 0 ? Connection() : Connection(s);
#endif
}

int Poll(std::vector<Poll_Entry>& entries, int ms) {
    std::vector<Poll_Fd> fds;
    std::vector<size_t> of; // the entry of each fd
    for (size_t n = 0; n < entries.size(); ++n) {
        entries[n].Found = 0;
        if (entries[n].Socket == -1 || entries[n].Wanted == 0) continue;
        Poll_Fd fd{};
        fd.fd = static_cast<Native>(entries[n].Socket);
        fd.events = Events_Of(entries[n].Wanted);
        fds.push_back(fd);
        of.push_back(n);
    }
    // WSAPoll refuses an empty set: the time passes all the same.
    if (fds.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
    if (platform::Poll(fds.data(), fds.size(), ms) < 0) {
        const int error = Last_Error();
        return Interrupted(error) ? 0 : error;
    }
    for (size_t n = 0; n < fds.size(); ++n)
        entries[of[n]].Found = Found_In(fds[n].revents, entries[of[n]].Wanted);
    return 0;
}

} // namespace lumarsel::tcp

namespace lumarsel::udp {

using namespace tcp::platform;

Socket Socket::Bind(const tcp::Address& where) {
    tcp::Socket_Handle socket = tcp::Bound(where, SOCK_DGRAM, IPPROTO_UDP);
#if defined(_WIN32)
    // Windows would fail the next receive when a reply found no one
    // listening (a port unreachable); POSIX never does.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(Handle(socket.Native()), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0,
             &returned, nullptr, nullptr);
#endif
    return Socket(std::move(socket));
}

std::optional<Socket::Datagram> Socket::Receive(size_t limit) {
    std::string buffer(limit, '\0');
    for (;;) {
        sockaddr_storage from{};
        socklen_t from_size = sizeof from;
        const long got =
            recvfrom(Handle(socket_.Native()), buffer.data(), static_cast<int>(buffer.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), &from_size);
        size_t size = got > 0 ? size_t(got) : 0;
        if (got < 0) {
            const int error = Last_Error();
#if defined(_WIN32)
            // Windows fails a datagram longer than the buffer, which POSIX
            // cuts short, and reports an earlier reply that found no one.
            if (error == WSAECONNRESET) continue;
            if (error != WSAEMSGSIZE) return std::nullopt;
            size = buffer.size();
#else
            (void)error;
            return std::nullopt;
#endif
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&from);
        buffer.resize(size);
        return Datagram{std::move(buffer), {{bytes, bytes + from_size}, from.ss_family}};
    }
}

void Socket::Send_To(std::string_view bytes, const tcp::Address& to) {
    sendto(Handle(socket_.Native()), bytes.data(), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(to.Storage.data()),
           static_cast<socklen_t>(to.Storage.size()));
}

} // namespace lumarsel::udp
