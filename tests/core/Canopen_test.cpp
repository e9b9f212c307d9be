// The CANopen services without a bus: identifiers, NMT, heartbeat,
// emergency, SDO frames and the SDO client's transfers; the write rules of
// the converter's object dictionary.

#include "canopen/Canopen.h"
#include "canopen/ConverterDictionary.h"
#include "canopen/Sdo.h"
#include "canopen/SdoClient.h"
#include "support/CanFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel::canopen {
namespace {

using namespace std::chrono_literals;
using test::Can;

// A node's identifier is the service's base plus the node number, so the rows sit on the edges of
// the ranges: 0x4FF is 0x480 + 127, the fourth TPDO of node 127. A base with node 0 belongs to no
// node and gives Other, as 0x180 and 0x580 do, except 0x080, which is SYNC. Fields a row leaves
// out stand at their defaults and are compared too.
TEST(CanopenIds, ClassifiesThePredefinedConnectionSet) {
    const struct {
        uint32_t Id;
        Cob Expected;
    } cases[] = {
        {0x000, {Function::NMT}},
        {0x080, {Function::SYNC}},
        {0x081, {Function::EMCY, 1}},
        {0x0FF, {Function::EMCY, 127}},
        {0x100, {Function::TIME}},
        {0x180, {Function::Other}},
        {0x185, {Function::TPDO, 5, 1}},
        {0x205, {Function::RPDO, 5, 1}},
        {0x4FF, {Function::TPDO, 127, 4}},
        {0x57F, {Function::RPDO, 127, 4}},
        {0x580, {Function::Other}},
        {0x585, {Function::SDO_Response, 5}},
        {0x605, {Function::SDO_Request, 5}},
        {0x680, {Function::Other}},
        {0x705, {Function::Heartbeat, 5}},
        {0x77F, {Function::Heartbeat, 127}},
        {0x7E5, {Function::Other}},
    };
    // A failing identifier is printed in hexadecimal, the way the table writes it.
    for (const auto& c : cases)
        EXPECT_EQ(Classify(c.Id), c.Expected) << std::hex << c.Id;
}

// The test checks both sides of a range's edge, because a shift by one would either block a usable
// identifier or let a PDO collide with a service.
TEST(CanopenIds, RestrictedIdentifiersAreThoseOfTheServicesNotSyncOrEmergency) {
    // These are identifiers on or just inside the edges of restricted ranges, such as 0x581 and
    // 0x5FF for the SDO responses of nodes 1 to 127.
    for (uint32_t id : {0x000u, 0x001u, 0x07Fu, 0x101u, 0x180u, 0x581u, 0x5FFu, 0x601u, 0x67Fu,
                        0x6E0u, 0x6FFu, 0x701u, 0x77Fu, 0x780u, 0x7FFu})
        EXPECT_TRUE(Restricted_COB_ID(id)) << std::hex << id;
    // These are the free neighbours of those ranges. 0x580, 0x600 and 0x700 are the bases with
    // node 0, which no node uses, so 0x700 is free between the restricted 0x6FF and 0x701.
    for (uint32_t id :
         {0x080u, 0x081u, 0x100u, 0x181u, 0x201u, 0x580u, 0x600u, 0x680u, 0x6DFu, 0x700u})
        EXPECT_FALSE(Restricted_COB_ID(id)) << std::hex << id;
    // A COB-ID entry's flags do not free its identifier; 29 bits are free.
    for (uint32_t entry : {0x00000701u, 0x40000701u, 0x80000000u, 0xC0000601u, 0x00000180u})
        EXPECT_TRUE(Restricted_COB_Entry(entry)) << std::hex << entry;
    // Bit 29 marks a 29-bit identifier, so 0x20000701 is free although 0x00000701 is restricted.
    // Bits 30 and 31 are flags beside the identifier: 0x80000181 is judged as 0x181.
    for (uint32_t entry : {0x00000080u, 0x40000080u, 0x80000181u, 0x20000701u, 0xA0000000u})
        EXPECT_FALSE(Restricted_COB_Entry(entry)) << std::hex << entry;
}

// The write rules are asked directly, without a server: a case names an entry, the values its
// object holds and the value to write, and Write_Refusal gives the abort code or nothing.
TEST(ConverterDictionary, ItsEntriesRefuseTheWritesCiA301Refuses) {
    Dictionary_Tables tables;
    // In CiA 301, 0x1400 is the communication object of the first receive PDO, so the tables get
    // one such PDO for the cases on that object.
    tables.Receive = {{0x205, 2}};
    const Object_Dictionary objects = Converter_Dictionary(tables);
    // An empty optional means that the write is accepted. A refusal for another reason than the
    // value names its own code in the row, as the doubled heartbeat consumer does.
    const std::optional<SDO_Abort> taken, refused = SDO_Abort::Invalid_Value;
    // A PDO is valid while bit 31 of its sub-index 1 is clear, and a valid one must be switched
    // off before it is changed. Writing 0x206 over 0x205 is refused, over 0x80000205 it is taken.
    // The inhibit time follows the same rule, but writing the 100 it already holds changes nothing
    // and passes.
    const struct {
        const char* Name;
        uint16_t Index;
        uint8_t Sub;
        // The rules look at sibling entries as well as the written one. For 0x1016, sub-index 1
        // holding 0x00090064 watches node 9 with 100 ms, so 0x00090032 at sub-index 2 would watch
        // node 9 twice and is refused. With time 0 the entry watches nobody and is taken.
        std::map<uint8_t, uint32_t> Held; // what the object's entries hold now
        uint32_t Value;
        std::optional<SDO_Abort> Refusal;
    } cases[] = {
        {"error behaviour: stopped", 0x1029, 1, {}, 2, taken},
        {"error behaviour: reserved", 0x1029, 1, {}, 3, refused},
        {"transmission type of the profile", 0x1400, 2, {}, 0xFF, taken},
        {"synchronous transmission", 0x1400, 2, {}, 0x01, refused},
        {"a valid PDO's new identifier", 0x1400, 1, {{1, 0x205}}, 0x206, refused},
        {"a valid PDO made invalid", 0x1400, 1, {{1, 0x205}}, 0x80000205, taken},
        {"an invalid PDO's new identifier", 0x1400, 1, {{1, 0x80000205}}, 0x206, taken},
        {"a restricted identifier", 0x1400, 1, {{1, 0x80000205}}, 0x701, refused},
        {"a restricted identifier, invalid", 0x1400, 1, {{1, 0x80000205}}, 0x80000701, taken},
        {"a valid PDO's new inhibit time", 0x1400, 3, {{1, 0x205}, {3, 0}}, 100, refused},
        {"a valid PDO's inhibit time again", 0x1400, 3, {{1, 0x205}, {3, 100}}, 100, taken},
        {"an invalid PDO's new inhibit time", 0x1400, 3, {{1, 0x80000205}, {3, 0}}, 100, taken},
        {"SYNC on a restricted identifier", 0x1005, 0, {{0, 0x80}}, 0x80000701, refused},
        {"SYNC's new identifier while produced", 0x1005, 0, {{0, 0x40000080}}, 0x40000081, refused},
        {"SYNC's new identifier, produced from now", 0x1005, 0, {{0, 0x80}}, 0x40000081, taken},
        {"two consumers of one node",
         0x1016,
         2,
         {{1, 0x00090064}},
         0x00090032,
         SDO_Abort::Parameter_Incompatible},
        {"a consumer of that node without a time", 0x1016, 2, {{1, 0x00090064}}, 0x00090000, taken},
        {"a consumer of another node", 0x1016, 2, {{1, 0x00090064}}, 0x000A0032, taken},
        {"a heartbeat time", 0x1017, 0, {}, 0xFFFF, taken},
    };
    // SYNC at 0x1005 differs from a PDO in two ways the rows show: bit 31 does not excuse a
    // restricted identifier, and the identifier is locked while bit 30, producing, is set in the
    // held value. Going from 0x80 to 0x40000081 changes both at once and passes, since nothing was
    // produced before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto object = std::find_if(objects.begin(), objects.end(),
                                         [&](const Od_Object& o) { return o.Index == c.Index; });
        // The iterator is dereferenced below, so a missing object must end the test here. This
        // ends the remaining cases as well.
        ASSERT_NE(object, objects.end());
        const auto entry = std::find_if(object->Entries.begin(), object->Entries.end(),
                                        [&](const Od_Entry& e) { return e.Sub == c.Sub; });
        ASSERT_NE(entry, object->Entries.end());
        // This stands in for reading the object's current values. A sub-index the row does not
        // list reads as 0, so a row lists just the values its rule depends on.
        const auto held = [&c](uint8_t sub) {
            const auto found = c.Held.find(sub);
            return found == c.Held.end() ? 0u : found->second;
        };
        EXPECT_EQ(Write_Refusal(*object, *entry, c.Value, held), c.Refusal);
    }
}

// An NMT command is two bytes on identifier 0, the command and then the node, where node 0
// addresses all nodes. Decoding accepts nothing but that exact length, a known command and a node
// up to 127, so that a stray frame cannot change a node's state.
TEST(CanopenNmt, EncodesAndDecodesCommandsAndRefusesOtherFrames) {
    EXPECT_EQ(NMT_Frame(NMT_Command::Start, 0), Can(0x000, {0x01, 0x00}));
    EXPECT_EQ(NMT_Frame(NMT_Command::Reset_Communication, 5), Can(0x000, {0x82, 0x05}));
    const struct {
        Can_Frame Frame;
        std::optional<NMT_Request> Expected;
    } cases[] = {
        {Can(0x000, {0x02, 0x07}), NMT_Request{NMT_Command::Stop, 7}},
        {Can(0x000, {0x80, 0x00}), NMT_Request{NMT_Command::Enter_Pre_Operational, 0}},
        {Can(0x000, {0x81, 0x7F}), NMT_Request{NMT_Command::Reset_Node, 127}},
        {Can(0x000, {0x81, 0x80}), std::nullopt}, // no such node
        {Can(0x000, {0x03, 0x01}), std::nullopt}, // no such command
        {Can(0x000, {0x01}), std::nullopt},
        {Can(0x000, {0x01, 0x01, 0x00}), std::nullopt},
        {Can(0x001, {0x01, 0x01}), std::nullopt},
    };
    // Texts takes a list of frames, so the one frame is wrapped and its text taken back out for
    // the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(Decode_NMT(c.Frame), c.Expected) << test::Texts({c.Frame})[0];
    // Identifier and data are those of a correct start command, so the refusal can come from the
    // extended flag alone.
    Can_Frame extended = Can(0x000, {0x01, 0x00});
    extended.Extended = true;
    EXPECT_FALSE(Decode_NMT(extended));
}

// Heartbeat frames carry the state in one byte on 0x700 plus the node, and boot-up is the same
// frame with state 0. Emergencies go out on 0x080 plus the node and are decoded back to an equal
// value.
TEST(CanopenHeartbeat, BootUpHeartbeatAndEmergencyFrames) {
    EXPECT_EQ(Heartbeat_Frame(5, NMT_State::Boot_Up), Can(0x705, {0x00}));
    EXPECT_EQ(Heartbeat_Frame(5, NMT_State::Pre_Operational), Can(0x705, {0x7F}));
    // The top bit must be masked off before the state is read: 0x85 without it is 0x05,
    // operational. The node is 0x70A - 0x700 = 10.
    const auto beat = Decode_Heartbeat(Can(0x70A, {0x85})); // toggle bit of node guarding
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->Node, 10);
    EXPECT_EQ(beat->State, NMT_State::Operational);
    // 0x700 would be node 0, which cannot send a heartbeat; the second frame has a byte too many.
    EXPECT_FALSE(Decode_Heartbeat(Can(0x700, {0x05})));
    EXPECT_FALSE(Decode_Heartbeat(Can(0x705, {0x05, 0x00})));

    // The frame holds the code with its low byte first, so 0x8250 goes out as 0x50, 0x82, followed
    // by the error register and five bytes of the manufacturer's own.
    const Emergency emergency{EMCY_Code::RPDO_Timed_Out, 0x11, {3, 0, 0, 0, 0}};
    const Can_Frame frame = EMCY_Frame(5, emergency);
    EXPECT_EQ(frame, Can(0x085, {0x50, 0x82, 0x11, 3, 0, 0, 0, 0}));
    EXPECT_EQ(Decode_EMCY(frame), emergency);
    // An emergency needs all eight bytes, and on 0x080 even a full frame is refused, because that
    // identifier is SYNC's.
    EXPECT_FALSE(Decode_EMCY(Can(0x085, {0x50, 0x82})));
    EXPECT_FALSE(Decode_EMCY(Can(0x080, {0, 0, 0, 0, 0, 0, 0, 0})));
}

// --- SDO frames -----------------------------------------------------------------

const uint8_t U32[] = {0x78, 0x56, 0x34, 0x12};
// Seven bytes fill one segment exactly, as the first of a frame's eight bytes is the command.
// Passing a smaller length uses the front part.
const uint8_t Seven[] = {'C', 'o', 'n', 'v', 'e', 'r', 't'};

// The direction has to be known to read a command byte: 0x60 asks for an upload segment in a
// request, but confirms the start of a download in a response.
enum class Side { Request, Response };

// Rows with different lengths show how the command byte counts unused bytes. Expedited, the count
// is in bits 2 and 3: four data bytes give 0x23, two give 0x2B, one gives 0x2F. In a segment it is
// in bits 1 to 3, beside the toggle in bit 4 and the last-segment flag in bit 0: three bytes with
// both set give 4 * 2 + 0x10 + 0x01 = 0x19.
TEST(SdoFrames, EncodeAsCiA301LaysThemOutAndDecodeBack) {
    const struct {
        Side Way;
        SDO_Message Message;
        Can_Frame Bytes;
    } cases[] = {
        {Side::Request, SDO_Expedited(SDO_Kind::Initiate_Download, 0x1017, 0, U32, 4),
         Can(0x605, {0x23, 0x17, 0x10, 0x00, 0x78, 0x56, 0x34, 0x12})},
        {Side::Request, SDO_Expedited(SDO_Kind::Initiate_Download, 0x1017, 0, U32, 2),
         Can(0x605, {0x2B, 0x17, 0x10, 0x00, 0x78, 0x56, 0, 0})},
        {Side::Request, SDO_Expedited(SDO_Kind::Initiate_Download, 0x2000, 3, U32, 1),
         Can(0x605, {0x2F, 0x00, 0x20, 0x03, 0x78, 0, 0, 0})},
        {Side::Request, SDO_Segmented(SDO_Kind::Initiate_Download, 0x1008, 0, 24),
         Can(0x605, {0x21, 0x08, 0x10, 0x00, 24, 0, 0, 0})},
        {Side::Request, SDO_Segment(SDO_Kind::Download_Segment, false, Seven, 7),
         Can(0x605, {0x00, 'C', 'o', 'n', 'v', 'e', 'r', 't'})},
        {Side::Request, SDO_Segment(SDO_Kind::Download_Segment, true, Seven, 3, true),
         Can(0x605, {0x19, 'C', 'o', 'n', 0, 0, 0, 0})},
        {Side::Request, SDO_Initiate(SDO_Kind::Initiate_Upload, 0x1018, 2),
         Can(0x605, {0x40, 0x18, 0x10, 0x02, 0, 0, 0, 0})},
        {Side::Request, SDO_Segment(SDO_Kind::Upload_Segment, false),
         Can(0x605, {0x60, 0, 0, 0, 0, 0, 0, 0})},
        {Side::Request, SDO_Segment(SDO_Kind::Upload_Segment, true),
         Can(0x605, {0x70, 0, 0, 0, 0, 0, 0, 0})},
        {Side::Request, SDO_Abort_Message(0x2000, 1, SDO_Abort::Timed_Out),
         Can(0x605, {0x80, 0x00, 0x20, 0x01, 0x00, 0x00, 0x04, 0x05})},
        {Side::Response, SDO_Initiate(SDO_Kind::Initiate_Download, 0x1017, 0),
         Can(0x585, {0x60, 0x17, 0x10, 0x00, 0, 0, 0, 0})},
        {Side::Response, SDO_Segment(SDO_Kind::Download_Segment, true),
         Can(0x585, {0x30, 0, 0, 0, 0, 0, 0, 0})},
        {Side::Response, SDO_Expedited(SDO_Kind::Initiate_Upload, 0x1000, 0, U32, 4),
         Can(0x585, {0x43, 0x00, 0x10, 0x00, 0x78, 0x56, 0x34, 0x12})},
        {Side::Response, SDO_Expedited(SDO_Kind::Initiate_Upload, 0x1017, 0, U32, 2),
         Can(0x585, {0x4B, 0x17, 0x10, 0x00, 0x78, 0x56, 0, 0})},
        {Side::Response, SDO_Expedited(SDO_Kind::Initiate_Upload, 0x1001, 0, U32, 1),
         Can(0x585, {0x4F, 0x01, 0x10, 0x00, 0x78, 0, 0, 0})},
        {Side::Response, SDO_Segmented(SDO_Kind::Initiate_Upload, 0x1008, 0, 24),
         Can(0x585, {0x41, 0x08, 0x10, 0x00, 24, 0, 0, 0})},
        {Side::Response, SDO_Segment(SDO_Kind::Upload_Segment, true, Seven, 7),
         Can(0x585, {0x10, 'C', 'o', 'n', 'v', 'e', 'r', 't'})},
        {Side::Response, SDO_Segment(SDO_Kind::Upload_Segment, false, Seven, 3, true),
         Can(0x585, {0x09, 'C', 'o', 'n', 0, 0, 0, 0})},
        {Side::Response, SDO_Abort_Message(0x6000, 0, SDO_Abort::No_Object),
         Can(0x585, {0x80, 0x00, 0x60, 0x00, 0x00, 0x00, 0x02, 0x06})},
    };
    for (const auto& c : cases) {
        // The identifier is handed to the encoder from the expected frame, so what is really
        // compared is the eight data bytes.
        const bool request = c.Way == Side::Request;
        const Can_Frame frame = request ? Encode_Request(c.Bytes.Id, c.Message)
                                        : Encode_Response(c.Bytes.Id, c.Message);
        EXPECT_EQ(frame, c.Bytes);
        // Decoding starts from the table's bytes and not from the frame just encoded, so an error
        // made alike in both directions cannot cancel itself out.
        const auto back = request ? Decode_Request(c.Bytes) : Decode_Response(c.Bytes);
        ASSERT_TRUE(back) << test::Texts({c.Bytes})[0];
        // The whole message is compared, so decoding must leave the fields a kind does not use as
        // the building functions leave them.
        EXPECT_EQ(*back, c.Message) << test::Texts({c.Bytes})[0];
    }
}

TEST(SdoFrames, DecodingTellsUnknownSpecifiersAndRefusesShortFrames) {
    // An expedited download without its size: all four bytes are the data.
    const auto unsized = Decode_Request(Can(0x605, {0x22, 0x00, 0x20, 0x01, 1, 2, 3, 4}));
    // 0x22 has the expedited bit set and the size bit clear, so no count of unused bytes applies.
    ASSERT_TRUE(unsized);
    EXPECT_TRUE(unsized->Expedited);
    EXPECT_FALSE(unsized->Size_Indicated);
    EXPECT_EQ(unsized->Length, 4);
    // Block download (6) and block upload (5) are no kind here; the abort
    // specifier is 4 on both sides.
    // Their multiplexer stays, for an abort to name.
    for (int first : {0xC0, 0xA0, 0xE0}) {
        // The specifier is the top three bits: 0xC0 is 6, 0xA0 is 5 and 0xE0 is 7. The index
        // follows with its low byte first, so 0x08, 0x20 reads as 0x2008.
        const auto message = Decode_Request(Can(0x605, {first, 0x08, 0x20, 0x03, 0, 0, 0, 0}));
        // An unknown specifier still yields a message, unlike a short frame, which yields nothing:
        // the first can be answered with an abort, the second is no SDO at all.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->Kind, SDO_Kind::Unknown) << first;
        EXPECT_EQ(message->Index, 0x2008) << first;
        EXPECT_EQ(message->Sub_Index, 3) << first;
    }
    EXPECT_EQ(Decode_Response(Can(0x585, {0x80, 0, 0, 0, 0, 0, 0, 0}))->Kind, SDO_Kind::Abort);
    EXPECT_FALSE(Decode_Request(Can(0x605, {0x40, 0x00, 0x10, 0x00})));
    EXPECT_FALSE(Decode_Response(Can(0x585, {})));
    EXPECT_EQ(SDO_Abort_Text(SDO_Abort::No_Sub_Index), "sub-index does not exist");
    // A code outside the enumeration can arrive from a device, so the text falls back to the
    // number itself.
    EXPECT_EQ(SDO_Abort_Text(static_cast<SDO_Abort>(0x12345678)), "abort code 0x12345678");
}

// --- the SDO client -------------------------------------------------------------

// A transfer as the bus sees it: the client's frames and the server's
// answers in turn.
struct Exchange {
    std::optional<Can_Frame> Answer; // none: the first step is the client's start
    // Empty when the client must stay silent, either because the transfer has ended or because the
    // frame was not meant for it.
    std::optional<Can_Frame> Then;   // what the client sends next
};

// One transfer of object 0x2000, sub-index 1, with its expected end. Download is sent only when
// Upload is false, Data is what an upload must deliver, and an empty Abort stands for success.
struct Client_Case {
    const char* Name;
    bool Upload;
    std::vector<uint8_t> Download;
    std::vector<Exchange> Steps;
    std::optional<SDO_Abort> Abort;
    // True when the abort frame came from the server. When the client itself finds the fault it
    // sends the abort, and this stays false.
    bool By_Server;
    std::vector<uint8_t> Data;
};

// The length ends at the terminating zero, which is not part of the data: "Converter" gives 9
// bytes.
std::vector<uint8_t> Bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// The segmented cases split the 9 bytes of "Converter" into 7 and 2. The second segment's command
// is 0x1B: toggle 0x10, five unused bytes as 0x0A, last segment 0x01. The toggle starts at 0 and
// flips with each segment, so a server confirming the first with 0x30 instead of 0x20 is aborted.
// Abort codes travel low byte first: 0x11, 0x00, 0x09, 0x06 is 0x06090011.
TEST(SdoClient, RunsEachTransferStepByStep) {
    const Client_Case cases[] = {
        {"expedited upload",
         true,
         {},
         {{std::nullopt, Can(0x605, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0})},
          {Can(0x585, {0x4B, 0x00, 0x20, 0x01, 0x34, 0x12, 0, 0}), std::nullopt}},
         std::nullopt,
         false,
         {0x34, 0x12}},
        {"segmented upload",
         true,
         {},
         {{std::nullopt, Can(0x605, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0})},
          {Can(0x585, {0x41, 0x00, 0x20, 0x01, 9, 0, 0, 0}),
           Can(0x605, {0x60, 0, 0, 0, 0, 0, 0, 0})},
          {Can(0x585, {0x00, 'C', 'o', 'n', 'v', 'e', 'r', 't'}),
           Can(0x605, {0x70, 0, 0, 0, 0, 0, 0, 0})},
          {Can(0x585, {0x1B, 'e', 'r', 0, 0, 0, 0, 0}), std::nullopt}},
         std::nullopt,
         false,
         Bytes("Converter")},
        {"expedited download",
         false,
         {0xE8, 0x03},
         {{std::nullopt, Can(0x605, {0x2B, 0x00, 0x20, 0x01, 0xE8, 0x03, 0, 0})},
          {Can(0x585, {0x60, 0x00, 0x20, 0x01, 0, 0, 0, 0}), std::nullopt}},
         std::nullopt,
         false,
         {}},
        {"segmented download",
         false,
         Bytes("Converter"),
         {{std::nullopt, Can(0x605, {0x21, 0x00, 0x20, 0x01, 9, 0, 0, 0})},
          {Can(0x585, {0x60, 0x00, 0x20, 0x01, 0, 0, 0, 0}),
           Can(0x605, {0x00, 'C', 'o', 'n', 'v', 'e', 'r', 't'})},
          {Can(0x585, {0x20, 0, 0, 0, 0, 0, 0, 0}), Can(0x605, {0x1B, 'e', 'r', 0, 0, 0, 0, 0})},
          {Can(0x585, {0x30, 0, 0, 0, 0, 0, 0, 0}), std::nullopt}},
         std::nullopt,
         false,
         {}},
        {"the server aborts",
         true,
         {},
         {{std::nullopt, Can(0x605, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0})},
          {Can(0x585, {0x80, 0x00, 0x20, 0x01, 0x11, 0x00, 0x09, 0x06}), std::nullopt}},
         SDO_Abort::No_Sub_Index,
         true,
         {}},
        {"frames of other nodes and other lengths are not looked at",
         true,
         {},
         {{std::nullopt, Can(0x605, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0})},
          {Can(0x586, {0x4F, 0x00, 0x20, 0x01, 1, 0, 0, 0}), std::nullopt},
          {Can(0x585, {0x4F, 0x00, 0x20, 0x01}), std::nullopt},
          {Can(0x585, {0x4F, 0x00, 0x20, 0x01, 7, 0, 0, 0}), std::nullopt}},
         std::nullopt,
         false,
         {7}},
        {"an answer for another object",
         true,
         {},
         {{std::nullopt, Can(0x605, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0})},
          {Can(0x585, {0x4F, 0x00, 0x20, 0x02, 1, 0, 0, 0}),
           Can(0x605, {0x80, 0x00, 0x20, 0x01, 0x43, 0x00, 0x04, 0x06})}},
         SDO_Abort::Parameter_Incompatible,
         false,
         {}},
        {"a download's answer to an upload",
         true,
         {},
         {{std::nullopt, Can(0x605, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0})},
          {Can(0x585, {0x60, 0x00, 0x20, 0x01, 0, 0, 0, 0}),
           Can(0x605, {0x80, 0x00, 0x20, 0x01, 0x01, 0x00, 0x04, 0x05})}},
         SDO_Abort::Command_Unknown,
         false,
         {}},
        {"a segment with the old toggle bit",
         false,
         Bytes("Converter"),
         {{std::nullopt, Can(0x605, {0x21, 0x00, 0x20, 0x01, 9, 0, 0, 0})},
          {Can(0x585, {0x60, 0x00, 0x20, 0x01, 0, 0, 0, 0}),
           Can(0x605, {0x00, 'C', 'o', 'n', 'v', 'e', 'r', 't'})},
          {Can(0x585, {0x30, 0, 0, 0, 0, 0, 0, 0}),
           Can(0x605, {0x80, 0x00, 0x20, 0x01, 0x00, 0x00, 0x03, 0x05})}},
         SDO_Abort::Toggle_Bit,
         false,
         {}},
        {"an upload longer than its size",
         true,
         {},
         {{std::nullopt, Can(0x605, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0})},
          {Can(0x585, {0x41, 0x00, 0x20, 0x01, 2, 0, 0, 0}),
           Can(0x605, {0x60, 0, 0, 0, 0, 0, 0, 0})},
          {Can(0x585, {0x07, 'a', 'b', 'c', 0, 0, 0, 0}),
           Can(0x605, {0x80, 0x00, 0x20, 0x01, 0x12, 0x00, 0x07, 0x06})}},
         SDO_Abort::Length_Too_High,
         false,
         {}},
        {"an upload shorter than its size",
         true,
         {},
         {{std::nullopt, Can(0x605, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0})},
          {Can(0x585, {0x41, 0x00, 0x20, 0x01, 9, 0, 0, 0}),
           Can(0x605, {0x60, 0, 0, 0, 0, 0, 0, 0})},
          {Can(0x585, {0x09, 'a', 'b', 'c', 0, 0, 0, 0}),
           Can(0x605, {0x80, 0x00, 0x20, 0x01, 0x13, 0x00, 0x07, 0x06})}},
         SDO_Abort::Length_Too_Low,
         false,
         {}},
    };
    for (const Client_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new client for each case keeps a result or a toggle bit from reaching the next one.
        SDO_Client client(Default_SDO_Channel(5), 100ms);
        // Time stands still through all steps, so the 100 ms never run out and no case ends by
        // timeout.
        const Time now{};
        for (const Exchange& step : c.Steps) {
            std::optional<Can_Frame> sent;
            if (!step.Answer)
                sent = c.Upload ? client.Upload(0x2000, 1, now)
                                : client.Download(0x2000, 1, c.Download, now);
            else
                sent = client.Receive(*step.Answer, now);
            // Comparing the optionals also checks silence: an empty Then fails if the client sends
            // anything.
            EXPECT_EQ(sent, step.Then);
        }
        // Success and abort alike must leave the client free for another transfer, with the
        // outcome waiting to be fetched.
        EXPECT_FALSE(client.Busy());
        const auto result = client.Take_Result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->Abort, c.Abort);
        EXPECT_EQ(result->Aborted_By_Server, c.By_Server);
        EXPECT_EQ(result->Data, c.Data);
        // Taking the result hands it over once, so a caller that polls does not see the same
        // transfer end twice.
        EXPECT_FALSE(client.Take_Result());
    }
}

// Time is passed in by the caller, so the test steps through the deadline exactly without waiting.
TEST(SdoClient, TimesOutWhenTheServerIsSilentAndTakesTheNextTransferAfter) {
    SDO_Client client(Default_SDO_Channel(9), 1500us);
    const Time start{};
    client.Upload(0x1017, 0, start);
    // The client runs one transfer at a time, and starting another meanwhile throws instead of
    // replacing the first.
    EXPECT_THROW(client.Upload(0x1017, 0, start), std::logic_error);
    EXPECT_EQ(client.Deadline(), start + 1500us);
    // The deadline itself already counts as too late: nothing happens at 1499 us, and at 1500 us
    // Tick returns the abort frame to send, code 0x05040000 for object 0x1017.
    EXPECT_FALSE(client.Tick(start + 1499us));
    EXPECT_EQ(client.Tick(start + 1500us), Can(0x609, {0x80, 0x17, 0x10, 0x00, 0, 0, 0x04, 0x05}));
    // This also empties the result, so the check after the late answer would notice any result
    // that answer produced.
    EXPECT_EQ(client.Take_Result()->Abort, SDO_Abort::Timed_Out);
    // A late answer belongs to nothing.
    EXPECT_FALSE(client.Receive(Can(0x589, {0x4B, 0x17, 0x10, 0, 0xE8, 0x03, 0, 0}), start));
    EXPECT_FALSE(client.Take_Result());
    // Each answer gives the server the whole time again.
    client.Download(0x2000, 0, Bytes("12345678"), start);
    // Eight bytes do not fit an expedited frame, so after this answer the transfer goes on with
    // segments. The deadline moves from 1.5 ms to 1 ms + 1.5 ms = 2.5 ms, which is why the tick at
    // 2 ms finds nothing overdue.
    client.Receive(Can(0x589, {0x60, 0x00, 0x20, 0x00, 0, 0, 0, 0}), start + 1ms);
    EXPECT_FALSE(client.Tick(start + 2ms));
    // The caller's abort names the object of the running transfer, 0x2000 sub-index 0. It ends the
    // transfer, so a second abort has nothing to stop and returns no frame.
    EXPECT_EQ(client.Abort(SDO_Abort::General_Error),
              Can(0x609, {0x80, 0x00, 0x20, 0x00, 0, 0, 0, 0x08}));
    EXPECT_FALSE(client.Abort(SDO_Abort::General_Error));
}

} // namespace
} // namespace lumarsel::canopen
