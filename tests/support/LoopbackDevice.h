#pragma once

// A converter built from the simulator's Device, on 127.0.0.1 in the test's
// own process, whose requests and replies a test may alter or drop: `filter`
// sees each well-formed one and returns false to drop it. It counts the
// datagrams it receives, and stops when destroyed, or after 60 s.

#include "common/Sockets.h"
#include "devsim/Device.h"
#include "update_protocol/Packet.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace lumarsel::test {

class Loopback_Device {
public:
    using Filter = std::function<bool(update_protocol::Packet& packet)>;
    explicit Loopback_Device(Filter filter = [](update_protocol::Packet&) { return true; })
        : filter_(std::move(filter)) {
        for (int n = 0; n < 2; ++n)
            sockets_.push_back(udp::Socket::Bind(*tcp::Numeric_Address("127.0.0.1", 0)));
        thread_ = std::thread([this] { Serve(); });
    }
    ~Loopback_Device() {
        stop_ = true;
        thread_.join();
    }
    Loopback_Device(const Loopback_Device&) = delete;
    Loopback_Device& operator=(const Loopback_Device&) = delete;

    uint16_t Port() const { return sockets_[0].Port(); }
    uint16_t Port_Sec() const { return sockets_[1].Port(); }
    int Received() const { return received_; }

private:
    void Serve() {
        namespace up = update_protocol;
        devsim::Device device{devsim::Device_Options{}};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            std::vector<tcp::Poll_Entry> polls;
            for (const udp::Socket& socket : sockets_)
                polls.push_back({socket.Native(), tcp::Connection::Readable, 0});
            tcp::Poll(polls, 10);
            for (udp::Socket& socket : sockets_) {
                while (auto datagram = socket.Receive(2048)) {
                    ++received_;
                    auto request = up::Decode(datagram->Bytes);
                    if (request && !filter_(*request)) continue;
                    const auto reply =
                        device.Receive(request ? up::Encode(*request) : datagram->Bytes);
                    if (!reply) continue;
                    up::Packet packet = *up::Decode(*reply);
                    if (filter_(packet)) socket.Send_To(up::Encode(packet), datagram->From);
                }
            }
        }
    }

    Filter filter_;
    std::vector<udp::Socket> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    std::thread thread_;
};

} // namespace lumarsel::test
