/*
 * Accepts HTTP connections on a background thread and sends each client whose request headers
 * arrive in full the currently configured bytes, whatever was asked for. The constructor binds and
 * listens before it starts the thread, so the port and the listening flag are settled by the time
 * Serve reads them. Clients are handled one after another, each on its own connection that is
 * closed afterwards. The answer, its delay and the recorded requests are shared with the test's
 * thread under one mutex, while an atomic flag ends the loop. A platform section hides the
 * differences between Winsock and POSIX sockets.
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
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumarsel::test {

// A web server on the loopback address (127.0.0.1, or ::1 when asked) with a
// port of the system's choosing, answering every request with the same bytes.
// It runs on its own thread, because the program's GET blocks the thread that
// asks.
class Loopback_Http_Server {
public:
    explicit Loopback_Http_Server(std::string answer = Ok(""), bool ipv6 = false)
        : ipv6_(ipv6), answer_(std::move(answer)) {
#if defined(_WIN32)
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | Not_Inherited, 0);
        sockaddr_storage storage{};
        socklen_t size = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (ipv6) {
            auto& address = reinterpret_cast<sockaddr_in6&>(storage);
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
        } else {
            auto& address = reinterpret_cast<sockaddr_in&>(storage);
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        auto* address = reinterpret_cast<sockaddr*>(&storage);
        // The storage still has port 0, which makes bind pick a free port; getsockname then
        // overwrites the same storage with the real one, so port_ must be read after it. If any of
        // the three calls fails, listening_ stays false and Serve returns at once, leaving a
        // thread that can still be joined.
        listening_ = ::bind(listener_, address, size) == 0 &&
                     ::getsockname(listener_, address, &size) == 0 && ::listen(listener_, 8) == 0;
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                           : reinterpret_cast<sockaddr_in&>(storage).sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Loopback_Http_Server() {
        // The order matters: the flag lets Serve leave its loop, the join waits for a client in
        // progress, including a configured delay, and the listener is closed only when no thread
        // polls it any more.
        stop_ = true;
        thread_.join();
        Close(listener_);
    }
    Loopback_Http_Server(const Loopback_Http_Server&) = delete;
    Loopback_Http_Server& operator=(const Loopback_Http_Server&) = delete;

    // A complete answer with status 200 and `body`.
    static std::string Ok(const std::string& body) {
        // There is no Content-Length, so the client learns where the body ends from the connection
        // being closed after the answer.
        return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body;
    }

    // False when the system has no such loopback address.
    bool Listening() const {
        return listening_;
    }
    std::string Url() const {
        return std::string(ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_);
    }
    int Port() const {
        return port_;
    }

    // Takes effect for requests whose headers are completed after this call; one that has already
    // copied its answer keeps the old bytes and delay.
    void Set_Answer(std::string answer, std::chrono::milliseconds delay = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
        delay_ = delay;
    }
    // The request texts received so far.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
#if defined(_WIN32)
    using Socket = SOCKET;
    static void Close(Socket s) {
        ::closesocket(s);
    }
    static int Wait_Readable(Socket s, int ms) {
        WSAPOLLFD ready{s, POLLRDNORM, 0};
        return ::WSAPoll(&ready, 1, ms);
    }
    static Socket Accept(Socket s) {
        return ::accept(s, nullptr, nullptr);
    }
    static constexpr int Not_Inherited = 0;
    static constexpr int No_Signal = 0;
#else
    using Socket = int;
    static void Close(Socket s) {
        ::close(s);
    }
    static int Wait_Readable(Socket s, int ms) {
        pollfd ready{s, POLLIN, 0};
        return ::poll(&ready, 1, ms);
    }
    // Programs the tests start must not keep the server's sockets.
    static Socket Accept(Socket s) {
        return ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    }
    static constexpr int Not_Inherited = SOCK_CLOEXEC;
    // Sending to a client that has hung up then returns an error instead of raising SIGPIPE, which
    // would by default end the test process.
    static constexpr int No_Signal = MSG_NOSIGNAL;
#endif

    void Serve() {
        while (!stop_ && listening_) {
            // The short wait bounds how long an idle server takes to notice stop_: about 20 ms.
            if (Wait_Readable(listener_, 20) <= 0) continue;
            const Socket client = Accept(listener_);
            if (client == Socket(-1)) continue;
            Answer(client);
            Close(client);
        }
    }

    void Answer(Socket client) {
        std::string request;
        char buffer[4096];
        // The whole text is searched again after each read, so a blank line split between two
        // reads is still found. A body is not waited for. A client that closes or stays silent for
        // 2 seconds before that point gets no answer and is not recorded.
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (Wait_Readable(client, 2000) <= 0) return;
            const int got = static_cast<int>(::recv(client, buffer, sizeof(buffer), 0));
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        std::string answer;
        std::chrono::milliseconds delay;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the delay and the sending, so a test that has received its answer
            // will find the request in Requests(). The copies let the lock go before the sleep,
            // which would otherwise block Set_Answer and Requests().
            requests_.push_back(request);
            answer = answer_;
            delay = delay_;
        }
        std::this_thread::sleep_for(delay);
        for (size_t sent = 0; sent < answer.size() && !stop_;) {
            const int n = static_cast<int>(::send(
                client, answer.data() + sent, static_cast<int>(answer.size() - sent), No_Signal));
            if (n <= 0) return;
            // send may take just part of the bytes: if 1000 of 3000 went out, the next round
            // starts at offset 1000.
            sent += static_cast<size_t>(n);
        }
    }

    Socket listener_;
    bool ipv6_;
    bool listening_ = false;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string answer_;
    std::chrono::milliseconds delay_{0};
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace lumarsel::test
