#pragma once

#include <string>
#include <string_view>

namespace lumarsel {

// One HTTP GET; the program's own one goes through the network, tests use a
// loopback server or a scripted answer.
class HttpGet {
public:
    virtual ~HttpGet() = default;
    // The body of a successful answer; empty when the request failed in any
    // way (no network, no answer in time, an error status, a reply too big).
    virtual std::string Get(const std::string& url) = 0;
};

// The Accept header of the version query.
inline constexpr const char* Version_Query_Accept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// The number of a version text such as "VER. 1.002" (1002): the four
// characters around the point after the first blank, or -1.
int Conv_Version(std::string_view ver_str);

// True when the version reply names a newer version than this build.
bool Is_Newer_Version(std::string_view reply);

// Asks the maker's web site `site` for the newest version of `sw_code`; any
// failure counts as no newer version.
bool Check_Version(HttpGet& http, const std::string& site, const std::string& sw_code);

} // namespace lumarsel
