#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumarsel::canbus {

// Where a bus is: "HOST:PORT[/BUS]", the socketcand daemon or the virtual
// bus at HOST:PORT (an IPv6 host in brackets, [::1]:29536) and the bus it
// opens there.
struct Bus_Address {
    std::string Host;
    uint16_t Port = 0;
    std::string Bus = "can0";
};

// nullopt for a text that is not of that form or names an unusable host,
// port or bus. A missing port is `default_port`, or makes the text unusable
// without one; a missing bus is can0.
std::optional<Bus_Address> Parse_Bus_Address(const std::string& text,
                                             std::optional<uint16_t> default_port);

} // namespace lumarsel::canbus
