#pragma once

// The nodes of a CANopen network as the bus shows them: their NMT state,
// when each was last heard, its last emergency; and a node that misses its
// heartbeat is lost at once, on the clock, not only when frames come.

#include "Trace.h"
#include "canopen/Canopen.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumarsel::monitor {

struct Node_Status {
    uint8_t Node = 0;
    bool Seen = false;
    // From its heartbeats; pre-operational after a boot-up.
    std::optional<canopen::NMT_State> State;
    Micros Last_Heard{0};     // any frame of it: boot-up, heartbeat, EMCY, SDO answer
    Micros Last_Heartbeat{0}; // or boot-up: what its watch counts from
    bool Heartbeat_Seen = false;
    uint64_t Boot_Ups = 0;
    std::optional<canopen::Emergency> Last_EMCY;
    Micros EMCY_At{0};
    uint64_t Emergencies = 0;
    // Its producer heartbeat time (0x1017) in ms, read from it or given.
    std::optional<uint32_t> Heartbeat_Period;
    // The time its heartbeat may be late by the user, in ms; before the period.
    std::optional<uint32_t> Watch_Time;
    // The period its heartbeats keep, in ms: the longer of the last two
    // intervals between them (not from a boot-up, nor across a loss).
    std::optional<uint32_t> Heard_Period;
    std::optional<uint32_t> Device_Type; // 0x1000, when read
    bool Lost = false;
    Micros Lost_At{0};
};

struct Network_Options {
    // A heartbeat is awaited for its period and a margin: half the period,
    // and this much at least.
    std::chrono::milliseconds Least_Margin{100};
    // A node whose period is neither read nor given is watched by the
    // period its heartbeats keep (Heard_Period), as a monitor that joins a
    // running network learns it without asking.
    bool Period_From_Heartbeats = false;
};

class Network {
public:
    explicit Network(Network_Options options = {});

    // A frame of the bus; its time also moves the clock on (Tick).
    void Frame(const Trace_Frame& frame);
    // An SDO transfer that ended: 0x1017 gives a node's heartbeat period,
    // 0x1000 its device type.
    void Transfer(const Sdo_Transfer& transfer);
    // The nodes whose heartbeat is overdue at `now` are lost, at once;
    // returns those lost now.
    std::vector<uint8_t> Tick(Micros now);
    // When the next node would be lost, for a timer; nullopt when none is watched.
    std::optional<Micros> Next_Deadline() const;

    // The user's watch time for a node (nullopt: by its period again).
    void Set_Watch_Time(uint8_t node, std::optional<uint32_t> ms);
    void Set_Heartbeat_Period(uint8_t node, uint32_t ms);
    // Forgets every node but the watch times the user set.
    void Clear();

    const Node_Status& Node(uint8_t node) const { return nodes_[node & 0x7F]; }
    // The nodes seen, by node id.
    std::vector<const Node_Status*> Seen() const;
    // How long ago the node was last heard at `now`.
    static Micros Since_Heard(const Node_Status& node, Micros now) { return now - node.Last_Heard; }
    // How late its heartbeat may be, all told; nullopt when it is not watched.
    std::optional<Micros> Watch_Limit(const Node_Status& node) const;

private:
    Node_Status& Heard(uint8_t node, Micros time);
    void Time_Heartbeat(Node_Status& status, bool boot_up, Micros time);

    Network_Options options_;
    std::array<Node_Status, 128> nodes_;
    // Of each node: the interval before its last heartbeat (0: none that
    // counts), and whether the last was its boot-up.
    struct Heartbeat_Timing {
        Micros Interval{0};
        bool After_Boot_Up = false;
    };
    std::array<Heartbeat_Timing, 128> timing_{};
};

// The frames that asks of nodes 1..127 (or a range) their device type
// (0x1000) with a short time-out each, and of each node that answers its
// heartbeat period (0x1017) and identity (0x1018): a state machine fed the
// frames of the bus and the clock, which gives the frames to send. Nodes
// are asked a few at a time, each on its default SDO.
struct Scan_Options {
    uint8_t First = 1;
    uint8_t Last = 127;
    std::chrono::milliseconds Timeout{100};
    size_t At_Once = 8;
};

struct Scan_Result {
    uint8_t Node = 0;
    bool Answered = false; // an answer or an abort to its device type
    // The values read, by Scan_Reads; an abort code where the node refused.
    std::vector<std::optional<uint32_t>> Values;
    std::vector<std::optional<uint32_t>> Aborts;
};

struct Scan_Read {
    uint16_t Index;
    uint8_t Sub_Index;
    const char* Name;
};
// Device type first, which tells whether a node is there; the others only
// of nodes that answer.
extern const std::array<Scan_Read, 6> Scan_Reads;

class Node_Scan {
public:
    explicit Node_Scan(Scan_Options options);
    ~Node_Scan();
    Node_Scan(Node_Scan&&) noexcept;
    Node_Scan& operator=(Node_Scan&&) noexcept;

    // The first requests.
    std::vector<Can_Frame> Start(Micros now);
    // A frame of the bus: the requests it makes due.
    std::vector<Can_Frame> Frame(const Can_Frame& frame, Micros now);
    // The time-outs at `now`: the requests that follow them.
    std::vector<Can_Frame> Tick(Micros now);
    std::optional<Micros> Next_Deadline() const;

    bool Done() const;
    // Nodes asked so far, of how many.
    size_t Asked() const { return asked_; }
    size_t Count() const;
    // The nodes that answered, by node id.
    std::vector<Scan_Result> Found() const;

private:
    struct Asking;
    std::vector<Can_Frame> Next(Micros now);
    void Finish_Step(Asking& asking, Micros now, std::vector<Can_Frame>& out);

    Scan_Options options_;
    size_t asked_ = 0;
    std::vector<Asking> asking_;
    std::vector<Scan_Result> results_;
};

} // namespace lumarsel::monitor
