#include "shell/SocketHttpGet.h"
#include "shell/WebSite.h"
#include "support/LoopbackHttpServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

using namespace lumarsel;
using lumarsel::test::Loopback_Http_Server;
using namespace std::chrono_literals;

TEST(Parse_Http_Url, SplitsHostPortAndTarget) {
    const struct {
        const char* text;
        const char* host;
        uint16_t port;
        bool port_given;
        const char* target;
    } cases[] = {
        {"http://127.0.0.1:8080/home/x.asp?nomesw=SW40718", "127.0.0.1", 8080, true,
         "/home/x.asp?nomesw=SW40718"},
        {"HTTP://Updates.Lumarsel.INVALID", "updates.lumarsel.invalid", 80, false, "/"},
        {"http://localhost:80", "localhost", 80, true, "/"},
        {"http://localhost:/v", "localhost", 80, false, "/v"},
        {"http://[::1]:8081/v", "::1", 8081, true, "/v"},
        {"http://[::FFFF:127.0.0.1]", "::ffff:127.0.0.1", 80, false, "/"},
        {"http://h?q=1#part", "h", 80, false, "/?q=1"},
        {"http://h/download.asp#HD40718", "h", 80, false, "/download.asp"},
        {"http://h/a b\"<\x7f\xc3\xa9?x=%41", "h", 80, false, "/a%20b%22%3C%7F%C3%A9?x=%41"},
    };
    for (const auto& c : cases) {
        const std::optional<Http_Url> url = Parse_Http_Url(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->port_given, c.port_given) << c.text;
        EXPECT_EQ(url->target, c.target) << c.text;
    }
}

TEST(Parse_Http_Url, RefusesOtherSchemesAndUnusableHostsOrPorts) {
    for (const char* text : {"https://127.0.0.1/v",
                             "ftp://127.0.0.1/v",
                             "not a url",
                             "",
                             "http:/127.0.0.1/",
                             "http://",
                             "http:///v",
                             "http://:80/v",
                             "http://user:secret@127.0.0.1/v",
                             "http://127.0.0.1:0/",
                             "http://127.0.0.1:65536/",
                             "http://127.0.0.1:8x/",
                             "http://127.0.0.1:-1/",
                             "http://a:1:2/",
                             "http://bad host/",
                             "http://h%41/",
                             "http://[::1/",
                             "http://[::1]x/",
                             "http://[]/",
                             "http://[example]/",
                             "http://[::1%lo]/"})
        EXPECT_FALSE(Parse_Http_Url(text)) << text;
}

TEST(Is_Reserved_Invalid, OnlyNamesUnderTheInvalidDomain) {
    for (const char* name : {"invalid", "updates.lumarsel.invalid", "X.INVALID", "a.invalid."})
        EXPECT_TRUE(Is_Reserved_Invalid(name)) << name;
    for (const char* name : {"", "127.0.0.1", "localhost", "notinvalid", "invalid.example",
                             "a.invalidx", "a.in-valid"})
        EXPECT_FALSE(Is_Reserved_Invalid(name)) << name;
}

TEST(Http_Body, OnlyAWholeAnswerWithASuccessStatusHasABody) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nVER. 1.001\r\n", "VER. 1.001\r\n"},
        {"HTTP/1.1 204 No Content\r\n\r\n", ""},
        {"HTTP/1.0 299\r\n\r\nx\r\n\r\ny", "x\r\n\r\ny"},
        {std::string("HTTP/1.0 200 OK\r\n\r\n\0\xff", 21), std::string("\0\xff", 2)},
        {"HTTP/1.0 404 Not Found\r\n\r\nVER. 9.999", std::nullopt},
        {"HTTP/1.1 500 Internal Server Error\r\n\r\nVER. 9.999", std::nullopt},
        {"HTTP/1.0 199 Early\r\n\r\nx", std::nullopt},
        {"HTTP/1.0 301 Moved\r\nLocation: /x\r\n\r\n", std::nullopt},
        {"HTTP/1.0 2OO OK\r\n\r\nx", std::nullopt},
        {"HTTP/1.0 +200 OK\r\n\r\nx", std::nullopt},
        {"HTTP/1.0\r\n\r\nx", std::nullopt},
        {"ICY 200 OK\r\n\r\nx", std::nullopt},
        // Only HTTP/1.x with a status of exactly three digits.
        {"HTTP/1.0 0200 OK\r\n\r\nx", std::nullopt},
        {"HTTP/1.0 2000 OK\r\n\r\nx", std::nullopt},
        {"HTTP/9.9 299\r\n\r\nx", std::nullopt},
        {"HTTP/2 200\r\n\r\nx", std::nullopt},
        {"HTTP/1.10 200\r\n\r\nx", std::nullopt},
        {"HTTP/1.0  200 OK\r\n\r\nx", std::nullopt},
        {"HTTP/1.0 20\r\n\r\nx", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", std::nullopt}, // cut off in the head
        {"VER. 9.999", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [answer, body] : cases)
        EXPECT_EQ(Http_Body(answer), body) << answer;
}

TEST(SocketHttpGet, SendsAPlainHttp10RequestAndReturnsTheBody) {
    Loopback_Http_Server server(Loopback_Http_Server::Ok("VER. 1.001\r\n"));
    SocketHttpGet http;
    EXPECT_EQ(http.Get(Version_Query_Url(server.Url(), "SW40718")), "VER. 1.001\r\n");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              "GET /home/download/GetversionSW.asp?nomesw=SW40718 HTTP/1.0\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server.Port()) +
                  "\r\n"
                  "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                  "User-Agent: Lumarsel/" +
                  Program_Version + "\r\n\r\n");
    EXPECT_TRUE(Check_Version(http, server.Url(), "SW40718"));

    // A binary body comes back as it is; it is simply not a version.
    server.Set_Answer(Loopback_Http_Server::Ok(std::string("\0\xff\x01VER", 6)));
    EXPECT_EQ(http.Get(server.Url() + "/v"), std::string("\0\xff\x01VER", 6));
    EXPECT_FALSE(Check_Version(http, server.Url(), "SW40718"));
}

TEST(SocketHttpGet, LooksUpANameAndTriesEachOfItsAddresses) {
    // localhost may name ::1 first, where this server does not listen.
    Loopback_Http_Server server(Loopback_Http_Server::Ok("VER. 1.001"));
    SocketHttpGet http;
    const std::string port = std::to_string(server.Port());
    EXPECT_EQ(http.Get("http://localhost:" + port + "/v"), "VER. 1.001");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("\r\nHost: localhost:" + port + "\r\n"), std::string::npos);
}

TEST(SocketHttpGet, ReachesTheIpv6LoopbackAddress) {
    Loopback_Http_Server server(Loopback_Http_Server::Ok("VER. 1.001"), true);
    if (!server.Listening()) GTEST_SKIP() << "this system has no IPv6 loopback address";
    SocketHttpGet http;
    EXPECT_EQ(http.Get(server.Url() + "/v"), "VER. 1.001");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(
        server.Requests()[0].find("\r\nHost: [::1]:" + std::to_string(server.Port()) + "\r\n"),
        std::string::npos);
}

TEST(SocketHttpGet, EveryFailingAnswerGivesAnEmptyReply) {
    const size_t size_limit = 1024;
    const std::string at_limit = Loopback_Http_Server::Ok(std::string(1024 - 44, 'V'));
    ASSERT_EQ(at_limit.size(), size_limit);
    Loopback_Http_Server server(at_limit);
    SocketHttpGet http(300ms, size_limit);
    EXPECT_EQ(http.Get(server.Url() + "/v"), std::string(1024 - 44, 'V'));
    const struct {
        const char* name;
        std::string answer;
        std::chrono::milliseconds delay;
    } cases[] = {
        {"error status", "HTTP/1.0 404 Not Found\r\n\r\nVER. 9.999", {}},
        {"not HTTP", "VER. 9.999", {}},
        {"closed without answer", "", {}},
        {"one byte over the size limit", at_limit + "V", {}},
        {"far over the size limit", Loopback_Http_Server::Ok(std::string(200000, 'V')), {}},
        {"no answer within the time limit", Loopback_Http_Server::Ok("VER. 9.999"), 1000ms},
    };
    for (const auto& c : cases) {
        server.Set_Answer(c.answer, c.delay);
        const size_t asked = server.Requests().size();
        EXPECT_EQ(http.Get(server.Url() + "/v"), "") << c.name;
        EXPECT_EQ(server.Requests().size(), asked + 1) << c.name; // it did reach the server
    }
}

TEST(SocketHttpGet, RefusedAddressesSendNothing) {
    Loopback_Http_Server server(Loopback_Http_Server::Ok("VER. 9.999"));
    SocketHttpGet http(300ms);
    const std::string port = std::to_string(server.Port());
    for (const std::string& url :
         {"ftp://127.0.0.1:" + port + "/v", "https://127.0.0.1:" + port + "/v",
          "http://user@127.0.0.1:" + port + "/v", std::string("not a url"),
          std::string("http://updates.lumarsel.invalid/v"),
          std::string("http://updates.lumarsel.invalid.:") + port + "/v"})
        EXPECT_EQ(http.Get(url), "") << url;
    EXPECT_TRUE(server.Requests().empty());
}

TEST(SocketHttpGet, ClosedPortOrNoTimeLeftFails) {
    int closed_port = 0;
    {
        Loopback_Http_Server gone;
        closed_port = gone.Port();
    }
    EXPECT_EQ(SocketHttpGet(300ms).Get("http://127.0.0.1:" + std::to_string(closed_port) + "/v"),
              "");
    // With no time at all, a name lookup is abandoned while it runs and
    // finishes later on its own.
    Loopback_Http_Server server(Loopback_Http_Server::Ok("VER. 9.999"));
    const std::string port = std::to_string(server.Port());
    for (const std::string host : {"localhost", "127.0.0.1"})
        EXPECT_EQ(SocketHttpGet(0ms).Get("http://" + host + ":" + port + "/v"), "") << host;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(SocketHttpGet().Get("http://localhost:" + port + "/v"), "VER. 9.999");
}
