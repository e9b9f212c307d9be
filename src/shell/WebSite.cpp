/*
 * Joins site, fixed path and software code as they stand, so `site` needs its scheme and must not
 * end in a slash.
 */
#include "WebSite.h"

namespace lumarsel {

std::string Version_Query_Url(const std::string& site, const std::string& sw_code) {
    return site + "/home/download/GetversionSW.asp?nomesw=" + sw_code;
}

std::string Download_Page_Url(const std::string& site) {
    return site + "/Home/download/download.asp#HD40718";
}

std::string Home_Page_Url(const std::string& site, const std::string& sw_code) {
    return site + "/HOME/default.asp?frompg=" + sw_code;
}

} // namespace lumarsel
