#pragma once

// The Lawicel/SLCAN serial protocol (CANable with slcan firmware, USBtin,
// CANUSB and their clones) as text, without any port: the commands a host
// sends, the lines an adapter answers, and the adapter's 16-bit time stamps
// made steady. Both sides are here, so that the tests can play an adapter.

#include "CanFrame.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::canbus::slcan {

constexpr char Ok = '\r';
constexpr char Refused = '\x07'; // BEL: the adapter's answer to a command it cannot do

// The longest line either side sends: "T" 8 id digits, length, 16 data
// digits, 4 time-stamp digits.
constexpr size_t Max_Line = 30;

// The bit rates of the commands S0 to S8, in bit/s.
constexpr uint32_t Bit_Rates[] = {10000,  20000,  50000,  100000, 125000,
                                  250000, 500000, 800000, 1000000};
// The digit of the S command for a bit rate; nullopt for a rate it has none for.
std::optional<char> Bit_Rate_Code(uint32_t bit_rate);

// "t1232AABB\r": a frame as the host sends it (and as an adapter hands one
// on, with the time stamp's four hex digits before the CR).
std::string Frame_Line(const Can_Frame& frame, std::optional<uint16_t> stamp = std::nullopt);

// A frame line without its CR ("t1232AABB", "R123456784", optionally
// followed by a stamp when `stamped` allows it); nullopt when malformed.
struct Stamped_Frame {
    Can_Frame Frame;
    std::optional<uint16_t> Stamp;
};
std::optional<Stamped_Frame> Parse_Frame(std::string_view line, bool stamped);

// Splits a byte stream into lines at CR, and a BEL into a line of its own;
// LF is passed over. A line longer than Max_Line is cut off and given as
// Overlong once its CR comes, so that the stream is in step again.
class Line_Reader {
public:
    struct Line {
        enum Kind { Plain, Refused, Overlong } What = Plain;
        std::string Text; // without its CR
    };
    void Feed(std::string_view bytes, std::vector<Line>& lines);

private:
    std::string partial_;
    bool overlong_ = false;
};

// What an adapter answers, one line each.
struct Answer {
    enum class Kind {
        Ok,      // an empty line: the command was done
        Refused, // BEL
        Sent,    // "z" or "Z": a frame was taken for sending
        Frame,   // a frame from the bus
        Status,  // "Fxx": the status flags
        Other,   // a version, a serial number, or a line of no known form
    };
    Kind What = Kind::Other;
    Stamped_Frame Frame;
    uint8_t Flags = 0; // of Status
    std::string Text;  // the line, for a message
};
Answer Parse_Answer(const Line_Reader::Line& line);

// The status flags of "F".
enum Status_Flag : uint8_t {
    Receive_Full = 0x01,
    Transmit_Full = 0x02,
    Error_Warning = 0x04,
    Data_Overrun = 0x08,
    Error_Passive = 0x20,
    Arbitration_Lost = 0x40,
    Bus_Error = 0x80,
};

// What a host asks, one line each (the adapter's side).
struct Command {
    enum class Kind {
        Open,        // O
        Listen,      // L: open, listening only
        Close,       // C
        Bit_Rate,    // Sn: Code is n
        Time_Stamps, // Z0 / Z1: On
        Status,      // F
        Version,     // V
        Serial,      // N
        Transmit,    // t, T, r, R
        Unknown,     // anything else, refused
    };
    Kind What = Kind::Unknown;
    char Code = 0;
    bool On = false;
    Can_Frame Frame;
};
Command Parse_Command(std::string_view line);

// The adapter's millisecond stamps counted on: they wrap at 60000 (Lawicel)
// or, on adapters that count all 16 bits, at 65536, which a stamp of 60000
// or more shows. A gap longer than one wrap cannot be seen here; the
// caller's Stamp_Clock sets its anchor again then.
class Stamp_Counter {
public:
    std::chrono::microseconds Next(uint16_t stamp);

private:
    bool started_ = false;
    uint32_t period_ = 60000;
    uint16_t last_ = 0;
    int64_t total_ms_ = 0;
};

} // namespace lumarsel::canbus::slcan
