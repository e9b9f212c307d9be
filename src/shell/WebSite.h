#pragma once

#include <string>

namespace lumarsel {

// The version of this build: what the version check compares against and
// what the about box shows.
inline constexpr const char* Program_Version = "1.000";

// The maker's web site (scheme and host). The name is reserved and resolves
// nowhere until the product has its real site, so no build sends a request to
// anybody else's host; ProgramState::Web_Site holds the one in use.
inline constexpr const char* Default_Web_Site = "http://updates.lumarsel.invalid";

std::string Version_Query_Url(const std::string& site, const std::string& sw_code);
std::string Download_Page_Url(const std::string& site);
std::string Home_Page_Url(const std::string& site, const std::string& sw_code);

} // namespace lumarsel
