#pragma once

#include <stdexcept>
#include <string>

namespace lumarsel {

// A failure the current user action cannot get past (a file that is not
// well-formed XML, a file that cannot be written); its text is shown as is.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

} // namespace lumarsel
