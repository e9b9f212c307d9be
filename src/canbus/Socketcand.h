#pragma once

// The socketcand protocol in raw mode, as text: the elements `< ... >` the
// server and its clients exchange, without any socket. The forms are those
// the socketcand daemon writes and python-can's socketcand client reads and
// writes, so that either can be at the other end.

#include "CanFrame.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::canbus::socketcand {

// The port socketcand listens on unless told otherwise.
constexpr uint16_t Default_Port = 29536;

// The longest element either side takes. The longest raw-mode element is a
// CAN FD frame from a daemon (about 170 characters); anything longer is not
// this protocol.
constexpr size_t Max_Element = 256;

// A bus name: at most this many characters, none of them a blank, '<' or '>'.
constexpr size_t Max_Bus_Name = 64;

// Splits the bytes received on a connection into complete elements, however
// the bytes were cut into pieces. Blanks (space, tab, CR, LF) between
// elements are passed over; any other byte outside an element, a '<' inside
// one, or an element longer than Max_Element breaks the stream for good.
class Element_Reader {
public:
    // Appends the elements completed by `bytes` to `elements`, each from its
    // '<' to its '>'. False once the stream is broken; Error() says why.
    bool Feed(std::string_view bytes, std::vector<std::string>& elements);
    bool Broken() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    std::string partial_; // from the '<' of the element not yet complete
    bool inside_ = false;
    std::string error_;
};

enum class Kind {
    Hi,      // < hi >: the server's greeting
    Ok,      // < ok >
    Error,   // < error TEXT >
    Open,    // < open BUS >
    Rawmode, // < rawmode >
    Echo,    // < echo >: answered with itself
    Send,    // < send ID LEN B0 B1 ... >: a client puts a frame on the bus
    Frame,   // < frame ID SECONDS.MICROS DATAHEX >: the server hands one on
    Other,   // any other command word (BCM mode, CAN FD, RTR, statistics)
};

struct Element {
    Kind What = Kind::Other;
    std::string Text; // the bus of Open, the words of Error, the command word of Other
    Can_Frame Frame;  // of Send and Frame
    std::chrono::microseconds Time{0}; // of Frame: since 1970 on the server's clock
};

// The element `< ... >` (as Element_Reader yields it) or nothing when it is
// malformed: no command word, a known command with missing, extra or bad
// words, an id or data out of range.
//
// An id of exactly eight hex digits is extended, as socketcand decides; an id
// of fewer digits is standard when it fits 11 bits and extended otherwise,
// since python-can writes extended ids without leading zeros. Data bytes of
// `send` are one or two hex digits each; the data of `frame` is hex digits,
// two per byte, in one word or in several.
std::optional<Element> Parse(std::string_view element);

std::string Hi();
std::string Ok();
// `< error TEXT >`; a '<' or '>' or a control character in the text
// becomes a blank.
std::string Error_Element(std::string_view text);
std::string Open(std::string_view bus);
std::string Rawmode();
std::string Echo();
// `< send 123 2 01 F1 >`: the id with three hex digits, or eight when
// extended; the length in decimal; each byte as two hex digits.
std::string Send(const Can_Frame& frame);
// `< frame 123 1700000000.123456 01F1 >`, as the socketcand daemon writes it:
// the data in one word, which is left empty (two blanks before '>') for a
// frame without data. python-can needs that empty word.
std::string Frame(const Can_Frame& frame, std::chrono::microseconds time);

// A bus name as `open` takes it: 1 to Max_Bus_Name printable characters,
// none of them a blank, '<' or '>'.
bool Valid_Bus_Name(std::string_view bus);

} // namespace lumarsel::canbus::socketcand
