#pragma once

// One interface over every way this program reaches a CAN bus: the
// socketcand protocol (the virtual bus lumarsel-canbus, a socketcand daemon),
// a Lawicel/SLCAN serial adapter, and where they are built, the plugins of Qt
// SerialBus (Linux) or PEAK's PCAN-Basic driver (Windows). A bus address text
// names the transport: "socketcand:HOST:PORT[/BUS]" (a bare HOST:PORT[/BUS]
// means the same), "slcan:DEVICE", "PLUGIN:INTERFACE", each optionally ending
// in "@BITRATE".

#include "CanFrame.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel::canbus {

// A frame as a transport received it, with when it was on the bus: on the
// host's steady clock (Steady_Now), taken from the adapter's or the server's
// own stamps where they come, else from when the host read it.
struct Timed_Frame {
    Can_Frame Frame;
    std::chrono::microseconds Time{0};
};

// Microseconds on the steady clock, the clock of Timed_Frame.
std::chrono::microseconds Steady_Now();

// The controller's error state as the adapter reports it.
enum class Bus_State { Unknown, Active, Warning, Passive, Off };
const char* Bus_State_Name(Bus_State state);

struct Transport_Status {
    Bus_State State = Bus_State::Unknown;
    std::string Error; // the adapter's last error in its own words; empty when none
    bool operator==(const Transport_Status& other) const {
        return State == other.State && Error == other.Error;
    }
};

// Asked every few milliseconds while a call waits; true ends the wait at
// once (a thread asked to finish, a signal).
using Stop_Check = std::function<bool()>;

// How a transport is opened.
struct Transport_Options {
    // bit/s, where this program sets the adapter's rate (Sets_Bit_Rate); an
    // address's own rate takes its place. 0 leaves the adapter's own.
    uint32_t Bit_Rate = 0;
    bool Listen_Only = false; // where the adapter offers it: it then sends nothing, not even an ack
    std::chrono::milliseconds Timeout{5000}; // for opening, and for each send
    Stop_Check Stop;
};

// A bus address text taken apart.
struct Transport_Address {
    std::string Kind;      // "socketcand", "slcan" or a plugin's name
    std::string Interface; // HOST:PORT/BUS, the serial port, the plugin's interface
    uint32_t Bit_Rate = 0; // from "@BITRATE"; 0 when not given
    // "KIND:INTERFACE[@BITRATE]", the form every program reads back.
    std::string Text() const;
    // For messages: "can0 at HOST port N" for a socketcand address, the text
    // otherwise.
    std::string Where() const;
};

// nullopt for a text of no known form: an unknown kind, a socketcand address
// that Parse_Bus_Address refuses, an empty interface, a bad bit rate. The
// bit rate is in bit/s, or with k or M (250k, 1M). A socketcand address
// without a port has `default_port`, or is refused without one.
std::optional<Transport_Address>
Parse_Transport_Address(const std::string& text,
                        std::optional<uint16_t> default_port = uint16_t(29536));

// A bit rate as an address's "@BITRATE" gives it (250000, 250k, 1M), for a
// command line's option; nullopt for another text.
std::optional<uint32_t> Parse_Bit_Rate(const std::string& text);

// One way of reaching a CAN bus, used by one thread at a time. Every call
// returns within its time limit or, once the stop check says so, within
// milliseconds; a lost bus, adapter or server is a lumarsel::Error saying
// why, after the frames that came before it were taken.
class Transport {
public:
    virtual ~Transport() = default;
    // Hands the frame to the adapter or server, waiting at most the
    // transport's time limit.
    virtual void Send(const Can_Frame& frame) = 0;
    // The frames that arrive within `timeout`, at once when some are there
    // already; empty when none came.
    virtual std::vector<Timed_Frame> Receive(std::chrono::milliseconds timeout) = 0;
    // The adapter's error state, as far as the transport can tell.
    virtual Transport_Status Status() = 0;
    // Whether the adapter is in listen-only mode now.
    virtual bool Listening_Only() const { return false; }
    // Puts the adapter into normal mode, so that it may send; nothing when
    // it is in normal mode already.
    virtual void Leave_Listen_Only() {}
    // A descriptor or socket a caller may wait on for frames (poll/select),
    // or -1 when only Receive can tell.
    virtual intptr_t Wait_Handle() const { return -1; }
    // True when frames wait in the transport that the handle no longer shows.
    virtual bool Frames_Waiting() const { return false; }
};

// Opens a transport of one kind.
using Transport_Opener =
    std::function<std::unique_ptr<Transport>(const Transport_Address&, const Transport_Options&)>;

// Makes a kind of transport known to Open_Transport; a later one of the same
// kind takes its place. Libraries of optional transports (Qt SerialBus)
// register theirs when a program starts them.
void Register_Transport(const std::string& kind, Transport_Opener opener);
// Whether this program sets the bit rate of a kind's adapter from the
// configuration: an SLCAN or PEAK adapter, say, but not a socketcan
// interface (the system configures it), a socketcand daemon's or a virtual
// bus. An address's own rate is set on every kind that takes one.
bool Sets_Bit_Rate(const std::string& kind);
// The kinds Open_Transport opens in this program, sorted.
std::vector<std::string> Transport_Kinds();

// Opens the transport the address names, with the address's bit rate when
// it gives one. Throws lumarsel::Error naming what is missing: a kind this
// build has not, an interface, port or driver that is not there, a port
// another program holds, an adapter that does not answer.
std::unique_ptr<Transport> Open_Transport(const Transport_Address& address,
                                          Transport_Options options);

// Gives a transport's own time stamps (an adapter's, a server's clock) as
// times on the steady clock: the first stamp is taken to be when it was
// read, later ones keep their distances from it. Stamps that would put a
// frame after its reading, or more than a second before it, set the anchor
// again (an adapter that restarted, a clock that jumped).
class Stamp_Clock {
public:
    std::chrono::microseconds Steady(std::chrono::microseconds stamp,
                                     std::chrono::microseconds read_at);
    // The times of frames read at once, in order: anchored on the last, so
    // that a batch that waited is not all put at its reading.
    std::vector<std::chrono::microseconds>
    Steady(const std::vector<std::chrono::microseconds>& stamps, std::chrono::microseconds read_at);

private:
    bool anchored_ = false;
    std::chrono::microseconds offset_{0}; // steady minus stamp
};

} // namespace lumarsel::canbus
