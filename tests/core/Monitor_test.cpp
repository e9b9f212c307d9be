// The monitor over a bus: plot series and their CSV, the object table, and
// the whole monitor fed frames, the clock and the Live link's events, and a
// trace saved and opened again.

#include "analysis/DataArrayMap.h"
#include "canopen/Sdo.h"
#include "monitor/Monitor.h"
#include "support/CanBusServer.h"
#include "support/CanFrames.h"
#include "support/Lamps.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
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

Can_Frame Read_Answer(uint8_t node, uint16_t index, uint8_t sub, std::vector<uint8_t> data) {
    return canopen::Encode_Response(
        0x580 + node,
        canopen::SDO_Expedited(SDO_Kind::Initiate_Upload, index, sub, data.data(), data.size()));
}

TEST(MonitorSeries, ObjectsAndPositionsOverTimeAsCsv) {
    Series_Store store(3);
    const size_t level = store.Add(Series_Source::Positions(300, 2));
    const size_t status = store.Add(Series_Source::Positions(302, 1, true), "Status, signed");
    const size_t heartbeat = store.Add(Series_Source::Object(5, 0x1017, 0));
    EXPECT_EQ(store.All()[level].Label, "positions 300-301");
    EXPECT_EQ(store.All()[heartbeat].Label, "node 5 0x1017 sub 0");
    const Micros t0(T0);
    // A PDO of the first byte alone: the series waits for both.
    store.PDO({true, 0, "Levels", {{1, 300, 0x10}}}, t0);
    EXPECT_TRUE(store.All()[level].Points.empty());
    store.PDO({true, 0, "Levels", {{1, 300, 0x10}, {2, 301, 0x01}}}, t0 + 1ms);
    store.Positions({302}, {0xFE}, t0 + 1ms);
    store.Object_Value(5, 0x1017, 0, 0x0006, {0xE8, 0x03}, t0 + 2500us);
    store.Object_Value(6, 0x1017, 0, 0x0006, {0xE8, 0x03}, t0 + 3ms); // another node
    EXPECT_EQ(store.Csv(), "time (s),positions 300-301,\"Status, signed\",node 5 0x1017 sub 0\r\n"
                           "1700000000.001000,272,-2,\r\n"
                           "1700000000.002500,,,1000\r\n");
    // Each series holds its latest points.
    for (int k = 0; k < 5; ++k)
        store.Positions({300, 301}, {uint8_t(k), 0}, t0 + std::chrono::seconds(k));
    ASSERT_EQ(store.All()[level].Points.size(), 3u);
    EXPECT_EQ(store.All()[level].Points.front().Value, 2);
    EXPECT_EQ(store.All()[status].Points.size(), 1u);
    store.Clear_Points();
    EXPECT_TRUE(store.All()[level].Points.empty());
    store.Remove(level);
    EXPECT_EQ(store.All().size(), 2u);
}

struct MonitorOfLamps : ::testing::Test {
    test::Lamps config;
    std::unique_ptr<Monitor> monitor = Monitor::For_Configuration(config.Files);
};

TEST_F(MonitorOfLamps, ObjectsOfTheDictionaryByRowNameOrNumber) {
    Object_Table& objects = monitor->Objects();
    const auto heartbeat = objects.Find(0x1017, 0);
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(objects.Rows()[*heartbeat].Entry.Name, "Producer Heartbeat Time");
    EXPECT_EQ(objects.Find_Name("producer heartbeat time"), std::vector<size_t>{*heartbeat});
    const auto level = objects.Find_Name("Lamp 2 level"); // the table's mnemonic
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(objects.Rows()[level[0]].Entry.Index, 0x2000);

    std::string why;
    const auto write = objects.Write_Job(*heartbeat, "500", &why);
    ASSERT_TRUE(write) << why;
    EXPECT_EQ(write->Data, (std::vector<uint8_t>{0xF4, 0x01}));
    EXPECT_TRUE(objects.State(*heartbeat).Pending);
    EXPECT_FALSE(objects.Write_Job(*heartbeat, "70000", &why));
    EXPECT_EQ(why, "out of range 0 to 65535");
    EXPECT_FALSE(objects.Write_Job(*objects.Find(0x1000, 0), "1", &why));
    EXPECT_EQ(why, "the object is const");

    Live_Event done;
    done.What = Live_Event::Kind::Done;
    done.Job = *write;
    objects.Apply(done, Micros(T0));
    EXPECT_FALSE(objects.State(*heartbeat).Pending);
    EXPECT_EQ(objects.Texts(*heartbeat).Decimal, "500");
    Live_Event failed;
    failed.What = Live_Event::Kind::Failed;
    failed.Job = objects.Read_Job(*heartbeat);
    failed.Text = "SDO protocol timed out";
    objects.Apply(failed, Micros(T0));
    EXPECT_EQ(objects.State(*heartbeat).Failure, "SDO protocol timed out");
    EXPECT_EQ(objects.Texts(*heartbeat).Decimal, "500"); // the value seen last stays

    // An object the dictionary lacks, typed by hand, keeps its row and type.
    const size_t other = objects.Row_For(0x4567, 2, 0x0005);
    EXPECT_EQ(objects.Row_For(0x4567, 2), other);
    EXPECT_FALSE(objects.Rows()[other].In_Dictionary);
    EXPECT_EQ(objects.Write_Job(other, "255")->Data, std::vector<uint8_t>{0xFF});
    const Live_Job read = objects.Read_Job(other);
    EXPECT_EQ(read.Index, 0x4567);
    EXPECT_EQ(read.Sub_Index, 2);
}

// Frames of a short session on the converter's bus: its boot-up and
// heartbeat, a PDO, reads of its 0x1017 and of a table object, an emergency.
std::vector<Trace_Frame> Session() {
    const Micros t0(T0);
    return {
        At(t0, Can(0x705, {0x00})),
        At(t0 + 10ms, Can(0x605, {0x40, 0x17, 0x10, 0x00, 0, 0, 0, 0}), Direction::Sent),
        At(t0 + 11ms, Read_Answer(5, 0x1017, 0, {0xE8, 0x03})),
        At(t0 + 20ms, Can(0x185, {0x34, 0x12})),
        At(t0 + 30ms, Can(0x605, {0x40, 0x00, 0x20, 0x02, 0, 0, 0, 0}), Direction::Sent),
        At(t0 + 31ms, Read_Answer(5, 0x2000, 2, {0x2C, 0x01})),
        At(t0 + 40ms, Can(0x705, {0x05})),
        At(t0 + 50ms, Can(0x085, {0x50, 0x82, 0x11, 2, 0, 0, 0, 0})),
    };
}

TEST_F(MonitorOfLamps, EveryFrameFeedsTheTraceTheNodesTheSeriesAndTheObjects) {
    EXPECT_EQ(monitor->Decoder().Node(), 5);
    const size_t levels = monitor->Series().Add(Series_Source::Positions(300, 2));
    const size_t lamp = monitor->Series().Add(Series_Source::Positions(1, 2));
    const size_t heartbeat = monitor->Series().Add(Series_Source::Object(5, 0x1017, 0));
    for (const Trace_Frame& frame : Session())
        EXPECT_TRUE(monitor->Frame(frame).empty());
    EXPECT_EQ(monitor->Frames().Size(), 8u);
    EXPECT_EQ(monitor->Decode(3).Text, "TPDO 1 Levels: 300=0x34 301=0x12");
    EXPECT_EQ(monitor->Decode(5).Text, "read 0x2000 sub 2 Lamp 2 level = 300 (0x012C)");
    const Node_Status& node = monitor->Nodes().Node(5);
    EXPECT_EQ(node.State, canopen::NMT_State::Operational);
    EXPECT_EQ(node.Heartbeat_Period, 1000u);
    EXPECT_EQ(node.Last_EMCY->Code, 0x8250);
    const auto& series = monitor->Series().All();
    ASSERT_EQ(series[levels].Points.size(), 1u);
    EXPECT_EQ(series[levels].Points[0].Value, 0x1234);
    // The object's read puts its bytes at its read positions (1 and 2).
    ASSERT_EQ(series[lamp].Points.size(), 1u);
    EXPECT_EQ(series[lamp].Points[0].Value, 300);
    EXPECT_EQ(series[heartbeat].Points[0].Value, 1000);
    EXPECT_EQ(monitor->Objects().Texts(*monitor->Objects().Find(0x2000, 2)).Decimal, "300");

    // The heartbeat is late 1500 ms after the last: on the clock, without a frame.
    EXPECT_EQ(monitor->Next_Deadline(), Micros(T0) + 40ms + 1500ms);
    monitor->Tick(Micros(T0) + 40ms + 1501ms);
    EXPECT_TRUE(monitor->Nodes().Node(5).Lost);
}

// A remote frame is a request for the frame of its identifier: traced,
// but no node's word, no transfer and no value.
TEST_F(MonitorOfLamps, ARemoteFrameIsTracedAsARequestAlone) {
    const size_t levels = monitor->Series().Add(Series_Source::Positions(300, 2));
    const Micros t0(T0);
    for (const Can_Frame& frame : {test::Remote(0x705, 1), test::Remote(0x185, 2),
                                   test::Remote(0x585, 8), test::Remote(0x085, 8)})
        monitor->Frame(At(t0, frame));
    EXPECT_EQ(monitor->Frames().Size(), 4u);
    EXPECT_TRUE(monitor->Frames().At(0).Frame.Remote);
    EXPECT_TRUE(monitor->Nodes().Seen().empty());
    EXPECT_TRUE(monitor->Series().All()[levels].Points.empty());
    EXPECT_EQ(monitor->Frames().Mark(2).Transfer, 0u);
    EXPECT_EQ(Frame_Line(monitor->Frames().At(1), monitor->Decode(1)),
              "1700000000.000000 Rx 185 [2] R  PDO 5  remote request for TPDO 1 Levels of 2 bytes");
}

TEST_F(MonitorOfLamps, ASavedTraceOpensToTheSameFramesAndState) {
    for (const Trace_Frame& frame : Session())
        monitor->Frame(frame);
    for (Trace_Format format : Trace_Formats) {
        const auto file = config.Dir / (std::string("bus") + Trace_Format_Extension(format));
        monitor->Save_Trace(file, format);
        const auto opened = Monitor::For_Configuration(config.Files);
        const Trace_Read_Result result = opened->Open_Trace(file);
        EXPECT_EQ(result.Frames, 8u);
        ASSERT_EQ(opened->Frames().Size(), 8u) << Trace_Format_Name(format);
        for (uint64_t n = 0; n < 8; ++n) {
            EXPECT_EQ(opened->Frames().At(n), monitor->Frames().At(n)) << Trace_Format_Name(format);
            EXPECT_EQ(opened->Decode(n).Text, monitor->Decode(n).Text);
        }
        EXPECT_EQ(opened->Nodes().Node(5).State, canopen::NMT_State::Operational);
        EXPECT_EQ(opened->Nodes().Node(5).Heartbeat_Period, 1000u);
        EXPECT_EQ(opened->Objects().Texts(*opened->Objects().Find(0x2000, 2)).Decimal, "300");
    }
    // Opening again starts from the file alone.
    const auto again = Monitor::For_Configuration(config.Files);
    again->Objects().Apply(
        [] {
            Live_Event done;
            done.What = Live_Event::Kind::Done;
            done.Job = {Live_Job::Kind::Read, 0x2001, 0, {}};
            done.Data = {1, 0, 0, 0};
            return done;
        }(),
        Micros(T0));
    again->Open_Trace(config.Dir / "bus.log");
    EXPECT_FALSE(again->Objects().State(*again->Objects().Find(0x2001, 0)).Value);
    // A view's frames alone.
    Trace_Filter filter;
    filter.Services = *Parse_Service_List("SDO");
    Trace_View view(filter);
    view.Update(monitor->Frames(), monitor->Decoder());
    monitor->Save_Trace(config.Dir / "sdo.log", Trace_Format::Candump, &view);
    Monitor opened;
    EXPECT_EQ(opened.Open_Trace(config.Dir / "sdo.log").Frames, 4u);
    // Without a configuration the same file reads by CiA 301 alone.
    EXPECT_EQ(opened.Decode(3).Text, "read 0x2000 sub 2 = 300 (0x012C)");
}

TEST_F(MonitorOfLamps, TheLinksEventsAndAScanGoThroughTheMonitor) {
    Live_Event seen;
    seen.Seconds = Live_Clock();
    seen.Frame = Can(0x705, {0x7F});
    const Micros before = Wall_Now();
    monitor->Apply(seen);
    const Micros at = monitor->Frames().At(0).Time;
    EXPECT_GE(at, before - 1s); // on the wall clock
    EXPECT_LE(at, Wall_Now() + 1s);
    EXPECT_EQ(monitor->Nodes().Node(5).State, canopen::NMT_State::Pre_Operational);

    Scan_Options options;
    options.First = options.Last = 5;
    const Micros t0(T0);
    const auto asked = monitor->Start_Scan(options, t0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Id, 0x605u);
    const auto next = monitor->Frame(At(t0 + 1ms, Read_Answer(5, 0x1000, 0, {0xA4, 0x01, 1, 0})));
    ASSERT_EQ(next.size(), 1u); // its heartbeat period next
    EXPECT_EQ(next[0].Data[1], 0x17);
    EXPECT_EQ(monitor->Nodes().Node(5).Device_Type, 0x000101A4u);
    EXPECT_EQ(monitor->Next_Deadline(), t0 + 1ms + options.Timeout);
    monitor->Tick(t0 + 1s);
    monitor->Tick(t0 + 2s);
    monitor->Tick(t0 + 3s);
    monitor->Tick(t0 + 4s);
    monitor->Tick(t0 + 5s);
    EXPECT_TRUE(monitor->Scan()->Done());
    ASSERT_EQ(monitor->Scan()->Found().size(), 1u);
    EXPECT_EQ(monitor->Scan()->Found()[0].Values[0], 0x000101A4u);
}

// The Live link reports the frames it sends when asked to: the monitor
// traces the link's SDO requests and its aborts as sent, among the others.
TEST_F(MonitorOfLamps, TheLinksOwnFramesAreTracedAsSent) {
    test::CanBusServer bus(LUMARSEL_CANBUS);
    Live_Link_Options options;
    options.Report_Sent = true;
    options.SDO_Timeout = 100ms; // no node answers on this bus
    Live_Link link(*canbus::Parse_Transport_Address("127.0.0.1:" + std::to_string(bus.Port())), 5,
                   options);
    const auto until = [&](Live_Event::Kind kind) {
        for (int k = 0; k < 1000; ++k) {
            for (const Live_Event& event : link.Take_Events()) {
                monitor->Apply(event);
                if (event.What == kind) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_TRUE(until(Live_Event::Kind::Connected));
    link.Queue(monitor->Objects().Read_Job(*monitor->Objects().Find(0x1017, 0)));
    ASSERT_TRUE(until(Live_Event::Kind::Failed));
    link.Send(Can(0x205, {0x01}));
    ASSERT_TRUE(until(Live_Event::Kind::Frame));
    std::vector<std::string> sent;
    for (uint64_t n = monitor->Frames().First(); n < monitor->Frames().End(); ++n) {
        EXPECT_EQ(monitor->Frames().At(n).Way, Direction::Sent);
        sent.push_back(monitor->Decode(n).Text);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "read 0x1017 sub 0 Producer Heartbeat Time",
                        "abort 0x1017 sub 0 Producer Heartbeat Time: 0x05040000 SDO protocol "
                        "timed out",
                        "RPDO 1 Set points: 200=0x01"}));
    EXPECT_GE(monitor->Frames().At(0).Time, Wall_Now() - 10s);
}

} // namespace
} // namespace lumarsel::monitor
