// Hand-written so that the configurator needs no Qt Network for one GET of a
// small version file.

#include "SocketHttpGet.h"

#include "shell/WebSite.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lumarsel {
namespace {

// The few socket calls that differ between Winsock and POSIX.
#if defined(_WIN32)

#ifndef WSA_FLAG_NO_HANDLE_INHERIT // missing from older mingw headers
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

using Native_Socket = SOCKET;
constexpr Native_Socket No_Socket = INVALID_SOCKET;

bool Sockets_Ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// Not inherited by programs this one starts, and never blocking.
Native_Socket Open_Socket(int family) {
    const SOCKET s =
        WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    u_long non_blocking = 1;
    if (s != INVALID_SOCKET && ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

void Close_Socket(Native_Socket s) {
    closesocket(s);
}

bool Connect_Pending() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

bool Try_Again() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

// select, not WSAPoll: WSAPoll of older systems never reports a refused
// connection. -1 on error, 0 when the time ran out.
int Wait_Once(Native_Socket s, bool writing, int ms) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, &failed, &limit);
}

bool Interrupted() {
    return false;
}

long Send_Some(Native_Socket s, const char* data, size_t size) {
    return send(s, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
}

long Receive_Some(Native_Socket s, char* buffer, size_t size) {
    return recv(s, buffer, static_cast<int>(size), 0);
}

#else

using Native_Socket = int;
constexpr Native_Socket No_Socket = -1;

bool Sockets_Ready() {
    return true;
}

// Not inherited by programs this one starts, and never blocking.
Native_Socket Open_Socket(int family) {
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void Close_Socket(Native_Socket s) {
    ::close(s);
}

bool Connect_Pending() {
    return errno == EINPROGRESS;
}

bool Try_Again() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// -1 on error, 0 when the time ran out.
int Wait_Once(Native_Socket s, bool writing, int ms) {
    pollfd ready{s, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    return ::poll(&ready, 1, ms);
}

bool Interrupted() {
    return errno == EINTR;
}

// A server that has gone away must not end the program with SIGPIPE.
long Send_Some(Native_Socket s, const char* data, size_t size) {
    return ::send(s, data, size, MSG_NOSIGNAL);
}

long Receive_Some(Native_Socket s, char* buffer, size_t size) {
    return ::recv(s, buffer, size, 0);
}

#endif

using Clock = std::chrono::steady_clock;

class Socket {
public:
    explicit Socket(Native_Socket s = No_Socket) : s_(s) {}
    ~Socket() {
        if (s_ != No_Socket) Close_Socket(s_);
    }
    Socket(Socket&& other) noexcept : s_(std::exchange(other.s_, No_Socket)) {}
    Socket& operator=(Socket&&) = delete;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Native_Socket get() const { return s_; }
    explicit operator bool() const { return s_ != No_Socket; }

private:
    Native_Socket s_;
};

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
};

std::vector<Address> Look_Up(const std::string& host, const std::string& service, int flags) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return {};
    std::vector<Address> addresses;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = static_cast<socklen_t>(a->ai_addrlen);
        address.family = a->ai_family;
        addresses.push_back(address);
    }
    freeaddrinfo(list);
    return addresses;
}

// An address in the text is taken at once. A name is looked up on a thread of
// its own, because getaddrinfo has no time limit; a lookup that outlasts the
// deadline is left to finish into the state it shares with nobody else.
std::vector<Address> Resolve(const std::string& host, uint16_t port, Clock::time_point deadline) {
    const std::string service = std::to_string(port);
    std::vector<Address> numeric = Look_Up(host, service, AI_NUMERICHOST);
    if (!numeric.empty() || host.find(':') != std::string::npos) return numeric;

    struct Lookup {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::vector<Address> addresses;
    };
    const auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service] {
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
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) return {};
    return std::move(lookup->addresses);
}

// Waits until the socket is ready for writing (or reading), or the deadline
// passes.
bool Wait_Until(const Socket& s, bool writing, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const int got =
            Wait_Once(s.get(), writing,
                      static_cast<int>(std::min<long long>(left.count(), 24 * 3600 * 1000)));
        if (got > 0) return true;
        if (got < 0 && !Interrupted()) return false;
    }
}

bool Connected(const Socket& s) {
    int error = 0;
    socklen_t size = sizeof(error);
    return getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
           error == 0;
}

// A socket connected to the first of the addresses that answers in time.
Socket Connect(const std::vector<Address>& addresses, Clock::time_point deadline) {
    for (const Address& address : addresses) {
        Socket s(Open_Socket(address.family));
        if (!s) continue;
        if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address.storage),
                      address.length) == 0)
            return s;
        if (!Connect_Pending()) continue;
        if (!Wait_Until(s, true, deadline)) break;
        if (Connected(s)) return s;
    }
    return Socket();
}

bool Send_All(const Socket& s, const std::string& data, Clock::time_point deadline) {
    for (size_t sent = 0; sent < data.size();) {
        if (!Wait_Until(s, true, deadline)) return false;
        const long n = Send_Some(s.get(), data.data() + sent, data.size() - sent);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n == 0 || !Try_Again())
            return false;
    }
    return true;
}

// HTTP/1.0: the server sends the whole answer and closes.
std::optional<std::string> Receive_All(const Socket& s, size_t size_limit,
                                       Clock::time_point deadline) {
    std::string answer;
    char buffer[4096];
    for (;;) {
        if (!Wait_Until(s, false, deadline)) return std::nullopt;
        const long n = Receive_Some(s.get(), buffer, sizeof(buffer));
        if (n == 0) return answer;
        if (n < 0) {
            if (Try_Again()) continue;
            return std::nullopt;
        }
        answer.append(buffer, static_cast<size_t>(n));
        if (answer.size() > size_limit) return std::nullopt;
    }
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Same_Ignoring_Case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool All_Of(std::string_view text, bool (*allowed)(char)) {
    return std::all_of(text.begin(), text.end(), allowed);
}

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

bool Name_Char(char c) {
    return Digit(c) || (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '-' || c == '.' || c == '_';
}

bool Ipv6_Char(char c) {
    return Digit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f') || c == ':' || c == '.';
}

// The port after the host's colon; an empty one is the default.
bool Parse_Port(std::string_view text, Http_Url& url) {
    if (text.empty()) return true;
    unsigned value = 0;
    if (text.size() > 5 || !All_Of(text, Digit) ||
        std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc() ||
        value == 0 || value > 65535)
        return false;
    url.port = static_cast<uint16_t>(value);
    url.port_given = true;
    return true;
}

bool Parse_Authority(std::string_view authority, Http_Url& url) {
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') return false;
        if (!after.empty()) port = after.substr(1);
        if (host.find(':') == std::string_view::npos || !All_Of(host, Ipv6_Char)) return false;
    } else {
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!All_Of(host, Name_Char)) return false;
    }
    if (host.empty() || !Parse_Port(port, url)) return false;
    url.host.assign(host.begin(), host.end());
    std::transform(url.host.begin(), url.host.end(), url.host.begin(), Lower);
    return true;
}

// Path and query as the request line carries them: blanks, controls, bytes
// beyond ASCII and the few characters an address may not hold are encoded.
std::string Encode_Target(std::string_view target) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded = target.empty() || target[0] != '/' ? "/" : "";
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

} // namespace

std::optional<Http_Url> Parse_Http_Url(std::string_view text) {
    constexpr std::string_view scheme = "http://";
    if (!Same_Ignoring_Case(text.substr(0, scheme.size()), scheme)) return std::nullopt;
    text.remove_prefix(scheme.size());
    text = text.substr(0, text.find('#'));
    const size_t end_of_authority = std::min(text.find_first_of("/?"), text.size());
    Http_Url url;
    if (!Parse_Authority(text.substr(0, end_of_authority), url)) return std::nullopt;
    url.target = Encode_Target(text.substr(end_of_authority));
    return url;
}

bool Is_Reserved_Invalid(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    constexpr std::string_view invalid = "invalid";
    if (host.size() < invalid.size() ||
        !Same_Ignoring_Case(host.substr(host.size() - invalid.size()), invalid))
        return false;
    return host.size() == invalid.size() || host[host.size() - invalid.size() - 1] == '.';
}

std::string Http_Request(const Http_Url& url) {
    std::string host = url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
    if (url.port_given) host += ":" + std::to_string(url.port);
    return "GET " + url.target + " HTTP/1.0\r\nHost: " + host +
           "\r\nAccept: " + Version_Query_Accept + "\r\nUser-Agent: Lumarsel/" + Program_Version +
           "\r\n\r\n";
}

// The status line of an HTTP/1.x answer: "HTTP/1." and one digit, a blank,
// and a three-digit status followed by a blank or the end of the line.
bool Success_Status(std::string_view line) {
    constexpr std::string_view version = "HTTP/1.";
    if (line.size() < version.size() + 5 || line.substr(0, version.size()) != version ||
        !Digit(line[version.size()]) || line[version.size() + 1] != ' ')
        return false;
    const std::string_view code = line.substr(version.size() + 2, 3);
    const std::string_view rest = line.substr(version.size() + 5);
    return All_Of(code, Digit) && code[0] == '2' && (rest.empty() || rest[0] == ' ');
}

std::optional<std::string> Http_Body(std::string_view answer) {
    const size_t end_of_head = answer.find("\r\n\r\n");
    if (end_of_head == std::string_view::npos) return std::nullopt;
    if (!Success_Status(answer.substr(0, answer.find("\r\n")))) return std::nullopt;
    return std::string(answer.substr(end_of_head + 4));
}

std::string SocketHttpGet::Get(const std::string& url_text) {
    const std::optional<Http_Url> url = Parse_Http_Url(url_text);
    if (!url || Is_Reserved_Invalid(url->host) || !Sockets_Ready()) return {};
    const Clock::time_point deadline = Clock::now() + time_limit_;
    const Socket socket = Connect(Resolve(url->host, url->port, deadline), deadline);
    if (!socket || !Send_All(socket, Http_Request(*url), deadline)) return {};
    const std::optional<std::string> answer = Receive_All(socket, size_limit_, deadline);
    if (!answer) return {};
    return Http_Body(*answer).value_or(std::string());
}

} // namespace lumarsel
