// The network's nodes as the bus shows them, lost on the clock when their
// heartbeat is late, and the scan that asks every node who it is.

#include "canopen/Sdo.h"
#include "monitor/Network.h"
#include "support/CanFrames.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace lumarsel::monitor {
namespace {

using namespace std::chrono_literals;
using canopen::SDO_Kind;
using test::Can;

constexpr int64_t T0 = 1700000000000000;

Trace_Frame At(Micros time, const Can_Frame& frame, Direction way = Direction::Received) {
    return {time, way, frame};
}

// A read of a node's object that ended with `value`.
Sdo_Transfer Read_Of(uint8_t node, uint16_t index, std::vector<uint8_t> value) {
    Sdo_Transfer transfer;
    transfer.Node = node;
    transfer.Index = index;
    transfer.End = Sdo_Transfer::State::Done;
    transfer.Data = std::move(value);
    transfer.Data_Seen = true;
    return transfer;
}

TEST(MonitorNetwork, NodesAsTheBusShowsThem) {
    Network network;
    const Micros t0(T0);
    network.Frame(At(t0, Can(0x705, {0x00})));
    network.Frame(At(t0 + 1ms, Can(0x085, {0x10, 0x82, 0x11, 2, 0, 0, 0, 0})));
    network.Frame(At(t0 + 2ms, Can(0x589, {0x4B, 0x17, 0x10, 0, 0xE8, 0x03, 0, 0})));
    network.Frame(At(t0 + 3ms, Can(0x70A, {0x05}), Direction::Sent)); // ours: no node's
    ASSERT_EQ(network.Seen().size(), 2u);
    const Node_Status& five = network.Node(5);
    EXPECT_EQ(five.State, canopen::NMT_State::Pre_Operational); // after its boot-up
    EXPECT_EQ(five.Boot_Ups, 1u);
    ASSERT_TRUE(five.Last_EMCY);
    EXPECT_EQ(five.Last_EMCY->Code, 0x8210);
    EXPECT_EQ(five.EMCY_At, t0 + 1ms);
    EXPECT_EQ(five.Last_Heard, t0 + 1ms);
    EXPECT_EQ(Network::Since_Heard(five, t0 + 1s), 999ms);
    EXPECT_FALSE(network.Node(9).State); // heard by its SDO answer alone
    EXPECT_EQ(network.Node(9).Last_Heard, t0 + 2ms);
    network.Frame(At(t0 + 4ms, Can(0x705, {0x05})));
    EXPECT_EQ(network.Node(5).State, canopen::NMT_State::Operational);
    network.Transfer(Read_Of(9, 0x1000, {0x91, 0x01, 0x0F, 0x00}));
    EXPECT_EQ(network.Node(9).Device_Type, 0x000F0191u);
}

TEST(MonitorNetwork, ANodeLateWithItsHeartbeatIsLostAtOnceOnTheClock) {
    Network network;
    const Micros t0(T0);
    network.Frame(At(t0, Can(0x705, {0x7F})));
    // Without a period it is not watched.
    EXPECT_TRUE(network.Tick(t0 + 1h).empty());
    EXPECT_FALSE(network.Next_Deadline());
    // Its 0x1017, read from it: 1000 ms and half of it.
    network.Transfer(Read_Of(5, 0x1017, {0xE8, 0x03}));
    EXPECT_EQ(network.Node(5).Heartbeat_Period, 1000u);
    EXPECT_EQ(network.Next_Deadline(), t0 + 1500ms);
    EXPECT_TRUE(network.Tick(t0 + 1500ms).empty());
    EXPECT_EQ(network.Tick(t0 + 1500ms + 1us), std::vector<uint8_t>{5});
    EXPECT_TRUE(network.Node(5).Lost);
    EXPECT_EQ(network.Node(5).Lost_At, t0 + 1500ms);
    EXPECT_EQ(network.Node(5).State, canopen::NMT_State::Pre_Operational); // as it was last
    EXPECT_TRUE(network.Tick(t0 + 2s).empty());                            // lost once
    EXPECT_FALSE(network.Next_Deadline());
    network.Frame(At(t0 + 3s, Can(0x705, {0x05})));
    EXPECT_FALSE(network.Node(5).Lost);

    // The user's time, without a margin; a frame of another node moves the clock.
    network.Set_Watch_Time(5, 200);
    network.Frame(At(t0 + 3s + 201ms, Can(0x706, {0x7F})));
    EXPECT_TRUE(network.Node(5).Lost);
    EXPECT_FALSE(network.Node(6).Lost);
    // A short period waits the least margin; a period of 0 stops the watch.
    network.Set_Watch_Time(5, std::nullopt);
    network.Set_Heartbeat_Period(6, 50);
    EXPECT_EQ(network.Watch_Limit(network.Node(6)), 150ms);
    network.Set_Heartbeat_Period(6, 0);
    EXPECT_FALSE(network.Watch_Limit(network.Node(6)));
    network.Clear();
    EXPECT_TRUE(network.Seen().empty());
}

// Watched by the period its heartbeats keep, where asked: the longer of the
// last two intervals, never from a boot-up nor across a loss; a period
// read or given comes first.
TEST(MonitorNetwork, ANodeIsWatchedByThePeriodItsHeartbeatsKeep) {
    Network_Options options;
    options.Period_From_Heartbeats = true;
    Network network(options);
    const Micros t0(T0);
    network.Frame(At(t0, Can(0x705, {0x00})));          // boot-up
    network.Frame(At(t0 + 20ms, Can(0x705, {0x7F})));   // soon after: does not count
    network.Frame(At(t0 + 1020ms, Can(0x705, {0x7F}))); // one interval: not yet
    EXPECT_FALSE(network.Node(5).Heard_Period);
    EXPECT_FALSE(network.Next_Deadline());
    network.Frame(At(t0 + 2000ms, Can(0x705, {0x7F}))); // 980 ms: the longer, 1000, counts
    EXPECT_EQ(network.Node(5).Heard_Period, 1000u);
    EXPECT_EQ(network.Next_Deadline(), t0 + 3500ms);
    EXPECT_EQ(network.Tick(t0 + 3501ms), std::vector<uint8_t>{5});
    // Back after its loss: the gap is no period.
    network.Frame(At(t0 + 9000ms, Can(0x705, {0x7F})));
    network.Frame(At(t0 + 9500ms, Can(0x705, {0x7F})));
    EXPECT_EQ(network.Node(5).Heard_Period, 1000u);
    network.Frame(At(t0 + 10000ms, Can(0x705, {0x7F})));
    EXPECT_EQ(network.Node(5).Heard_Period, 500u);
    network.Set_Heartbeat_Period(5, 2000);
    EXPECT_EQ(network.Next_Deadline(), t0 + 13000ms);
    // Without the option the heartbeats alone watch nothing.
    Network plain;
    for (int k = 0; k < 4; ++k)
        plain.Frame(At(t0 + k * 1s, Can(0x706, {0x05})));
    EXPECT_EQ(plain.Node(6).Heard_Period, 1000u);
    EXPECT_FALSE(plain.Next_Deadline());
}

// Nodes 3 and 5 of 1..8 answer: 3 has every object the scan asks, 5 refuses
// its identity.
struct Fake_Bus {
    std::map<std::pair<uint8_t, uint16_t>, uint32_t> Values = {
        {{3, 0x1000}, 0x000101A4}, {{3, 0x1017}, 1000}, {{3, 0x1018}, 7},
        {{5, 0x1000}, 0x00000191}, {{5, 0x1017}, 0},
    };
    std::set<uint8_t> In_Flight;
    size_t Most_In_Flight = 0;
    std::vector<Can_Frame> Aborts;

    std::vector<Can_Frame> Answer(const std::vector<Can_Frame>& requests) {
        std::vector<Can_Frame> answers;
        for (const Can_Frame& frame : requests) {
            const auto request = canopen::Decode_Request(frame);
            EXPECT_TRUE(request);
            const auto node = static_cast<uint8_t>(frame.Id - 0x600);
            if (request->Kind == SDO_Kind::Abort) {
                Aborts.push_back(frame);
                continue;
            }
            In_Flight.insert(node);
            Most_In_Flight = std::max(Most_In_Flight, In_Flight.size());
            if (node != 3 && node != 5) continue;
            const auto value = Values.find({node, request->Index});
            const uint32_t v = value == Values.end() ? 0 : value->second;
            const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
                                      uint8_t(v >> 24)};
            answers.push_back(canopen::Encode_Response(
                0x580 + node,
                value == Values.end()
                    ? canopen::SDO_Abort_Message(request->Index, request->Sub_Index,
                                                 canopen::SDO_Abort::No_Object)
                    : canopen::SDO_Expedited(SDO_Kind::Initiate_Upload, request->Index,
                                             request->Sub_Index, bytes, 4)));
            In_Flight.erase(node);
        }
        return answers;
    }
};

TEST(MonitorNetwork, AScanAsksEveryNodeAFewAtATime) {
    Scan_Options options;
    options.Last = 8;
    options.At_Once = 3;
    Micros now(T0);
    Node_Scan scan(options);
    Fake_Bus bus;
    std::vector<Can_Frame> requests = scan.Start(now);
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], canopen::Encode_Request(
                               0x601, canopen::SDO_Initiate(SDO_Kind::Initiate_Upload, 0x1000, 0)));
    while (!scan.Done()) {
        std::vector<Can_Frame> answers = bus.Answer(requests);
        requests.clear();
        for (const Can_Frame& answer : answers) {
            const auto next = scan.Frame(answer, now);
            requests.insert(requests.end(), next.begin(), next.end());
        }
        if (requests.empty()) {
            ASSERT_TRUE(scan.Next_Deadline());
            now = *scan.Next_Deadline() + 1us;
            for (uint8_t node = 1; node <= 8; ++node)
                bus.In_Flight.erase(node); // timed out
            requests = scan.Tick(now);
        }
        ASSERT_LT(now, Micros(T0) + 2s);
    }
    EXPECT_LE(bus.Most_In_Flight, 3u);
    EXPECT_TRUE(bus.Aborts.empty()); // absent nodes are told nothing
    EXPECT_EQ(scan.Asked(), 8u);
    const std::vector<Scan_Result> found = scan.Found();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Node, 3);
    EXPECT_EQ(found[0].Values[0], 0x000101A4u);
    EXPECT_EQ(found[0].Values[1], 1000u);
    EXPECT_EQ(found[0].Values[2], 7u); // vendor id
    EXPECT_EQ(found[1].Node, 5);
    EXPECT_EQ(found[1].Values[0], 0x191u);
    EXPECT_FALSE(found[1].Values[2]);
    EXPECT_EQ(found[1].Aborts[2], 0x06020000u);
    // Six nodes timed out one after the other, three at a time: two rounds.
    EXPECT_LE(now, Micros(T0) + 2 * options.Timeout + 1ms);
}

} // namespace
} // namespace lumarsel::monitor
