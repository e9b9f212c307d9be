#include "BusClient.h"

#include "Socketcand.h"
#include "common/Errors.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <deque>
#include <system_error>
#include <utility>

namespace lumarsel::canbus {
namespace {

using Clock = std::chrono::steady_clock;

// The few socket calls that differ between Winsock and POSIX.
#if defined(_WIN32)

#ifndef WSA_FLAG_NO_HANDLE_INHERIT // missing from older mingw headers
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

using Native_Socket = SOCKET;
constexpr Native_Socket No_Socket = INVALID_SOCKET;

void Start_Sockets() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!ready) throw Error("Windows sockets cannot be used");
}

int Last_Error() {
    return WSAGetLastError();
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

bool Connect_Pending(int error) {
    return error == WSAEWOULDBLOCK;
}

bool Try_Again(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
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

long Send_Some(Native_Socket s, const char* data, size_t size) {
    return send(s, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
}

long Receive_Some(Native_Socket s, char* buffer, size_t size) {
    return recv(s, buffer, static_cast<int>(size), 0);
}

#else

using Native_Socket = int;
constexpr Native_Socket No_Socket = -1;

void Start_Sockets() {}

int Last_Error() {
    return errno;
}

// Not inherited by programs this one starts, and never blocking.
Native_Socket Open_Socket(int family) {
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void Close_Socket(Native_Socket s) {
    ::close(s);
}

bool Connect_Pending(int error) {
    return error == EINPROGRESS;
}

bool Try_Again(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// -1 on error, 0 when the time ran out.
int Wait_Once(Native_Socket s, bool writing, int ms) {
    pollfd ready{s, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    const int got = ::poll(&ready, 1, ms);
    return got < 0 && errno == EINTR ? 0 : got;
}

// A server that has gone away must not end the program with SIGPIPE.
long Send_Some(Native_Socket s, const char* data, size_t size) {
    return ::send(s, data, size, MSG_NOSIGNAL);
}

long Receive_Some(Native_Socket s, char* buffer, size_t size) {
    return ::recv(s, buffer, size, 0);
}

#endif

std::string System_Text(int error) {
#if defined(_WIN32)
    // The C library's table knows none of the Winsock codes.
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(error), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return (message.empty() ? "error" : message) + " (" + std::to_string(error) + ")";
#else
    return std::system_category().message(error);
#endif
}

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
};

std::vector<Address> Resolve(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        throw Error("Unknown host " + host);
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

int Milliseconds_Until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
}

// Ready for writing (or reading) before the deadline.
bool Wait_Until(Native_Socket s, bool writing, Clock::time_point deadline) {
    for (;;) {
        const int got = Wait_Once(s, writing, Milliseconds_Until(deadline));
        if (got > 0) return true;
        if (got < 0 || Clock::now() >= deadline) return false;
    }
}

int Pending_Error(Native_Socket s) {
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return Last_Error();
    return error;
}

// Small frames go out at once rather than waiting to be gathered.
void No_Delay(Native_Socket s) {
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// A socket connected to the first of the addresses that answers in time.
Native_Socket Connect(const std::string& host, uint16_t port, Clock::time_point deadline) {
    const std::string where = host + " port " + std::to_string(port);
    std::string reason = "no address";
    for (const Address& address : Resolve(host, port)) {
        const Native_Socket s = Open_Socket(address.family);
        if (s == No_Socket) {
            reason = System_Text(Last_Error());
            continue;
        }
        int error = 0;
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address.storage), address.length) !=
            0) {
            error = Last_Error();
            if (Connect_Pending(error))
                error = Wait_Until(s, true, deadline) ? Pending_Error(s) : -1;
        }
        if (error == 0) {
            No_Delay(s);
            return s;
        }
        reason = error == -1 ? "no answer" : System_Text(error);
        Close_Socket(s);
        if (error == -1) break;
    }
    throw Error("No CAN bus server at " + where + ": " + reason);
}

} // namespace

struct Bus_Client::State {
    Native_Socket socket = No_Socket;
    std::chrono::milliseconds timeout;
    socketcand::Element_Reader reader;
    std::deque<std::string> elements; // received, not yet looked at
    std::vector<std::string> fed;     // scratch for the reader
    std::string last_error;           // the text of the server's last `error`

    ~State() {
        if (socket != No_Socket) Close_Socket(socket);
    }

    void Send_All(const std::string& text) {
        const Clock::time_point deadline = Clock::now() + timeout;
        for (size_t sent = 0; sent < text.size();) {
            const long n = Send_Some(socket, text.data() + sent, text.size() - sent);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && !Try_Again(Last_Error())) throw Error("The CAN bus connection was lost");
            if (!Wait_Until(socket, true, deadline))
                throw Error("The CAN bus server takes no more frames");
        }
    }

    // Reads what has arrived, without waiting, into `elements`; a bounded
    // amount, so that a flood cannot hold the caller.
    void Read_Available() {
        char buffer[16384];
        for (int n = 0; n < 64; ++n) {
            const long got = Receive_Some(socket, buffer, sizeof buffer);
            if (got == 0) throw Error("The CAN bus server closed the connection" + Why());
            if (got < 0) {
                if (Try_Again(Last_Error())) return;
                throw Error("The CAN bus connection was lost: " + System_Text(Last_Error()));
            }
            fed.clear();
            if (!reader.Feed(std::string_view(buffer, size_t(got)), fed))
                throw Error("The CAN bus server does not speak socketcand: " + reader.Error());
            for (std::string& element : fed)
                elements.push_back(std::move(element));
            if (size_t(got) < sizeof buffer) return;
        }
    }

    // The reason the server gave last, if any, for a message.
    std::string Why() const {
        for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
            const std::optional<socketcand::Element> parsed = socketcand::Parse(*element);
            if (parsed && parsed->What == socketcand::Kind::Error) return ": " + parsed->Text;
        }
        return last_error.empty() ? "" : ": " + last_error;
    }

    // The next element, waiting for it until the deadline.
    std::optional<std::string> Next_Element(Clock::time_point deadline) {
        while (elements.empty()) {
            if (!Wait_Until(socket, false, deadline)) return std::nullopt;
            Read_Available();
        }
        std::string element = std::move(elements.front());
        elements.pop_front();
        return element;
    }

    // The answer `ok` to a step of opening the bus.
    void Expect_Ok(Clock::time_point deadline, const std::string& bus) {
        const std::optional<std::string> text = Next_Element(deadline);
        if (!text) throw Error("The CAN bus server did not answer");
        const std::optional<socketcand::Element> answer = socketcand::Parse(*text);
        if (answer && answer->What == socketcand::Kind::Error)
            throw Error("The CAN bus server refused bus " + bus + ": " + answer->Text);
        if (!answer || answer->What != socketcand::Kind::Ok)
            throw Error("The CAN bus server answered " + *text);
    }

    // The data frames among the received elements; others (errors, CAN FD
    // and remote frames of a real bus, malformed ones) are passed over, the
    // last error's text kept for the message when the server closes.
    void Take_Frames(std::vector<Can_Frame>& frames) {
        for (const std::string& text : elements) {
            const std::optional<socketcand::Element> element = socketcand::Parse(text);
            if (element && element->What == socketcand::Kind::Frame)
                frames.push_back(element->Frame);
            else if (element && element->What == socketcand::Kind::Error)
                last_error = element->Text;
        }
        elements.clear();
    }
};

Bus_Client::Bus_Client(const std::string& host, uint16_t port, const std::string& bus,
                       std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>()) {
    if (!socketcand::Valid_Bus_Name(bus)) throw Error("Not a CAN bus name: \"" + bus + "\"");
    Start_Sockets();
    state_->timeout = timeout;
    const Clock::time_point deadline = Clock::now() + timeout;
    state_->socket = Connect(host, port, deadline);
    const std::string where = host + " port " + std::to_string(port);
    const std::optional<std::string> greeting = state_->Next_Element(deadline);
    const std::optional<socketcand::Element> hi =
        greeting ? socketcand::Parse(*greeting) : std::nullopt;
    if (hi && hi->What == socketcand::Kind::Error)
        throw Error("The CAN bus server at " + where + " refused: " + hi->Text);
    if (!hi || hi->What != socketcand::Kind::Hi)
        throw Error("No socketcand greeting from " + where);
    state_->Send_All(socketcand::Open(bus));
    state_->Expect_Ok(deadline, bus);
    state_->Send_All(socketcand::Rawmode());
    state_->Expect_Ok(deadline, bus);
}

Bus_Client::~Bus_Client() = default;

void Bus_Client::Send(const Can_Frame& frame) {
    state_->Send_All(socketcand::Send(frame));
}

std::vector<Can_Frame> Bus_Client::Receive(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<Can_Frame> frames;
    state_->Take_Frames(frames);
    if (Wait_Once(state_->socket, false, 0) > 0) state_->Read_Available();
    state_->Take_Frames(frames);
    while (frames.empty() && Wait_Until(state_->socket, false, deadline)) {
        state_->Read_Available();
        state_->Take_Frames(frames);
    }
    return frames;
}

intptr_t Bus_Client::Socket() const {
    return static_cast<intptr_t>(state_->socket);
}

} // namespace lumarsel::canbus
