#include "Names.h"

namespace lumarsel {

bool Is_Plain_Name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
        if (std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos) return false;
    }
    return true;
}

} // namespace lumarsel
