/*
 * Asks the web site for the newest version and decides whether it is newer than this build. Both
 * version texts become whole numbers, which are then compared; -1 marks a text that can't be read
 * as a version.
 */
#include "VersionCheck.h"

#include "common/Text.h"
#include "shell/WebSite.h"

#include <algorithm>
#include <cctype>

namespace lumarsel {

int Conv_Version(std::string_view ver_str) {
    const size_t blank = ver_str.find(' ');
    const std::string_view version =
        Trim(blank == std::string_view::npos ? ver_str : ver_str.substr(blank + 1));
    // Five characters reach up to index 4; later ones are ignored. "1.000" has no blank, so it is
    // read from its start and gives 1000.
    if (version.size() < 5) return -1;
    // The second character, normally the point, is skipped whatever it is.
    const char digits[] = {version[0], version[2], version[3], version[4]};
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

bool Is_Newer_Version(std::string_view reply) {
    const std::string_view trimmed = Trim(reply);
    std::string upper(trimmed);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The site's answer when it knows no version.
    if (upper.empty() || upper == "VER. 0.000") return false;
    const int local = Conv_Version(Program_Version);
    const int remote = Conv_Version(trimmed);
    // An unreadable reply, such as an HTML page, thus never announces an update.
    return local != -1 && remote != -1 && remote > local;
}

bool Check_Version(HttpGet& http, const std::string& site, const std::string& sw_code) {
    return Is_Newer_Version(http.Get(Version_Query_Url(site, sw_code)));
}

} // namespace lumarsel
