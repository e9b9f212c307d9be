#pragma once

// The trace of a CAN bus: every frame with its time and direction, in a
// bounded ring, and the SDO transfers the frames make up, so that each SDO
// frame can be shown with the object it belongs to and the value it moved.

#include "Clock.h"
#include "canbus/CanFrame.h"
#include "canopen/Sdo.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace lumarsel::monitor {

using canbus::Can_Frame;

enum class Direction : uint8_t { Received, Sent }; // sent: by this program

struct Trace_Frame {
    Micros Time{0};
    Direction Way = Direction::Received;
    Can_Frame Frame;
    bool operator==(const Trace_Frame& other) const {
        return Time == other.Time && Way == other.Way && Frame == other.Frame;
    }
};

// --- SDO transfers ---------------------------------------------------------------

// One transfer on a node's default SDO (0x600 + node, 0x580 + node) as the
// bus showed it: from its initiate, or from the first frame of it seen when
// the trace began in its middle, to its end.
struct Sdo_Transfer {
    enum class State : uint8_t { Under_Way, Done, Aborted };
    uint64_t Number = 0; // from 1, in the order they began
    uint8_t Node = 0;    // the server's
    bool Upload = true;  // a read of the server's object; else a write
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
    State End = State::Under_Way;
    uint32_t Abort_Code = 0;
    bool Aborted_By_Server = false;
    // The bytes moved, as far as the frames seen show them (a write whose
    // request was not seen has none); at most Max_Kept.
    std::vector<uint8_t> Data;
    bool Cut = false;             // more bytes came than kept
    bool Data_Seen = false;       // the frames that carry the data were seen
    bool Expedited = false;       // the data in the initiate itself
    std::optional<uint32_t> Size; // the size the initiate gave
    Micros Began{0}, Ended{0};

    static constexpr size_t Max_Kept = 1024;
};

// Where a frame stands among the transfers: its transfer's number (0: none)
// and the object it names.
struct Sdo_Mark {
    uint64_t Transfer = 0;
    uint16_t Index = 0;
    uint8_t Sub_Index = 0;
};

// Follows every node's default SDO through the frames of the bus, requests
// and answers alike; keeps the latest transfers (at most `keep`).
class Sdo_Tracker {
public:
    explicit Sdo_Tracker(size_t keep = 65536);

    struct Step {
        Sdo_Mark Mark;
        const Sdo_Transfer* Ended = nullptr; // the transfer this frame ended
    };
    Step Track(const Can_Frame& frame, Micros time);

    // nullptr for a number no longer (or never) kept.
    const Sdo_Transfer* Find(uint64_t number) const;
    const std::deque<Sdo_Transfer>& Kept() const { return transfers_; }
    void Clear();

private:
    Sdo_Transfer* Under_Way(uint8_t node);
    Sdo_Transfer* Current(uint8_t node, bool upload);
    Step Abort(uint8_t node, const canopen::SDO_Message& message, Micros time, bool by_server);
    Sdo_Transfer& Begin(uint8_t node, bool upload, uint16_t index, uint8_t sub, Micros time);
    Step Request(uint8_t node, const Can_Frame& frame, Micros time);
    Step Response(uint8_t node, const Can_Frame& frame, Micros time);

    size_t keep_;
    std::deque<Sdo_Transfer> transfers_;
    uint64_t next_ = 1;
    std::array<uint64_t, 128> current_{}; // each node's transfer under way (0: none)
    std::array<bool, 128> last_sent_{};   // its write's last segment went
};

// --- the ring ----------------------------------------------------------------------

// The frames of a bus in the order they came, at most `capacity` of them:
// once full, each new frame takes the place of the oldest. Frames are
// numbered from 0 as they are kept; First() to End() - 1 are held. Memory
// grows in blocks as frames come, to 32 bytes a frame at most.
class Trace {
public:
    static constexpr size_t Default_Capacity = 1000000;
    explicit Trace(size_t capacity = Default_Capacity);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    struct Appended {
        std::optional<uint64_t> Number;      // none while paused
        const Sdo_Transfer* Ended = nullptr; // the SDO transfer the frame ended
    };
    // Counts the frame and follows its SDO transfer; keeps it unless paused.
    Appended Append(const Trace_Frame& frame);

    // While paused frames are counted and their transfers followed, but not kept.
    void Set_Paused(bool paused) { paused_ = paused; }
    bool Paused() const { return paused_; }
    uint64_t Counted() const { return counted_; } // every frame appended
    uint64_t Counted_While_Paused() const { return counted_paused_; }

    size_t Capacity() const { return capacity_; }
    uint64_t First() const { return first_; }
    uint64_t End() const { return end_; }
    size_t Size() const { return static_cast<size_t>(end_ - first_); }
    bool Holds(uint64_t number) const { return number >= first_ && number < end_; }

    // Of a number Holds says it holds.
    Trace_Frame At(uint64_t number) const;
    const Can_Frame& Frame(uint64_t number) const { return Slot(number).Frame; }
    Sdo_Mark Mark(uint64_t number) const;
    // The frame's SDO transfer, while it is kept.
    const Sdo_Transfer* Transfer(uint64_t number) const;
    const Sdo_Tracker& Transfers() const { return tracker_; }

    // Forgets every frame, count and transfer; numbers go on from End().
    void Clear();

private:
    struct Entry {
        Micros Time;
        Can_Frame Frame;
        uint32_t Transfer; // the low bits of its number; the kept ones tell the rest
        uint16_t Sdo_Index;
        uint8_t Sdo_Sub;
        Direction Way;
    };
    static constexpr size_t Block = 16384;
    Entry& Slot(uint64_t number);
    const Entry& Slot(uint64_t number) const;

    size_t capacity_;
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    uint64_t first_ = 0, end_ = 0;
    uint64_t counted_ = 0, counted_paused_ = 0;
    bool paused_ = false;
    Sdo_Tracker tracker_;
};

} // namespace lumarsel::monitor
