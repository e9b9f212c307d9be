#pragma once

// The floor of an update's transfer: the bytes of both images and a 256 KiB
// firmware file blasted as 1024-byte datagrams from one socket to another
// on 127.0.0.1, with no protocol, and a receiving thread; `passes` times,
// two for an update with Read Back, whose bytes come back as well.

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstddef>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lumarsel::bench {

inline const size_t Sizes[] = {262144, 2048, 57510}; // firmware, bank1, bank2

// Seconds until every byte has arrived.
inline double Floor_Seconds(int passes = 1) {
    size_t total = 0;
    for (size_t size : Sizes)
        total += size * size_t(passes);
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    int buffer = 4 << 20;
    setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    timeval timeout{1, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
    const auto start = std::chrono::steady_clock::now();
    std::thread receive([&] {
        char datagram[2048];
        size_t got = 0;
        for (size_t n = 0; got < total && n < total; ++n) {
            const ssize_t size = recv(receiver, datagram, sizeof datagram, 0);
            if (size <= 0) break;
            got += size_t(size);
        }
    });
    const std::string block(1024, 'x');
    for (int pass = 0; pass < passes; ++pass)
        for (size_t size : Sizes)
            for (size_t at = 0; at < size; at += 1024)
                sendto(sender, block.data(), std::min<size_t>(1024, size - at), 0,
                       reinterpret_cast<sockaddr*>(&address), sizeof address);
    receive.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(sender);
    close(receiver);
    return seconds;
}

} // namespace lumarsel::bench
