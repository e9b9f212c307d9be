#pragma once

#include <string>
#include <string_view>

namespace lumarsel {

// The SHA-256 of `bytes` (FIPS 180-4) as 64 lowercase hexadecimal digits.
std::string Sha256_Hex(std::string_view bytes);

} // namespace lumarsel
