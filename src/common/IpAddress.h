#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lumarsel {

// Splits a dotted IPv4 address; `ok` only when all four parts are 0..255.
struct IP_Address_Parts {
    bool ok = false;
    std::array<std::string, 4> parts;
};
IP_Address_Parts Parse_IP_Address(std::string_view text);

} // namespace lumarsel
