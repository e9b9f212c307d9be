/*
 * Takes a bus address text apart from the outside in: first the bus after the slash, then the
 * port, and what remains is the host. Each part is checked before an address is returned, so a
 * caller gets a complete address or none.
 */
#include "BusAddress.h"

#include "Socketcand.h"

#include <algorithm>
#include <cctype>

namespace lumarsel::canbus {
namespace {

bool Blank(unsigned char c) {
    return std::isspace(c) != 0;
}

bool Digit(unsigned char c) {
    return std::isdigit(c) != 0;
}

// Splits "host:port" or "[ipv6]:port"; false when the text is of neither
// form. A port left out stays empty.
bool Split_Host(const std::string& text, std::string& host, std::string& port) {
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return false;
        // "[::1]:29536" gives host "::1" and port "29536"; "[::1]" alone leaves the port empty for
        // the default.
        host = text.substr(1, close - 1);
        if (close + 1 == text.size()) return true;
        if (text[close + 1] != ':') return false;
        port = text.substr(close + 2);
        return !port.empty();
    }
    // Searching from the end leaves earlier colons in the host, where the last check finds them:
    // "::1" splits into ":" and "1" and is refused.
    const auto colon = text.rfind(':');
    host = text.substr(0, colon);
    if (colon == std::string::npos) return true;
    port = text.substr(colon + 1);
    // An IPv6 address needs its brackets to be told from its port.
    return !port.empty() && host.find(':') == std::string::npos;
}

} // namespace

std::optional<Bus_Address> Parse_Bus_Address(const std::string& text,
                                             std::optional<uint16_t> default_port) {
    Bus_Address address;
    std::string where = text;
    // Without a slash the bus keeps the default set in Bus_Address.
    if (const auto slash = where.find('/'); slash != std::string::npos) {
        address.Bus = where.substr(slash + 1);
        where.resize(slash);
    }
    std::string port;
    if (!Split_Host(where, address.Host, port) || address.Host.empty() ||
        std::any_of(address.Host.begin(), address.Host.end(), Blank) ||
        !socketcand::Valid_Bus_Name(address.Bus))
        return std::nullopt;
    if (port.empty()) {
        if (!default_port) return std::nullopt;
        address.Port = *default_port;
    } else {
        // Five digits at most keep the number small enough for stoul, which would throw on an
        // overflow; 65536 to 99999 are caught by the range check below.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), Digit)) return std::nullopt;
        const unsigned long value = std::stoul(port);
        if (value == 0 || value > 65535) return std::nullopt;
        address.Port = static_cast<uint16_t>(value);
    }
    return address;
}

} // namespace lumarsel::canbus
