/*
 * Feeds a client under test an endless flood over loopback, and tells the test which port to use
 * and how many connections were taken. The constructor binds the listener and fixes the port
 * before it starts the thread, so Port() is settled once construction ends. The thread accepts a
 * client, writes to it until an end condition, closes it and turns to the next. The destructor's
 * flag and the connection count are atomics because both threads touch them.
 */
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace lumarsel::test {

// A server on 127.0.0.1 that speaks the socketcand protocol badly on
// purpose: to each connection it sends `opening`, then `repeated` again and
// again as fast as the connection takes it, for `lasting` at most, and
// closes; what comes is read and passed over. One connection at a time, on a
// thread of its own.
class Hostile_Bus_Server {
public:
    // `repeated` must not be empty, since the loop below ends only through its growth. Whole
    // copies are joined: 100 bytes become 2622 copies, 262200 bytes.
    Hostile_Bus_Server(std::string opening, std::string repeated,
                       std::chrono::seconds lasting = std::chrono::seconds(20))
        : opening_(std::move(opening)), lasting_(lasting) {
#if defined(_WIN32)
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        // Large pieces, to keep the connection full.
        while (repeated_.size() < 256 * 1024)
            repeated_ += repeated;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        // The zero port in `address` lets the system choose a free one, which getsockname reads
        // back. If a step fails, port_ stays 0 and Serve ends at once.
        if (::bind(listener_, any, size) == 0 && ::getsockname(listener_, any, &size) == 0 &&
            ::listen(listener_, 8) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Hostile_Bus_Server() {
        stop_ = true;
        // Joined before the listener closes, because Serve still polls it.
        thread_.join();
        Close(listener_);
    }
    Hostile_Bus_Server(const Hostile_Bus_Server&) = delete;
    Hostile_Bus_Server& operator=(const Hostile_Bus_Server&) = delete;

    uint16_t Port() const {
        return port_;
    }
    // The connections taken so far.
    int Connections() const {
        return connections_;
    }

private:
#if defined(_WIN32)
    using Socket = SOCKET;
    using Poll = WSAPOLLFD;
    static void Close(Socket s) {
        ::closesocket(s);
    }
    static int Wait(Poll* p, int ms) {
        return ::WSAPoll(p, 1, ms);
    }
    static void Non_Blocking(Socket s) {
        u_long on = 1;
        ::ioctlsocket(s, FIONBIO, &on);
    }
    static constexpr int No_Signal = 0;
#else
    using Socket = int;
    using Poll = pollfd;
    static void Close(Socket s) {
        ::close(s);
    }
    static int Wait(Poll* p, int ms) {
        return ::poll(p, 1, ms);
    }
    static void Non_Blocking(Socket) {} // accepted so
    // Keeps a send to a closed connection from raising SIGPIPE, which would end the test process.
    static constexpr int No_Signal = MSG_NOSIGNAL;
#endif

    void Serve() {
        while (!stop_ && port_ != 0) {
            Poll ready{listener_, POLLIN, 0};
            // The short wait lets the loop notice stop_ when nobody connects.
            if (Wait(&ready, 20) <= 0) continue;
#if defined(_WIN32)
            const Socket client = ::accept(listener_, nullptr, nullptr);
#else
            const Socket client =
                ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#endif
            if (client == Socket(-1)) continue;
            // Talk needs this: a blocking send of so large a piece could hold up the destructor's
            // join.
            Non_Blocking(client);
            ++connections_;
            Talk(client);
            Close(client);
        }
    }

    void Talk(Socket client) {
        const auto end = std::chrono::steady_clock::now() + lasting_;
        std::string out = opening_;
        size_t at = 0;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            Poll ready{client, short(POLLIN | POLLOUT), 0};
            if (Wait(&ready, 20) <= 0) continue;
            if (ready.revents & (POLLERR | POLLHUP)) return;
            if (ready.revents & POLLIN) {
                char buffer[4096];
                if (::recv(client, buffer, sizeof buffer, 0) == 0) return;
            }
            if (!(ready.revents & POLLOUT)) continue;
            // Also true at the start when `opening` is empty.
            if (at == out.size()) {
                out = repeated_;
                at = 0;
            }
            const int n = static_cast<int>(
                ::send(client, out.data() + at, static_cast<int>(out.size() - at), No_Signal));
            // A send may take only part: after 100000 of 262200 bytes, the next offers the
            // remaining 162200.
            if (n > 0) at += static_cast<size_t>(n);
        }
    }

    std::string opening_;
    std::string repeated_;
    std::chrono::seconds lasting_;
    Socket listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace lumarsel::test
