/*
 * Cuts the text at its first three dots, trims the pieces and checks each as a number.
 */
#include "IpAddress.h"

#include "IntegerText.h"
#include "Text.h"

#include <algorithm>
#include <cstdint>

namespace lumarsel {

IP_Address_Parts Parse_IP_Address(std::string_view text) {
    IP_Address_Parts result;
    std::string_view rest = Trim(text);
    for (size_t i = 0; i < 3; ++i) {
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos) return result;
        result.parts[i] = std::string(Trim(rest.substr(0, dot)));
        rest = Trim(rest.substr(dot + 1));
    }
    result.parts[3] = std::string(rest);
    // Text that does not parse counts as 1000 and fails the range, as "4.5" does from "1.2.3.4.5".
    result.ok = std::all_of(result.parts.begin(), result.parts.end(), [](const std::string& part) {
        const int32_t value = Parse_Int32(part).value_or(1000);
        return value >= 0 && value <= 255;
    });
    return result;
}

} // namespace lumarsel
