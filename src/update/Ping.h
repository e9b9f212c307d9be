#pragma once

#include "update/EchoClient.h"

#include <chrono>
#include <optional>
#include <string>

namespace lumarsel {

using Milliseconds = std::chrono::milliseconds;

// The time of the echo check and its pauses. The window's pauses let the
// interface handle pending input; tests let time pass at once.
class Ping_Clock {
public:
    virtual ~Ping_Clock() = default;
    virtual Milliseconds Now() = 0;
    virtual void Pause(Milliseconds length) = 0;
};

// The steady clock of the system; Pause sleeps.
class Steady_Ping_Clock : public Ping_Clock {
public:
    Milliseconds Now() override;
    void Pause(Milliseconds length) override;
};

inline constexpr Milliseconds Echo_Timeout{400};
inline constexpr size_t Echo_Packet_Size = 1024;
inline constexpr Milliseconds Ping_Pause{10};
inline constexpr Milliseconds Ping_Limit{5000};
inline constexpr int Replies_Wanted = 2;

// Outcome of the last echo request (ping_res).
enum class Ping_Res { None = 0, Data = 1, No_Data = 2 };

struct Ping_Outcome {
    bool Reached = false;
    Ping_Res Last = Ping_Res::None;
};

// The four numbers of a dotted IPv4 address as the octet fields hold it
// (blanks around a number allowed); nullopt when it is not one.
std::optional<IPv4_Address> Numeric_IPv4(const std::string& text);

// Sends echo requests to `address` until two replies carried data or more
// than five seconds have passed; reached when the last request was answered
// with data. An address that is not one, or a socket error, ends the check
// at once, unreached, keeping the outcome of the last request.
Ping_Outcome Send_Ping(EchoClient& client, Ping_Clock& clock, const std::string& address);

} // namespace lumarsel
