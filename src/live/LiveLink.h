#pragma once

#include "canbus/Transport.h"
#include "canopen/Canopen.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumarsel {

// Seconds on the steady clock, the time of every event.
double Live_Clock();

// An SDO transfer the Live window asks for.
struct Live_Job {
    enum class Kind { Read, Write };
    Kind What = Kind::Read;
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    std::vector<uint8_t> Data; // what a write sends
};

// What happened on the link, in order.
struct Live_Event {
    enum class Kind {
        Connected, // Text: "listening only" while the adapter is, else empty
        Lost,      // Text: why; the link tries again by itself
        Status,    // Text: the adapter's error state and last error, when they change
        Frame,     // a frame on the bus: seen, or sent by the link (Sent)
        Done,      // Job done; Data: what a read gave
        Failed,    // Job failed; Text: the abort or the reason
    };
    Kind What = Kind::Frame;
    double Seconds = 0; // on Live_Clock; a frame's, when it was on the bus
    std::string Text;
    canbus::Can_Frame Frame;
    Live_Job Job;
    std::vector<uint8_t> Data;
    bool Sent = false; // a Frame the link sent, at the time the adapter took it
};

struct Live_Link_Options {
    // The adapter's bit rate, where the address gives none: the
    // configuration's. 0 leaves the adapter's own.
    uint32_t Bit_Rate = 0;
    // Opens the adapter listening only where it can, so that watching a
    // running plant sends nothing, not even an acknowledgement, until a
    // read, a write or a command asks to send; then it sends normally.
    bool Listen_First = true;
    std::chrono::milliseconds SDO_Timeout{500};
    std::chrono::milliseconds Status_Every{1000}; // the adapter's error state asked
    std::chrono::milliseconds Retry{2000};        // after a lost or refused connection
    size_t Max_Events = 20000;                    // kept for the window; the oldest frames go first
    // Reports every frame the link sends (its SDO requests, NMT commands and
    // the frames given to Send) as a Frame event with Sent set, so that a
    // trace shows the program's own frames among the others.
    bool Report_Sent = false;
};

// The connection of the Live window to one node on one bus, through any
// transport (a socketcand server, an SLCAN adapter, a Qt SerialBus plugin),
// on a thread of its own so that the window never waits for the bus: it
// opens the address it was given and no other, runs the SDO transfers asked
// for one at a time, sends NMT commands, and reports every frame it sees
// and the adapter's error state (and, when asked, every frame it sends). A lost connection or
// adapter is reported and opened again; destroying the link closes it, within milliseconds whatever
// the server or adapter does.
class Live_Link {
public:
    Live_Link(canbus::Transport_Address address, uint8_t node, Live_Link_Options options = {});
    ~Live_Link();
    Live_Link(const Live_Link&) = delete;
    Live_Link& operator=(const Live_Link&) = delete;

    void Queue(Live_Job job);
    void Send_NMT(canopen::NMT_Command command);
    // Sends a frame as it is (a master's receive PDO, say).
    void Send(const canbus::Can_Frame& frame);
    // The events since the last call, oldest first; never waits.
    std::vector<Live_Event> Take_Events();
    // Frames dropped because the window did not take events in time.
    uint64_t Dropped_Frames() const;

private:
    void Run();
    void Serve(canbus::Transport& bus);
    void Post(Live_Event event);

    const canbus::Transport_Address address_;
    const uint8_t node_;
    const Live_Link_Options options_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false}; // set under mutex_, for wake_; read anywhere
    std::deque<Live_Job> jobs_;
    std::vector<canbus::Can_Frame> outgoing_;
    std::deque<Live_Event> events_;
    uint64_t dropped_ = 0;
    bool sent_ = false;  // once anything was sent, the adapter is opened normally
    std::thread thread_; // last: it starts once the rest is ready
};

} // namespace lumarsel
