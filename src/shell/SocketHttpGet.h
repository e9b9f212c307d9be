#pragma once

#include "shell/VersionCheck.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumarsel {

// The parts of an http:// address a GET needs.
struct Http_Url {
    std::string host; // a name in lower case, or an address; IPv6 without brackets
    uint16_t port = 80;
    bool port_given = false;  // the Host header names the port only when the address did
    std::string target = "/"; // path and query, percent-encoded where the request line needs it
};

// The parts of `text`; nothing for any other scheme, an address with user
// information or an unusable host or port.
std::optional<Http_Url> Parse_Http_Url(std::string_view text);

// True for names under .invalid, which never resolve: a request to one fails
// without asking any name server.
bool Is_Reserved_Invalid(std::string_view host);

// The HTTP/1.0 request for `url`; no cookies are kept or sent.
std::string Http_Request(const Http_Url& url);

// The body of a whole answer with a success status; nothing otherwise.
std::optional<std::string> Http_Body(std::string_view answer);

// One HTTP/1.0 GET over a TCP socket, blocking the calling thread until the
// server has sent its whole answer and closed, the time limit has passed or
// the answer grew beyond the size limit. The time limit covers the name
// lookup too.
class SocketHttpGet : public HttpGet {
public:
    explicit SocketHttpGet(std::chrono::milliseconds time_limit = std::chrono::seconds(5),
                           size_t size_limit = 64 * 1024)
        : time_limit_(time_limit), size_limit_(size_limit) {}
    std::string Get(const std::string& url) override;

private:
    std::chrono::milliseconds time_limit_;
    size_t size_limit_;
};

} // namespace lumarsel
