#include "Ping.h"

#include "common/Errors.h"
#include "common/IntegerText.h"
#include "common/IpAddress.h"

#include <thread>

namespace lumarsel {

Milliseconds Steady_Ping_Clock::Now() {
    return std::chrono::duration_cast<Milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void Steady_Ping_Clock::Pause(Milliseconds length) {
    std::this_thread::sleep_for(length);
}

std::optional<IPv4_Address> Numeric_IPv4(const std::string& text) {
    const IP_Address_Parts parsed = Parse_IP_Address(text);
    if (!parsed.ok) return std::nullopt;
    IPv4_Address address{};
    for (size_t n = 0; n < address.size(); ++n)
        address[n] = static_cast<uint8_t>(*Parse_Int32(parsed.parts[n]));
    return address;
}

namespace {

// The reply event: data received or not.
Ping_Res PingReply(size_t bytes_received) {
    return bytes_received > 0 ? Ping_Res::Data : Ping_Res::No_Data;
}

// Each request carries the address text, filled up to the packet size
// after the 8-byte ICMP header.
std::string Request_Data(const std::string& address) {
    std::string data = address.substr(0, Echo_Packet_Size - 8);
    data.resize(Echo_Packet_Size - 8, '\0');
    return data;
}

} // namespace

Ping_Outcome Send_Ping(EchoClient& client, Ping_Clock& clock, const std::string& address) {
    Ping_Outcome outcome;
    const Milliseconds start = clock.Now();
    const std::optional<IPv4_Address> host = Numeric_IPv4(address);
    if (!host) return outcome;
    const std::string data = Request_Data(address);
    int replies = 0;
    try {
        do {
            // The request waits for its reply, so each one is followed by
            // exactly one pause in which the window handles its input.
            outcome.Last = PingReply(client.Echo(*host, data, Echo_Timeout));
            clock.Pause(Ping_Pause);
            if (outcome.Last == Ping_Res::Data) ++replies;
        } while (replies < Replies_Wanted && clock.Now() - start <= Ping_Limit);
    } catch (const Error&) {
        return outcome;
    }
    outcome.Reached = outcome.Last == Ping_Res::Data;
    return outcome;
}

} // namespace lumarsel
