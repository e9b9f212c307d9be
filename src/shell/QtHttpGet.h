#pragma once

#include "shell/VersionCheck.h"

#include <chrono>
#include <cstddef>

namespace lumarsel {

// One HTTP/1.0 GET over a TCP socket, blocking the calling thread until the
// server has sent its whole answer and closed, the time limit has passed or
// the answer grew beyond the size limit. No cookies are kept or sent.
class QtHttpGet : public HttpGet {
public:
    explicit QtHttpGet(std::chrono::milliseconds time_limit = std::chrono::seconds(5),
                       size_t size_limit = 64 * 1024)
        : time_limit_(time_limit), size_limit_(size_limit) {}
    std::string Get(const std::string& url) override;

private:
    std::chrono::milliseconds time_limit_;
    size_t size_limit_;
};

} // namespace lumarsel
