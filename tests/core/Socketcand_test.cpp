// The socketcand protocol's text: elements cut out of a byte stream, frames
// to elements and back, in the forms the socketcand daemon and python-can
// write; the bus addresses a user types.

#include "canbus/BusAddress.h"
#include "canbus/Socketcand.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumarsel::canbus {
namespace {

namespace sc = socketcand;
using namespace std::chrono_literals;

// Builds the frames used by the tests. Length is taken from the size of the data and nothing
// checks it here, so a caller must pass no more bytes than Data can hold; the longest list used is
// eight. An id is stored as given, and Extended alone says which kind it is: 0x12 may be either.
Can_Frame Make(uint32_t id, bool extended, std::vector<uint8_t> data) {
    Can_Frame frame;
    frame.Id = id;
    frame.Extended = extended;
    frame.Length = uint8_t(data.size());
    for (size_t n = 0; n < data.size(); ++n)
        frame.Data[n] = data[n];
    return frame;
}

// Runs all pieces through one reader, so an element begun in one piece can be finished by a later
// one. The first refused piece ends the loop, while the elements cut out before it stay in the
// result. The error is written on every call and is empty when nothing broke, so one string can
// serve several calls.
std::vector<std::string> Elements(const std::vector<std::string>& pieces, std::string* error) {
    sc::Element_Reader reader;
    std::vector<std::string> elements;
    for (const std::string& piece : pieces)
        if (!reader.Feed(piece, elements)) break;
    *error = reader.Error();
    return elements;
}

TEST(SocketcandSend, WritesAndReadsEachFrame) {
    // The number of id digits carries the kind of frame: three for a standard id, eight for an
    // extended one. That is why extended 0x12 must be written as 00000012; as 012 it would read
    // back as a standard id. The length is decimal and each byte has two upper case digits.
    const struct {
        Can_Frame frame;
        const char* text;
    } cases[] = {
        {Make(0x123, false, {}), "< send 123 0 >"},
        {Make(0x7FF, false, {0x01, 0xF1}), "< send 7FF 2 01 F1 >"},
        {Make(0x005, false, {0, 1, 2, 3, 4, 5, 6, 0xFF}), "< send 005 8 00 01 02 03 04 05 06 FF >"},
        {Make(0x1AAAAAAA, true, {0x01, 0xF1}), "< send 1AAAAAAA 2 01 F1 >"},
        {Make(0x12, true, {0xAB}), "< send 00000012 1 AB >"},
        {Make(0x1FFFFFFF, true, {}), "< send 1FFFFFFF 0 >"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sc::Send(c.frame), c.text);
        // Parsing the same text checks the way back. The assertion has to come before the element
        // is used, since a refused text gives an empty optional.
        const auto element = sc::Parse(c.text);
        ASSERT_TRUE(element) << c.text;
        EXPECT_EQ(element->What, sc::Kind::Send);
        EXPECT_EQ(element->Frame, c.frame) << c.text;
    }
}

// What other clients write: the daemon's protocol description (bytes without
// leading zeros) and python-can 4.1 (ids without leading zeros, lower case
// bytes, an extended id below 0x800 is not told apart).
TEST(SocketcandSend, ReadsTheFormsOtherClientsWrite) {
    // With fewer than eight digits the value decides: 5 fits in 11 bits and becomes a standard id,
    // while 800 is one above 0x7FF and so must be extended although it has three digits. Blanks
    // are equally free: a tab, doubled blanks, or none beside the brackets all separate or end
    // words.
    const struct {
        const char* text;
        Can_Frame frame;
    } cases[] = {
        {"< send 1AAAAAAA 2 1 F1 >", Make(0x1AAAAAAA, true, {0x01, 0xF1})},
        {"< send 5 3 a 0 ff >", Make(0x005, false, {0x0A, 0x00, 0xFF})},
        {"< send 1ABCDE 1 7 >", Make(0x1ABCDE, true, {0x07})},
        {"< send 800 0  >", Make(0x800, true, {})},
        {"<send\t123  1 2>", Make(0x123, false, {0x02})},
    };
    for (const auto& c : cases) {
        const auto element = sc::Parse(c.text);
        ASSERT_TRUE(element) << c.text;
        EXPECT_EQ(element->What, sc::Kind::Send) << c.text;
        EXPECT_EQ(element->Frame, c.frame) << c.text;
    }
}

TEST(SocketcandFrame, WritesWhatTheDaemonWritesAndReadsItBack) {
    // The time is in seconds with exactly six decimals, so 23424242us becomes 23.424242 and a
    // single microsecond keeps its leading zeros as .000001. A frame element has no length word;
    // on reading, the length follows from the data digits, two to a byte.
    const struct {
        Can_Frame frame;
        std::chrono::microseconds time;
        const char* text;
    } cases[] = {
        {Make(0x123, false, {0x11, 0x22, 0x33, 0x44}), 23424242us,
         "< frame 123 23.424242 11223344 >"},
        // No data: the data word is empty, two blanks before '>'.
        {Make(0x1AAAAAAA, true, {}), 1700000000000001us, "< frame 1AAAAAAA 1700000000.000001  >"},
        {Make(0x000, false, {0, 1, 2, 3, 4, 5, 6, 0xFE}), 0us,
         "< frame 000 0.000000 00010203040506FE >"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sc::Frame(c.frame, c.time), c.text);
        const auto element = sc::Parse(c.text);
        ASSERT_TRUE(element) << c.text;
        EXPECT_EQ(element->What, sc::Kind::Frame);
        EXPECT_EQ(element->Frame, c.frame) << c.text;
        EXPECT_EQ(element->Time, c.time) << c.text;
    }
    // The protocol description writes the bytes apart, and times vary.
    const auto apart = sc::Parse("< frame 123 23.4 11 22 3344 >");
    // Data words are joined before they are counted, so 11, 22 and 3344 make four bytes.
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->Frame, Make(0x123, false, {0x11, 0x22, 0x33, 0x44}));
    // A short fraction is filled up on the right: .4 means 400000us, not 4us.
    EXPECT_EQ(apart->Time, 23400000us);
    EXPECT_EQ(sc::Parse("< frame 123 5 >")->Time, 5s);
    // Digits after the sixth are cut off, not rounded, so 1.1234567 gives 1123456us where rounding
    // would give 1123457us.
    EXPECT_EQ(sc::Parse("< frame 123 1.1234567 >")->Time, 1123456us);
}

TEST(SocketcandElement, ReadsTheHandshakeAndOtherElements) {
    // An element with an unknown name is still well formed: it parses as Other and its Text holds
    // the name alone, so fdframe loses its remaining words. An error's words are joined by single
    // blanks, whatever stood between them, and an error without words is accepted.
    const struct {
        const char* text;
        sc::Kind what;
        const char* words;
    } cases[] = {
        {"< hi >", sc::Kind::Hi, ""},
        {"< ok >", sc::Kind::Ok, ""},
        {"< rawmode >", sc::Kind::Rawmode, ""},
        {"< echo >", sc::Kind::Echo, ""},
        {"< open can0 >", sc::Kind::Open, "can0"},
        {"< open vcan-1.x_y >", sc::Kind::Open, "vcan-1.x_y"},
        {"< error could not  open bus >", sc::Kind::Error, "could not open bus"},
        {"< error >", sc::Kind::Error, ""},
        {"< fdframe 123 00 1.000000 11 >", sc::Kind::Other, "fdframe"},
        {"< bcmmode >", sc::Kind::Other, "bcmmode"},
    };
    for (const auto& c : cases) {
        const auto element = sc::Parse(c.text);
        ASSERT_TRUE(element) << c.text;
        EXPECT_EQ(element->What, c.what) << c.text;
        EXPECT_EQ(element->Text, c.words) << c.text;
    }
    // The writers must give exactly the spelling that the table above shows Parse accepting.
    EXPECT_EQ(sc::Hi(), "< hi >");
    EXPECT_EQ(sc::Ok(), "< ok >");
    EXPECT_EQ(sc::Open("can0"), "< open can0 >");
    EXPECT_EQ(sc::Rawmode(), "< rawmode >");
    EXPECT_EQ(sc::Echo(), "< echo >");
    // The text cannot end the element early or break its line.
    EXPECT_EQ(sc::Error_Element("bad <x>\n"), "< error bad  x   >");
}

TEST(SocketcandElement, RefusesMalformedElements) {
    // Each text differs from an accepted form in a small way. The length must agree with the bytes
    // that follow: 2 with one byte and 1 with two are both refused. Id 20000000 is one above the
    // largest 29-bit id. Frame data needs whole pairs of digits, and the limit of eight bytes
    // holds for the joined words: 5 + 3 + 1 bytes are nine, so splitting them does not help.
    for (const char* text :
         {"", "<", ">", "<>", "< >", "send 123 0", "< send 123 0", "send 123 0 >",
          // send: length, count of bytes, byte and id digits, id range
          "< send 123 9 0 0 0 0 0 0 0 0 0 >", "< send 123 2 01 >", "< send 123 1 01 02 >",
          "< send 123 1 100 >", "< send 123 1 0x1 >", "< send 123 -1 >", "< send 123 10 >",
          "< send 12G 0 >", "< send 123456789 0 >", "< send 20000000 0 >", "< send 123 >",
          "< send >",
          // frame: time, data digits and length
          "< frame 123 >", "< frame 123 abc >", "< frame 123 1. >", "< frame 123 .5 >",
          "< frame 123 -1.0 >", "< frame 123 1.0 0 >", "< frame 123 1.0 0G >",
          "< frame 123 1.0 001122334455667788 >", "< frame 123 1.0 0011223344 556677 88 >",
          "< frame 1234567890123 1.0 >",
          // the handshake's words
          "< hi there >", "< ok ok >", "< rawmode 1 >", "< open >", "< open a b >",
          "< open aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa >",
          "< open \x01 >"}) {
        EXPECT_FALSE(sc::Parse(text)) << text;
    }
}

TEST(SocketcandReader, CutsElementsOutOfAnyPiecesOfTheStream) {
    // Blanks, tabs and line ends between elements are dropped, and two elements may also touch.
    // Inside an element everything is kept as it came, including the two blanks before '>' in the
    // frame without data.
    const std::string stream = "< hi >< ok >\r\n < frame 123 1.000000 11 >\t< frame 1AAAAAAA "
                               "2.000000  > < echo >";
    const std::vector<std::string> expected = {"< hi >", "< ok >", "< frame 123 1.000000 11 >",
                                               "< frame 1AAAAAAA 2.000000  >", "< echo >"};
    std::string error;
    EXPECT_EQ(Elements({stream}, &error), expected);
    EXPECT_EQ(error, "");
    // Cut in two at every place, and a byte at a time.
    for (size_t at = 0; at <= stream.size(); ++at)
        EXPECT_EQ(Elements({stream.substr(0, at), stream.substr(at)}, &error), expected) << at;
    // One character per piece makes the reader keep its unfinished element across many calls. The
    // cuts above also include both ends of the stream, where one of the two pieces is empty and
    // must change nothing.
    std::vector<std::string> bytes;
    for (const char c : stream)
        bytes.emplace_back(1, c);
    EXPECT_EQ(Elements(bytes, &error), expected);
}

TEST(SocketcandReader, BreaksOnBytesOutsideAnElementOrAnOverlongOne) {
    // The limit counts both brackets: '<', 254 blanks and '>' make 256 characters and pass, while
    // 255 blanks push the '>' to place 257. The run of '1' has no '>' at all, so the reader must
    // give up without waiting for one. An unfinished element is never handed out, as the nested
    // '<' shows.
    const struct {
        std::vector<std::string> pieces;
        std::vector<std::string> before; // the elements complete before the break
        const char* error;
    } cases[] = {
        {{"< hi >x< ok >"}, {"< hi >"}, "'x' outside an element"},
        {{"GET / HTTP/1.0\r\n"}, {}, "'G' outside an element"},
        {{"< ok >", "\x01"}, {"< ok >"}, "byte 0x01 outside an element"},
        {{"< ok > >"}, {"< ok >"}, "'>' outside an element"},
        {{"< send < ok >"}, {}, "'<' inside an element"},
        {{"< frame " + std::string(sc::Max_Element, '1')},
         {},
         "an element longer than 256 characters"},
        // The longest element taken, and one more character.
        {{"<" + std::string(sc::Max_Element - 2, ' ') + ">"},
         {"<" + std::string(sc::Max_Element - 2, ' ') + ">"},
         ""},
        {{"<" + std::string(sc::Max_Element - 1, ' '), ">"},
         {},
         "an element longer than 256 characters"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Elements(c.pieces, &error), c.before) << c.pieces[0];
        EXPECT_EQ(error, c.error) << c.pieces[0];
    }
    // Once broken, it stays broken.
    sc::Element_Reader reader;
    std::vector<std::string> elements;
    // After the first bad byte even a well-formed element is refused and nothing is appended, so
    // reading on takes a new reader.
    EXPECT_FALSE(reader.Feed("x", elements));
    EXPECT_FALSE(reader.Feed("< ok >", elements));
    EXPECT_TRUE(elements.empty());
    EXPECT_TRUE(reader.Broken());
}

// The Live window (a port left out is socketcand's) and lumarsel-devsim
// --can (the port required) read the same form.
TEST(BusAddress, ReadsHostPortAndBusAndRefusesTheRest) {
    const auto at = [](const char* host, uint16_t port, const char* bus) {
        return std::optional<Bus_Address>(Bus_Address{host, port, bus});
    };
    const std::optional<Bus_Address> refused;
    // Each text is read under both rules, which differ only when the port is left out. A missing
    // bus becomes can0, but a slash with nothing after it is refused. Ports run from 1 to 65535.
    // The brackets of an IPv6 address are taken off the host.
    const struct {
        const char* text;
        std::optional<Bus_Address> with_default; // port 29536 when left out
        std::optional<Bus_Address> port_required;
    } cases[] = {
        {"127.0.0.1:29537/can1", at("127.0.0.1", 29537, "can1"), at("127.0.0.1", 29537, "can1")},
        {"127.0.0.1:1", at("127.0.0.1", 1, "can0"), at("127.0.0.1", 1, "can0")},
        {"127.0.0.1:65535", at("127.0.0.1", 65535, "can0"), at("127.0.0.1", 65535, "can0")},
        {"[::1]:29536/can1", at("::1", 29536, "can1"), at("::1", 29536, "can1")},
        {"localhost", at("localhost", sc::Default_Port, "can0"), refused},
        {"localhost/vcan0", at("localhost", sc::Default_Port, "vcan0"), refused},
        {"[::1]", at("::1", sc::Default_Port, "can0"), refused},
        {"", refused, refused},
        {":29536", refused, refused},
        {"127.0.0.1:", refused, refused},
        {"127.0.0.1:0", refused, refused},
        {"127.0.0.1:65536", refused, refused},
        {"127.0.0.1:-1", refused, refused},
        {"127.0.0.1:x", refused, refused},
        {"127.0.0.1:29536/", refused, refused},
        {"127.0.0.1:29536/two words", refused, refused},
        {"127.0.0.1:29536/<can>", refused, refused},
        {"::1:29536", refused, refused}, // an IPv6 address needs its brackets
        {"[::1", refused, refused},
        {"[::1]29536", refused, refused},
        {"[]:29536", refused, refused},
        {"local host:29536", refused, refused},
    };
    // A failed ASSERT_EQ returns from this lambda alone, so the remaining addresses are still
    // tried. The fields are compared one by one, which makes a failure name the field that
    // differs.
    const auto same = [](const std::optional<Bus_Address>& got,
                         const std::optional<Bus_Address>& expected, const char* text) {
        ASSERT_EQ(got.has_value(), expected.has_value()) << text;
        // Both are empty here, as the check above has passed, and there is nothing to dereference.
        if (!got) return;
        EXPECT_EQ(got->Host, expected->Host) << text;
        EXPECT_EQ(got->Port, expected->Port) << text;
        EXPECT_EQ(got->Bus, expected->Bus) << text;
    };
    for (const auto& c : cases) {
        same(Parse_Bus_Address(c.text, sc::Default_Port), c.with_default, c.text);
        same(Parse_Bus_Address(c.text, std::nullopt), c.port_required, c.text);
    }
}

} // namespace
} // namespace lumarsel::canbus
