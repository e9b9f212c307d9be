/*
 * Checks how a version number is read out of text and when a site's reply counts as newer.
 * Conv_Version is called directly on a table of texts, while Check_Version gets a scripted client
 * that returns one fixed body and records each address, so no request leaves the process.
 */
#include "shell/VersionCheck.h"
#include "shell/WebSite.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lumarsel;

namespace {

class Scripted_Get : public HttpGet {
public:
    explicit Scripted_Get(std::string body) : body_(std::move(body)) {}
    std::string Get(const std::string& url) override {
        urls.push_back(url);
        return body_;
    }
    std::vector<std::string> urls;

private:
    std::string body_;
};

} // namespace

TEST(Conv_Version, ReadsTheFourDigitsAroundThePoint) {
    // In "10.01" the skipped second character is the 0, so the point falls where a digit must
    // stand and the result is -1.
    const std::pair<const char*, int> cases[] = {
        {"VER. 1.000", 1000},    {"VER. 1.002", 1002},
        {"1.002", 1002},         {"ver.  2.345  ", 2345},
        {"VER. 1,234", 1234}, // the second character is skipped
        {"VER. 10.01", -1},      {"VER. 1.00", -1},
        {"VER. 1.0a0", -1},      {"", -1},
        {"VER. ", -1},           {"VER. 1.2345", 1234},
        {"X 1.000 2.000", 1000}, // only the first five characters count
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(Conv_Version(text), number) << text;
}

TEST(Check_Version, NewerOnlyWhenTheSiteNamesAHigherVersion) {
    // The threshold is 1000: 1.001 is newer, 1.000 is not. The last reply gives its length because
    // a NUL would otherwise cut it short.
    const std::pair<std::string, bool> cases[] = {
        {"VER. 1.001", true},
        {" \r\nVER. 1.001\r\n", true},
        {"1.002", true},
        {"ver. 9.999", true},
        {"VER. 1.000", false},
        {"VER. 0.999", false},
        {"VER. 0.000", false},
        {"ver. 0.000 ", false},
        {"VER. 10.01", false},
        {"", false}, // any failure of the request
        {"<html>Not Found</html>", false},
        {std::string("VER. \0\x01\x02\xff\xfe", 10), false},
    };
    for (const auto& [reply, newer] : cases) {
        Scripted_Get http(reply);
        EXPECT_EQ(Check_Version(http, "http://127.0.0.1:8080", "SW40718"), newer) << reply;
        // Comparing the whole list also proves that each check makes exactly one request.
        EXPECT_EQ(http.urls,
                  std::vector<std::string>{
                      "http://127.0.0.1:8080/home/download/GetversionSW.asp?nomesw=SW40718"});
    }
}
