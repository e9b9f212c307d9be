// Hand-written so that the configurator needs no Qt Network for one GET of a
// small version file.

#include "SocketHttpGet.h"

#include "common/TcpConnection.h"
#include "shell/WebSite.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace lumarsel {
namespace {

using Clock = tcp::Clock;

// HTTP/1.0: the server sends the whole answer and closes.
std::optional<std::string> Receive_All(tcp::Connection& s, size_t size_limit,
                                       Clock::time_point deadline) {
    using Kind = tcp::Connection::Received::Kind;
    std::string answer;
    char buffer[4096];
    for (;;) {
        // The deadline is a fixed point in time, not a span per wait, so a server that sends a few
        // bytes at a time can't stretch the total.
        if (!s.Wait(false, deadline)) return std::nullopt;
        const tcp::Connection::Received got = s.Receive(buffer, sizeof buffer);
        if (got.What == Kind::Closed) return answer;
        if (got.What == Kind::Failed) return std::nullopt;
        answer.append(buffer, got.Size);
        // Tested after each piece is added, so the text can pass the limit by at most one buffer
        // before it is given up; an answer of exactly the limit is accepted.
        if (answer.size() > size_limit) return std::nullopt;
    }
}

// Changes ASCII letters only, whatever the locale, and leaves bytes beyond ASCII as they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Same_Ignoring_Case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool All_Of(std::string_view text, bool (*allowed)(char)) {
    return std::all_of(text.begin(), text.end(), allowed);
}

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

bool Name_Char(char c) {
    return Digit(c) || (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '-' || c == '.' || c == '_';
}

bool Ipv6_Char(char c) {
    return Digit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f') || c == ':' || c == '.';
}

// The port after the host's colon; an empty one is the default.
bool Parse_Port(std::string_view text, Http_Url& url) {
    // "host:" keeps port 80 and leaves port_given false, so the Host header names no port.
    if (text.empty()) return true;
    unsigned value = 0;
    // from_chars stops quietly at the first character that is no digit, so the digits are checked
    // beforehand. Five digits always fit an unsigned; 65536 to 99999 are then refused by the range
    // test.
    if (text.size() > 5 || !All_Of(text, Digit) ||
        std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc() ||
        value == 0 || value > 65535)
        return false;
    url.port = static_cast<uint16_t>(value);
    url.port_given = true;
    return true;
}

// Splits the authority into host and port, and fills `url` only with parts that passed their
// checks. For "[::1]:8080" the closing bracket is at 4, so the host is "::1" and the port "8080".
// The brackets are needed because the colons of an IPv6 address would otherwise be taken for the
// one before the port.
bool Parse_Authority(std::string_view authority, Http_Url& url) {
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') return false;
        if (!after.empty()) port = after.substr(1);
        // A colon is required, so an IPv4 address or a name in brackets is refused.
        if (host.find(':') == std::string_view::npos || !All_Of(host, Ipv6_Char)) return false;
    } else {
        // The first colon splits: in "a:1:2" the port text is "1:2", which Parse_Port refuses.
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!All_Of(host, Name_Char)) return false;
    }
    if (host.empty() || !Parse_Port(port, url)) return false;
    url.host.assign(host.begin(), host.end());
    std::transform(url.host.begin(), url.host.end(), url.host.begin(), Lower);
    return true;
}

// Path and query as the request line carries them: blanks, controls, bytes
// beyond ASCII and the few characters an address may not hold are encoded.
std::string Encode_Target(std::string_view target) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // A target must begin with a slash: an empty one becomes "/" and "?x=1" becomes "/?x=1".
    std::string encoded = target.empty() || target[0] != '/' ? "/" : "";
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        // A line break is encoded too, so it can't end the request line early. "/a b" becomes
        // "/a%20b"; a percent sign passes unchanged, so text that is already encoded isn't encoded
        // twice. The range tests come before strchr, which would also find a zero byte, as the end
        // of its list.
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

} // namespace

std::optional<Http_Url> Parse_Http_Url(std::string_view text) {
    constexpr std::string_view scheme = "http://";
    if (!Same_Ignoring_Case(text.substr(0, scheme.size()), scheme)) return std::nullopt;
    text.remove_prefix(scheme.size());
    // The fragment is for the client alone and isn't sent. It goes first, so that a slash or
    // question mark inside it can't be taken for the end of the authority.
    text = text.substr(0, text.find('#'));
    const size_t end_of_authority = std::min(text.find_first_of("/?"), text.size());
    Http_Url url;
    if (!Parse_Authority(text.substr(0, end_of_authority), url)) return std::nullopt;
    url.target = Encode_Target(text.substr(end_of_authority));
    return url;
}

bool Is_Reserved_Invalid(std::string_view host) {
    // A fully qualified name may end in a point, so "x.invalid." counts as well.
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    constexpr std::string_view invalid = "invalid";
    if (host.size() < invalid.size() ||
        !Same_Ignoring_Case(host.substr(host.size() - invalid.size()), invalid))
        return false;
    // Only a whole last label counts: "updates.invalid" has a point before the word and matches,
    // "notinvalid" has a "t" there and doesn't.
    return host.size() == invalid.size() || host[host.size() - invalid.size() - 1] == '.';
}

std::string Http_Request(const Http_Url& url) {
    // Http_Url holds an IPv6 host without brackets; the header needs them back to set the address
    // apart from the port.
    std::string host = url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
    if (url.port_given) host += ":" + std::to_string(url.port);
    return "GET " + url.target + " HTTP/1.0\r\nHost: " + host +
           "\r\nAccept: " + Version_Query_Accept + "\r\nUser-Agent: Lumarsel/" + Program_Version +
           "\r\n\r\n";
}

// The status line of an HTTP/1.x answer: "HTTP/1." and one digit, a blank,
// and a three-digit status followed by a blank or the end of the line.
bool Success_Status(std::string_view line) {
    constexpr std::string_view version = "HTTP/1.";
    // The length test comes first because it covers each index used below. In "HTTP/1.1 200 OK"
    // the digit is at 7, the blank at 8, the code at 9 to 11, and the rest is " OK".
    if (line.size() < version.size() + 5 || line.substr(0, version.size()) != version ||
        !Digit(line[version.size()]) || line[version.size() + 1] != ' ')
        return false;
    const std::string_view code = line.substr(version.size() + 2, 3);
    const std::string_view rest = line.substr(version.size() + 5);
    return All_Of(code, Digit) && code[0] == '2' && (rest.empty() || rest[0] == ' ');
}

std::optional<std::string> Http_Body(std::string_view answer) {
    // Without the blank line the head is incomplete, and the answer counts as failed whatever its
    // status.
    const size_t end_of_head = answer.find("\r\n\r\n");
    if (end_of_head == std::string_view::npos) return std::nullopt;
    if (!Success_Status(answer.substr(0, answer.find("\r\n")))) return std::nullopt;
    return std::string(answer.substr(end_of_head + 4));
}

// Runs the whole exchange under one deadline: parse, resolve, connect, send, receive, then cut out
// the body. Each failure on the way gives an empty string, so a caller can't tell it from a
// successful answer with an empty body.
std::string SocketHttpGet::Get(const std::string& url_text) {
    const std::optional<Http_Url> url = Parse_Http_Url(url_text);
    // Has to come before Resolve, which would start a name lookup.
    if (!url || Is_Reserved_Invalid(url->host)) return {};
    const Clock::time_point deadline = Clock::now() + time_limit_;
    std::string reason;
    tcp::Connection socket =
        tcp::Connection::Open(tcp::Resolve(url->host, url->port, deadline), deadline, reason);
    if (!socket || socket.Send_All(Http_Request(*url), deadline) != tcp::Connection::Sent::All)
        return {};
    const std::optional<std::string> answer = Receive_All(socket, size_limit_, deadline);
    if (!answer) return {};
    return Http_Body(*answer).value_or(std::string());
}

} // namespace lumarsel
