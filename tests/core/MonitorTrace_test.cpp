// The monitor's trace: the bounded ring, pausing, the SDO transfers its
// frames make up, every frame in words, and filtered views of it.

#include "analysis/DataArrayMap.h"
#include "canopen/Sdo.h"
#include "monitor/FrameDecoder.h"
#include "monitor/Trace.h"
#include "support/CanFrames.h"
#include "support/Lamps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarsel::monitor {
namespace {

using canopen::SDO_Kind;
using test::Can;

// Times are plain microseconds here, so tests can use small numbers or the frame's own number as
// its time. The default direction is that of a frame heard from the bus.
Trace_Frame At(int64_t micros, const Can_Frame& frame, Direction way = Direction::Received) {
    return {Micros(micros), way, frame};
}

// The lamps configuration's decoder: node 5.
const Frame_Decoder& Lamps_Decoder() {
    // Both objects are built on the first call and in this order, since the decoder is made from
    // the configuration's files. They last until the program ends, so the returned reference stays
    // valid and the tests share one decoder, which they can only read.
    static const test::Lamps config;
    static const Frame_Decoder decoder(Read_Configuration_Maps(config.Files), 5,
                                       Configuration_Dictionary(config.Files, 5));
    return decoder;
}

// SDO frames of node 5's default SDO.
Can_Frame Request(const canopen::SDO_Message& m) {
    // A master's requests to node 5 go out on 0x600 + 5, and the node answers on 0x580 + 5. The
    // tracker and the decoder take the node and the direction from these identifiers.
    return canopen::Encode_Request(0x605, m);
}
Can_Frame Response(const canopen::SDO_Message& m) {
    return canopen::Encode_Response(0x585, m);
}
Can_Frame Read_Request(uint16_t index, uint8_t sub) {
    return Request(canopen::SDO_Initiate(SDO_Kind::Initiate_Upload, index, sub));
}
// A write's request or a read's answer.
Can_Frame Expedited(SDO_Kind kind, uint16_t index, uint8_t sub, std::vector<uint8_t> data) {
    // The kind settles who sends the data. In an expedited download the request carries it, so the
    // frame goes out on 0x605; in an upload the answer does, so it comes back on 0x585.
    const auto message = canopen::SDO_Expedited(kind, index, sub, data.data(), data.size());
    return kind == SDO_Kind::Initiate_Download ? Request(message) : Response(message);
}

TEST(MonitorTrace, TheRingKeepsTheLatestFramesAndNumbersThemOn) {
    // With room for five, eight frames leave numbers 3 to 7: the first held is 8 - 5 = 3, and the
    // end is one past the last.
    Trace trace(5);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(trace.Append(At(k, Can(0x100 + k, {k}))).Number, uint64_t(k));
    EXPECT_EQ(trace.First(), 3u);
    EXPECT_EQ(trace.End(), 8u);
    EXPECT_EQ(trace.Size(), 5u);
    // A frame's number stays its own after older ones are overwritten, so a number must be checked
    // against what is held: 2 is gone, and 3 still finds the frame it was given to.
    EXPECT_FALSE(trace.Holds(2));
    EXPECT_EQ(trace.At(3), At(3, Can(0x103, {3})));
    EXPECT_EQ(trace.At(7), At(7, Can(0x107, {7})));

    // Paused, frames are counted and not kept.
    trace.Set_Paused(true);
    // A frame that is not kept has no number, so callers must test the result before using it
    // while the trace may be paused.
    EXPECT_FALSE(trace.Append(At(8, Can(0x108, {}))).Number);
    trace.Set_Paused(false);
    // Eight kept or overwritten frames and the one during the pause make nine, while the end stays
    // at 8 because the paused frame took no number.
    EXPECT_EQ(trace.Counted(), 9u);
    EXPECT_EQ(trace.Counted_While_Paused(), 1u);
    EXPECT_EQ(trace.End(), 8u);

    // Clearing drops the frames and starts the count anew, but the numbering goes on from 8.
    // Numbers noted before it therefore can't come to mean other frames.
    trace.Clear();
    EXPECT_EQ(trace.Size(), 0u);
    EXPECT_EQ(trace.Append(At(9, Can(0x109, {}))).Number, 8u);
    EXPECT_EQ(trace.At(8).Frame, Can(0x109, {}));
    EXPECT_EQ(trace.Counted(), 1u);
}

// Each kind of transfer as a master and a node exchange it, the frames of
// each marked with it, and what it moved once it ends.
TEST(MonitorTrace, FramesMakeUpTheirSdoTransfers) {
    Trace trace;
    std::vector<const Sdo_Transfer*> ended;
    // Appends a frame one millisecond after the last and returns its number. As the trace starts
    // empty and is never paused, that number is also the index of the frame's entry in `ended`,
    // which the checks below rely on.
    const auto add = [&](const Can_Frame& frame) {
        const auto appended = trace.Append(At(1000 * int64_t(trace.End()), frame));
        ended.push_back(appended.Ended);
        return *appended.Number;
    };
    // An expedited read.
    const auto r1 = add(Read_Request(0x1017, 0));
    // An expedited read is over with the node's answer, two frames in all.
    const auto r2 = add(Expedited(SDO_Kind::Initiate_Upload, 0x1017, 0, {0xE8, 0x03}));
    // A segmented read of ten bytes.
    const auto s1 = add(Read_Request(0x1008, 0));
    // The answer announces ten bytes, which then come as segments of 7 and 3. The toggle starts at
    // false and changes with each segment, in the request and its answer alike, and the last
    // segment carries the end mark.
    add(Response(canopen::SDO_Segmented(SDO_Kind::Initiate_Upload, 0x1008, 0, 10)));
    add(Request(canopen::SDO_Segment(SDO_Kind::Upload_Segment, false)));
    const uint8_t text[] = "Converter!";
    // The lengths 7 and 3 leave out the literal's closing zero, so just the ten letters are sent.
    add(Response(canopen::SDO_Segment(SDO_Kind::Upload_Segment, false, text, 7)));
    add(Request(canopen::SDO_Segment(SDO_Kind::Upload_Segment, true)));
    const auto s6 =
        add(Response(canopen::SDO_Segment(SDO_Kind::Upload_Segment, true, text + 7, 3, true)));
    // A segmented write of eight bytes, then an expedited one.
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes don't fit one segment of seven, so a second carries the last byte.
    add(Request(canopen::SDO_Segmented(SDO_Kind::Initiate_Download, 0x2200, 3, 8)));
    add(Response(canopen::SDO_Initiate(SDO_Kind::Initiate_Download, 0x2200, 3)));
    add(Request(canopen::SDO_Segment(SDO_Kind::Download_Segment, false, bytes, 7)));
    add(Response(canopen::SDO_Segment(SDO_Kind::Download_Segment, false)));
    add(Request(canopen::SDO_Segment(SDO_Kind::Download_Segment, true, bytes + 7, 1, true)));
    // A write ends with the node's confirmation of the last segment, not with the segment itself,
    // since the node could still refuse it.
    const auto w5 = add(Response(canopen::SDO_Segment(SDO_Kind::Download_Segment, true)));
    add(Expedited(SDO_Kind::Initiate_Download, 0x2100, 1, {0x07}));
    // The confirmation holds no data, so the transfer must have kept the value from the request
    // before it.
    const auto e2 = add(Response(canopen::SDO_Initiate(SDO_Kind::Initiate_Download, 0x2100, 1)));
    // A segmented write of no bytes: one empty segment.
    add(Request(canopen::SDO_Segmented(SDO_Kind::Initiate_Download, 0x1008, 0, 0)));
    add(Response(canopen::SDO_Initiate(SDO_Kind::Initiate_Download, 0x1008, 0)));
    // The length is zero, so nothing is sent from `bytes`; the end mark alone closes the transfer.
    const auto z3 =
        add(Request(canopen::SDO_Segment(SDO_Kind::Download_Segment, false, bytes, 0, true)));
    const auto z4 = add(Response(canopen::SDO_Segment(SDO_Kind::Download_Segment, false)));
    // A read the node refuses.
    add(Read_Request(0x2005, 0));
    // An abort also ends a transfer, and here it comes from the node.
    const auto a2 =
        add(Response(canopen::SDO_Abort_Message(0x2005, 0, canopen::SDO_Abort::No_Object)));

    const auto transfer = [&](uint64_t number) { return trace.Transfer(number); };
    ASSERT_TRUE(transfer(r1));
    // The same pointer for both frames shows that they share one transfer, rather than two with
    // equal contents.
    EXPECT_EQ(transfer(r1), transfer(r2));
    // The transfer handed out by Append when it ended is the very one the trace finds later by the
    // frame's number.
    EXPECT_EQ(ended[r2], transfer(r2));
    EXPECT_EQ(transfer(r2)->Data, (std::vector<uint8_t>{0xE8, 0x03}));
    EXPECT_TRUE(transfer(r2)->Upload);
    EXPECT_EQ(transfer(s6), transfer(s1));
    EXPECT_EQ(ended[s6], transfer(s6));
    // Both segments were joined in order, with no closing zero and no padding from the shorter
    // one.
    EXPECT_EQ(std::string(transfer(s6)->Data.begin(), transfer(s6)->Data.end()), "Converter!");
    EXPECT_EQ(trace.Mark(s6).Index, 0x1008); // a segment names its transfer's object
    EXPECT_EQ(transfer(w5)->Data, std::vector<uint8_t>(bytes, bytes + 8));
    EXPECT_FALSE(transfer(w5)->Upload);
    EXPECT_EQ(ended[w5], transfer(w5));
    EXPECT_EQ(transfer(e2)->Data, std::vector<uint8_t>{0x07});
    EXPECT_EQ(transfer(e2)->End, Sdo_Transfer::State::Done);
    ASSERT_TRUE(transfer(z4));
    EXPECT_EQ(transfer(z3), transfer(z4));
    EXPECT_EQ(ended[z4], transfer(z4));
    EXPECT_TRUE(transfer(z4)->Data.empty());
    // Data that was seen and is empty differs from data that was never seen; the empty vector
    // alone could not tell them apart.
    EXPECT_TRUE(transfer(z4)->Data_Seen);
    EXPECT_EQ(transfer(a2)->End, Sdo_Transfer::State::Aborted);
    EXPECT_EQ(transfer(a2)->Abort_Code, 0x06020000u);
    // The abort came on the node's answering identifier, so it counts as the server's.
    EXPECT_TRUE(transfer(a2)->Aborted_By_Server);
    // Only the six closing frames may report an end. A transfer reported early, or twice, would
    // show here with the frame's number.
    for (size_t k = 0; k < ended.size(); ++k) {
        const bool ends = k == r2 || k == s6 || k == w5 || k == e2 || k == z4 || k == a2;
        EXPECT_EQ(ended[k] != nullptr, ends) << k;
    }
    // Two reads, three writes and the refused read: aborted transfers are kept like finished ones.
    EXPECT_EQ(trace.Transfers().Kept().size(), 6u);
}

TEST(MonitorTrace, ATraceBegunInATransferTakesItFromTheAnswerThatNamesIt) {
    Trace trace;
    const uint8_t data[] = {1, 2, 3};
    // A segment of a transfer not seen: no transfer.
    const auto lone = *trace
                           .Append(At(0, Response(canopen::SDO_Segment(SDO_Kind::Upload_Segment,
                                                                       false, data, 3, true))))
                           .Number;
    // A segment carries no index, so without the start of its transfer there is nothing to attach
    // it to.
    EXPECT_FALSE(trace.Transfer(lone));
    // An answer without its request.
    const auto answer = trace.Append(
        At(1, Expedited(SDO_Kind::Initiate_Upload, 0x1000, 0, {0xA4, 0x01, 0x01, 0x00})));
    // An initiate answer names its object and an expedited one brings the whole value, so the
    // transfer can begin and end with this one frame. The node comes from the identifier: 0x585 -
    // 0x580 = 5.
    ASSERT_TRUE(answer.Ended);
    EXPECT_EQ(answer.Ended->Index, 0x1000);
    EXPECT_EQ(answer.Ended->Node, 5);
    EXPECT_EQ(answer.Ended->Data, (std::vector<uint8_t>{0xA4, 0x01, 0x01, 0x00}));
    // Far more transfers than are kept: the oldest frames lose theirs.
    Sdo_Tracker tracker(4);
    // None of these reads is answered, and each new request on the same SDO begins another
    // transfer. Their numbers start at 1, so ten requests make 1 to 10 and the last four, 7 to 10,
    // remain. Number 7 is the one begun at k = 6, hence its sub-index 6.
    for (int k = 0; k < 10; ++k)
        tracker.Track(Read_Request(0x2000, static_cast<uint8_t>(k)), Micros(k));
    EXPECT_EQ(tracker.Kept().size(), 4u);
    EXPECT_FALSE(tracker.Find(6));
    EXPECT_EQ(tracker.Find(7)->Sub_Index, 6);
}

TEST(MonitorTrace, EveryFrameInWords) {
    const Frame_Decoder& decoder = Lamps_Decoder();
    // The TIME frame shows both parts: 0x02255100 is 36,000,000 ms after midnight, or 10:00, and
    // 0x3A80 is 14976 days after 1 January 1984. Heartbeat 0x85 reads as operational because the
    // top bit is ignored, leaving 5. Command byte 0xC0 has 6 in its upper three bits. Frames too
    // short for their service are described by their length instead of being read beyond their
    // end.
    const struct {
        Can_Frame Frame;
        Service What;
        uint8_t Node;
        const char* Text;
    } cases[] = {
        {Can(0x000, {0x01, 0x05}), Service::NMT, 5, "start node 5"},
        {Can(0x000, {0x82, 0x00}), Service::NMT, 0, "reset communication all nodes"},
        {Can(0x000, {0x01}), Service::NMT, 0, "NMT frame of 1 bytes"},
        {Can(0x080, {}), Service::SYNC, 0, "SYNC"},
        {Can(0x080, {7}), Service::SYNC, 0, "SYNC counter 7"},
        {Can(0x100, {0x00, 0x51, 0x25, 0x02, 0x80, 0x3A}), Service::TIME, 0,
         "TIME 2025-01-01 10:00:00.000"},
        {Can(0x085, {0x30, 0x81, 0x11, 1, 0, 0, 0, 0}), Service::EMCY, 5,
         "0x8130 life guard or heartbeat error; error register 0x11 (generic, communication); "
         "01 00 00 00 00"},
        {Can(0x085, {0, 0, 0, 0, 0, 0, 0, 0}), Service::EMCY, 5,
         "0x0000 error reset or no error; error register 0x00 (none); 00 00 00 00 00"},
        {Can(0x705, {0x7F}), Service::Heartbeat, 5, "pre-operational"},
        {Can(0x705, {0x85}), Service::Heartbeat, 5, "operational"},
        {Can(0x705, {0x01}), Service::Heartbeat, 5, "state 0x01"},
        {Can(0x70A, {0x00}), Service::Boot_Up, 10, "boot-up"},
        {Can(0x7E5, {0x04, 0x01}), Service::LSS, 0, "LSS command 0x04"},
        // The configuration's PDOs, whatever node the predefined set names.
        {Can(0x185, {0x2A, 0x07}), Service::PDO, 5, "TPDO 1 Levels: 300=0x2A 301=0x07"},
        {Can(0x305, {1, 2}), Service::PDO, 5, "RPDO 2 Scenes: 210=0x01 211=0x02"},
        {Can(0x186, {1}), Service::PDO, 6, "TPDO1"},
        {Can(0x4FF, {}), Service::PDO, 127, "TPDO4"},
        {Can(0x7FF, {1}), Service::Other, 0, ""},
        {Read_Request(0x1017, 0), Service::SDO, 5, "read 0x1017 sub 0 Producer Heartbeat Time"},
        {Expedited(SDO_Kind::Initiate_Upload, 0x2000, 2, {0xE8, 0x03}), Service::SDO, 5,
         "read 0x2000 sub 2 Lamp 2 level = 1000 (0x03E8)"},
        {Expedited(SDO_Kind::Initiate_Download, 0x1017, 0, {0xF4, 0x01}), Service::SDO, 5,
         "write 0x1017 sub 0 Producer Heartbeat Time = 500 (0x01F4)"},
        {Response(canopen::SDO_Abort_Message(0x2000, 1, canopen::SDO_Abort::Read_Only)),
         Service::SDO, 5,
         "abort 0x2000 sub 1 Lamp 1 level: 0x06010002 attempt to write a read only object"},
        {canopen::Encode_Request(0x606,
                                 canopen::SDO_Initiate(SDO_Kind::Initiate_Upload, 0x2000, 1)),
         Service::SDO, 6, "read 0x2000 sub 1"}, // another node: no names of the converter's
        {Can(0x605, {0xC0, 0x08, 0x10, 0x00, 0, 0, 0, 0}), Service::SDO, 5,
         "block transfer or unknown command 0x6"},
        {Can(0x605, {0x40}), Service::SDO, 5, "SDO frame of 1 bytes"},
        // Remote frames ask: their data says nothing.
        {test::Remote(0x705, 1), Service::Heartbeat, 5, "node guarding request"},
        {test::Remote(0x185, 2), Service::PDO, 5, "remote request for TPDO 1 Levels of 2 bytes"},
        {test::Remote(0x186, 1), Service::PDO, 6, "remote request for TPDO1 of 1 bytes"},
        {test::Remote(0x605, 8), Service::SDO, 5, "remote request of 8 bytes"},
    };
    for (const auto& c : cases) {
        // Each frame is decoded alone, without a mark or a transfer, so its text can rest only on
        // the frame and the configuration.
        const Frame_Decoding decoding = decoder.Decode(At(0, c.Frame), {}, nullptr);
        EXPECT_EQ(decoding.Class.What, c.What) << c.Text;
        EXPECT_EQ(decoding.Class.Node, c.Node) << c.Text;
        EXPECT_EQ(decoding.Text, c.Text);
    }
    // The predefined set alone, without a configuration.
    EXPECT_EQ(Frame_Decoder().Decode(At(0, Can(0x185, {1})), {}, nullptr).Text, "TPDO1");
}

TEST(MonitorTrace, SegmentedTransfersInWordsWithTheirWholeValue) {
    const Frame_Decoder& decoder = Lamps_Decoder();
    Trace trace;
    const uint8_t name[] = "Converter DALI / CANopen";
    std::vector<Can_Frame> frames = {
        Read_Request(0x1008, 0),
        Response(canopen::SDO_Segmented(SDO_Kind::Initiate_Upload, 0x1008, 0, 24)),
    };
    // Twenty-four bytes take four rounds of 7, 7, 7 and 3. The toggle is k % 2, and the end mark
    // is set when the bytes sent so far reach 24.
    for (size_t at = 0, k = 0; at < 24; at += 7, ++k) {
        frames.push_back(Request(canopen::SDO_Segment(SDO_Kind::Upload_Segment, k % 2)));
        const size_t length = std::min<size_t>(7, 24 - at);
        frames.push_back(Response(canopen::SDO_Segment(SDO_Kind::Upload_Segment, k % 2, name + at,
                                                       length, at + length == 24)));
    }
    // Each frame is decoded right after it is appended, as a live trace would show it, so a text
    // can draw on no later frame.
    std::vector<std::string> texts;
    for (const Can_Frame& frame : frames)
        texts.push_back(
            decoder.Decode(trace, *trace.Append(At(int64_t(trace.End()), frame)).Number).Text);
    const std::string object = "read 0x1008 sub 0 Manufacturer Device Name";
    // Segments name the object only through their transfer. The middle ones tell their length, and
    // the last gives the whole value joined from the four, not its own three bytes.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         object, object + ": 24 bytes follow", object + ": next segment",
                         object + ": segment of 7 bytes", object + ": next segment",
                         object + ": segment of 7 bytes", object + ": next segment",
                         object + ": segment of 7 bytes", object + ": next segment",
                         object + " = \"Converter DALI / CANopen\""}));
    // The same kind of frame without a transfer can't say which object it belongs to, and says so.
    EXPECT_EQ(decoder
                  .Decode(At(0, Response(canopen::SDO_Segment(SDO_Kind::Upload_Segment, false))),
                          {}, nullptr)
                  .Text,
              "segment of a transfer not seen");
}

TEST(MonitorTrace, ViewsShowWhatPassesTheirFilterAsTheTraceGoesOn) {
    const Frame_Decoder& decoder = Lamps_Decoder();
    Trace trace(8);
    const Can_Frame frames[] = {
        Can(0x705, {0x7F}), Read_Request(0x1017, 0), Can(0x000, {0x01, 0x00}),
        Can(0x186, {1}),    Can(0x080, {}),          Can(0x000, {0x02, 0x06}),
    };
    for (const Can_Frame& frame : frames)
        trace.Append(At(0, frame));
    Trace_Filter filter;
    // Only the node is filtered. NMT to node 0 addresses every node and so passes, but SYNC, which
    // also decodes to node 0, does not.
    filter.Nodes = *Parse_Node_List("5");
    Trace_View view(filter);
    // Update returns how many entries fell off the front of the view, so a list showing it can
    // move its rows; at first there are none.
    EXPECT_EQ(view.Update(trace, decoder), 0u);
    // Node 5's frames, and the command to every node.
    ASSERT_EQ(view.Size(), 3u);
    EXPECT_EQ(view.Number(0), 0u);
    EXPECT_EQ(view.Number(1), 1u);
    EXPECT_EQ(view.Number(2), 2u);
    // The ring forgets the first three: the view drops them as it adds.
    for (int k = 0; k < 5; ++k)
        trace.Append(At(0, Can(0x185, {})));
    // Eleven frames have gone into a ring of eight, which now starts at number 3. The view loses
    // its entries 0, 1 and 2 and gains 6 to 10, the five new PDOs of node 5.
    EXPECT_EQ(view.Update(trace, decoder), 3u);
    EXPECT_EQ(view.Size(), 5u);
    EXPECT_EQ(view.Number(0), 6u);

    filter = {};
    filter.Services = *Parse_Service_List("SYNC, NMT");
    // A new filter is applied to what the ring still holds, not just to later frames. The NMT
    // command with number 2 would match but has been overwritten, so 4 and 5 remain.
    view.Set_Filter(filter);
    view.Update(trace, decoder);
    ASSERT_EQ(view.Size(), 2u);
    EXPECT_EQ(view.Number(0), 4u);
    EXPECT_EQ(view.Number(1), 5u);
    filter = {};
    // Both ends of the range belong to it: 0x185 passes with its five frames, while 0x186 is just
    // outside.
    std::tie(filter.Id_Low, filter.Id_High) = *Parse_Id_Range("0x100-0x185");
    view.Set_Filter(filter);
    view.Update(trace, decoder);
    EXPECT_EQ(view.Size(), 5u);
}

TEST(MonitorTrace, FilterTextsReadOrSayNo) {
    // An empty node list sets no bit, while an empty service list further down sets them all; the
    // two must not be treated alike.
    EXPECT_EQ(Parse_Node_List(""), std::bitset<128>());
    // The list mixes single numbers, ranges and hexadecimal: 1, then 5, 6 and 7, then 127 make
    // five.
    EXPECT_EQ(Parse_Node_List("1, 5-7,0x7F")->count(), 5u);
    EXPECT_TRUE(Parse_Node_List("5-7")->test(6));
    // Nodes run from 1 to 127. A reversed range, a missing end or a trailing comma refuses the
    // whole text, so no part of a mistyped list takes effect.
    for (const char* bad : {"0", "128", "7-5", "5,", "a", "1-"})
        EXPECT_FALSE(Parse_Node_List(bad)) << bad;
    EXPECT_EQ(Parse_Service_List("")->count(), Service_Count);
    EXPECT_EQ(Parse_Service_List("sdo,Boot-up")->count(), 2u);
    // One unknown name refuses the list, even beside a valid one.
    EXPECT_FALSE(Parse_Service_List("SDO,PDQ"));
    EXPECT_EQ(Parse_Id_Range("0x185"), (std::pair<uint32_t, uint32_t>(0x185, 0x185)));
    // Decimal and hexadecimal may be mixed in one range, with spaces around either number: 1408 is
    // 0x580.
    EXPECT_EQ(Parse_Id_Range(" 1408 - 0x5FF "), (std::pair<uint32_t, uint32_t>(0x580, 0x5FF)));
    // 0x20000000 is one more than the largest 29-bit identifier, 0x1FFFFFFF.
    for (const char* bad : {"0x200-0x100", "-1", "0x20000000", "x"})
        EXPECT_FALSE(Parse_Id_Range(bad)) << bad;
}

// Frames as cansend takes them, and back.
TEST(MonitorTrace, FramesTypedAsCansendTakesThem) {
    // The extended flag is part of what is compared, so the expected frame has to carry it as well
    // as the identifier.
    Can_Frame extended = Can(0x18FF0012, {0xAB});
    extended.Extended = true;
    // Eight digits before the # make an extended frame and three a standard one. Writing gives one
    // form whatever was typed: capitals, no dots or spaces, and no length after R when it is zero.
    const struct {
        const char* Text;
        Can_Frame Frame;
        const char* Written;
    } cases[] = {
        {"205#0102", Can(0x205, {1, 2}), "205#0102"},
        {" 205#01.02.ff ", Can(0x205, {1, 2, 0xFF}), "205#0102FF"},
        {"080#", Can(0x080, {}), "080#"},
        {"18FF0012#AB", extended, "18FF0012#AB"},
        {"705#R1", test::Remote(0x705, 1), "705#R1"},
        {"185#r", test::Remote(0x185, 0), "185#R"},
    };
    for (const auto& c : cases) {
        const auto frame = Parse_Cansend_Frame(c.Text);
        ASSERT_TRUE(frame) << c.Text;
        EXPECT_EQ(*frame, c.Frame) << c.Text;
        EXPECT_EQ(Cansend_Text(*frame), c.Written);
    }
    // An identifier needs exactly three or eight digits and must fit its kind, so 800 and 20000000
    // are both one too high. Data comes in whole bytes, at most eight, with no empty place between
    // dots, and a remote frame's length is a single digit up to 8.
    for (const char* bad :
         {"", "205", "2050#01", "800#01", "20#01", "205#1", "205#010203040506070809", "205#0g",
          "705#R9", "705#R12", "20000000#01", "205#01..02"})
        EXPECT_FALSE(Parse_Cansend_Frame(bad)) << bad;
}

} // namespace
} // namespace lumarsel::monitor
