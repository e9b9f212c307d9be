/*
 * Opens non-blocking TCP connections and moves bytes over them, giving POSIX and Winsock the same
 * results. Resolve turns a host into addresses, and Connection::Open tries them in turn, starting
 * a connect and waiting for it to settle. Waiting on a socket goes through Wait_For, which repeats
 * short looks by Wait_Once and asks the stop check between them. Send_Now and Receive report at
 * once when nothing can move; Send_All adds the waiting by alternating Send_Now and Wait. Resolve,
 * Numeric_Address and Open call Sockets_Ready first, because Winsock refuses socket calls until it
 * has been started.
 */
#include "TcpConnection.h"

#include "SocketPlatform.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace lumarsel::tcp {
namespace {

using namespace platform;

// One look at the socket: the Ready bits found, -1 on error, 0 when the time
// ran out (or a signal came).
#if defined(_WIN32)
// select, not WSAPoll: WSAPoll of older systems never reports a refused
// connection.
int Wait_Once(intptr_t s, int wanted, int ms) {
    fd_set reading, writing, failed;
    FD_ZERO(&reading);
    FD_ZERO(&writing);
    FD_ZERO(&failed);
    if (wanted & Connection::Readable) FD_SET(Handle(s), &reading);
    if (wanted & Connection::Writable) FD_SET(Handle(s), &writing);
    // Winsock reports a refused connect in this set and not as writable, so it is watched whatever
    // the caller wants.
    FD_SET(Handle(s), &failed);
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    const int got = select(0, &reading, &writing, &failed, &limit);
    if (got < 0) return WSAGetLastError() == WSAEINTR ? 0 : -1;
    if (FD_ISSET(Handle(s), &failed)) return wanted;
    return (FD_ISSET(Handle(s), &reading) ? Connection::Readable : 0) |
           (FD_ISSET(Handle(s), &writing) ? Connection::Writable : 0);
}
#else
int Wait_Once(intptr_t s, int wanted, int ms) {
    pollfd ready{Handle(s),
                 static_cast<short>((wanted & Connection::Readable ? POLLIN : 0) |
                                    (wanted & Connection::Writable ? POLLOUT : 0)),
                 0};
    const int got = ::poll(&ready, 1, ms);
    // A signal gives 0 like an expired time, so Wait_For checks the deadline and the stop check
    // before it looks again.
    if (got < 0) return errno == EINTR ? 0 : -1;
    if (got == 0) return 0;
    // poll sets these bits unasked. Answering with all that was wanted sends the caller on to its
    // next socket call, which then meets the error itself.
    if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) return wanted;
    return (ready.revents & POLLIN ? Connection::Readable : 0) |
           (ready.revents & POLLOUT ? Connection::Writable : 0);
}
#endif

// How long one look may wait: until the deadline, or a slice of it when a
// stop check is to be asked in between.
int Milliseconds_Until(Clock::time_point deadline, const Stop_Check& stop) {
    // Rounded up: with 0.4 ms left, rounding down would give looks of 0 ms, and Wait_For would
    // spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // 20 ms bounds how late a stop is noticed. Without a stop check the cap is a day, 86400000 ms,
    // which fits an int; the callers loop, so a later deadline is still waited for.
    const long long most = stop ? 20 : 24 * 3600 * 1000;
    return static_cast<int>(std::clamp<long long>(left.count(), 0, most));
}

// An empty std::function throws when called, so it is tested first and counts as "go on".
bool Stopped(const Stop_Check& stop) {
    return stop && stop();
}

// Tells how a connect that was pending ended: 0 when it succeeded, otherwise its error. Reading
// SO_ERROR also clears it, so the value must be kept from the first read.
int Pending_Error(intptr_t s) {
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(Handle(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return Last_Error();
    return error;
}

// Blocks for as long as getaddrinfo takes unless `flags` holds AI_NUMERICHOST, which rules out a
// name lookup. Any failure gives an empty list. Asking for SOCK_STREAM avoids one entry per socket
// type for the same address.
std::vector<Address> Look_Up(const std::string& host, const std::string& service, int flags) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return {};
    std::vector<Address> addresses;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(a->ai_addr);
        // The bytes are copied because freeaddrinfo releases the sockaddr with the list.
        addresses.push_back({{bytes, bytes + a->ai_addrlen}, a->ai_family});
    }
    freeaddrinfo(list);
    return addresses;
}

} // namespace

bool Address::IPv4() const {
    return Family == AF_INET;
}

std::optional<Address> Numeric_Address(const std::string& host, uint16_t port) {
    if (!Sockets_Ready()) return std::nullopt;
    std::vector<Address> found = Look_Up(host, std::to_string(port), AI_NUMERICHOST);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::string Host_Of(const Address& address) {
    // Stays "?" for an address without storage, such as the one Peer returns on failure.
    char host[NI_MAXHOST] = "?";
    if (!address.Storage.empty())
        getnameinfo(reinterpret_cast<const sockaddr*>(address.Storage.data()),
                    static_cast<socklen_t>(address.Storage.size()), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST);
    return host;
}

// The size is checked before each cast, so short storage or another family gives 0. The port is
// stored in network byte order: bytes 0x1F 0x90 are port 8080.
uint16_t Port_Of(const Address& address) {
    if (address.Family == AF_INET && address.Storage.size() >= sizeof(sockaddr_in))
        return ntohs(reinterpret_cast<const sockaddr_in*>(address.Storage.data())->sin_port);
    if (address.Family == AF_INET6 && address.Storage.size() >= sizeof(sockaddr_in6))
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address.Storage.data())->sin6_port);
    return 0;
}

bool Sockets_Ready() {
#if defined(_WIN32)
    // The initialiser runs once even when several threads arrive together, and its result, a
    // failure included, holds for the rest of the process.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
#else
    return true;
#endif
}

std::string Error_Text(int error) {
#if defined(_WIN32)
    // The C library's table knows none of the Winsock codes.
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(error), 0, text, sizeof text, nullptr);
    // System messages end in a full stop and a line break, which would sit badly before the code:
    // "Access is denied.\r\n" for 5 becomes "Access is denied (5)". With no text, the length is 0
    // and the result is "error (5)".
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return (message.empty() ? "error" : message) + " (" + std::to_string(error) + ")";
#else
    return std::system_category().message(error);
#endif
}

std::vector<Address> Resolve(const std::string& host, uint16_t port, Clock::time_point deadline,
                             const Stop_Check& stop) {
    if (!Sockets_Ready()) return {};
    const std::string service = std::to_string(port);
    std::vector<Address> numeric = Look_Up(host, service, AI_NUMERICHOST);
    // A host name cannot hold a colon, so such text is either an IPv6 address or nothing, and no
    // thread is started for it.
    if (!numeric.empty() || host.find(':') != std::string::npos) return numeric;

    struct Lookup {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::vector<Address> addresses;
    };
    // Owned by both this call and the thread, so whichever ends last frees it. The thread also
    // takes copies of the strings, since it may outlive the caller's.
    const auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service] {
            // Looked up before the mutex is taken: wait_for must retake the mutex to return, so
            // holding it here would keep the caller past its deadline.
            std::vector<Address> found = Look_Up(host, service, 0);
            const std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->addresses = std::move(found);
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    // wait_for can wake without cause or at the end of a slice, so the conditions are asked again
    // each time round.
    while (!lookup->done && Clock::now() < deadline && !Stopped(stop))
        lookup->finished.wait_for(lock,
                                  std::chrono::milliseconds(Milliseconds_Until(deadline, stop)));
    // Decided by `done` and not by the clock, so a result that arrives just as the time runs out
    // is still used.
    if (!lookup->done) return {};
    return std::move(lookup->addresses);
}

Connection::~Connection() {
    if (socket_ != -1) Close_Socket(socket_);
}

Connection::Connection(Connection&& other) noexcept
    : socket_(std::exchange(other.socket_, intptr_t(-1))) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Assigning to itself would otherwise close the socket and keep its dead number.
    if (this != &other) {
        if (socket_ != -1) Close_Socket(socket_);
        socket_ = std::exchange(other.socket_, intptr_t(-1));
    }
    return *this;
}

Connection::operator bool() const {
    return socket_ != -1;
}

Connection Connection::Open(const std::vector<Address>& addresses, Clock::time_point deadline,
                            std::string& reason, const Stop_Check& stop) {
    // Remains for an empty list or when sockets cannot start. A later success does not clear the
    // text of an earlier failed address, so callers must test the connection and not `reason`.
    reason = "no address";
    if (!Sockets_Ready()) return Connection();
    for (const Address& address : addresses) {
        // Local to the loop, so a failed attempt closes its socket before the next address is
        // tried.
        Connection connection(Open_Socket(address.Family, SOCK_STREAM, IPPROTO_TCP));
        if (!connection) {
            reason = Error_Text(Last_Error());
            continue;
        }
        int error = 0;
        if (::connect(Handle(connection.socket_),
                      reinterpret_cast<const sockaddr*>(address.Storage.data()),
                      static_cast<socklen_t>(address.Storage.size())) != 0) {
            error = Last_Error();
            if (Connect_Pending(error))
                error = connection.Wait_For(Writable, deadline, stop)
                            ? Pending_Error(connection.socket_)
                            : -1;
        }
        if (error == 0) return connection;
        reason = error == -1 ? "no answer" : Error_Text(error);
        // The deadline covers the whole list: a refused first address leaves time for the second,
        // a silent one uses it up.
        if (error == -1) break; // the time is up for the other addresses too
    }
    return Connection();
}

void Connection::No_Delay() {
    int on = 1;
    setsockopt(Handle(socket_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

void Connection::Send_Buffer(int bytes) {
    setsockopt(Handle(socket_), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
               sizeof bytes);
}

void Connection::Shut_Writing() {
    // Qualified because the member of the same name would hide the platform function.
    platform::Shut_Writing(socket_);
}

Address Connection::Peer() const {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(Handle(socket_), reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&peer);
    // getpeername has set `size` to the length of the address, so the unused rest of the buffer is
    // left out.
    return {{bytes, bytes + size}, peer.ss_family};
}

int Connection::Wait_For(int wanted, Clock::time_point deadline, const Stop_Check& stop) const {
    // With a stop check and 50 ms left, the looks last about 20, 20 and 10 ms; a look that finds
    // nothing comes back here.
    while (Clock::now() < deadline && !Stopped(stop)) {
        const int got = Wait_Once(socket_, wanted, Milliseconds_Until(deadline, stop));
        if (got > 0) return got;
        if (got < 0) return Nothing;
    }
    return Nothing;
}

bool Connection::Wait(bool writing, Clock::time_point deadline) const {
    return Wait_For(writing ? Writable : Readable, deadline) != Nothing;
}

// Sends before it waits, so even with a passed deadline it hands over what fits now. Of 10 bytes
// the socket may take 6, then 4 after a wait. Lost and Timed_Out can both follow a partial send,
// and the count is not returned.
Connection::Sent Connection::Send_All(std::string_view data, Clock::time_point deadline) {
    for (size_t sent = 0; sent < data.size();) {
        const long n = Send_Now(data.substr(sent));
        if (n < 0) return Sent::Lost;
        sent += static_cast<size_t>(n);
        if (sent < data.size() && !Wait(true, deadline)) return Sent::Timed_Out;
    }
    return Sent::All;
}

long Connection::Send_Now(std::string_view data) {
    const long n = Send_Some(socket_, data.data(), data.size());
    if (n >= 0) return n;
    // Last_Error has to be read directly after the failed call, before another one can replace it.
    return Try_Again(Last_Error()) ? 0 : -1;
}

Connection::Received Connection::Receive(char* buffer, size_t size) {
    const long got = Receive_Some(socket_, buffer, size);
    if (got > 0) return {Received::Kind::Data, static_cast<size_t>(got), 0};
    // Zero bytes are the peer's orderly end; a lack of data comes as an error that Try_Again
    // recognises below.
    if (got == 0) return {Received::Kind::Closed, 0, 0};
    const int error = Last_Error();
    if (Try_Again(error)) return {Received::Kind::Nothing_Yet, 0, 0};
    return {Received::Kind::Failed, 0, error};
}

} // namespace lumarsel::tcp
