// The simulated converter on CANopen, run from images compiled from fixture
// configurations, without a bus: frames in, frames out.

#include "canopen/SdoClient.h"
#include "common/Errors.h"
#include "description_files/Eds.h"
#include "devsim/NodeControl.h"
#include "images/ImageCompiler.h"
#include "node/CanopenNode.h"
#include "support/CanFrames.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/FullConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumarsel::node {
namespace {

namespace fs = std::filesystem;
using namespace canopen;
using namespace std::chrono_literals;
using devsim::Control_Answer;
using test::Can;
using test::Configuration;
using test::Texts;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

const fs::path Fixture = fs::path(LUMARSEL_FIXTURES) / "node" / "lamps";
// Times in these tests are offsets from this point. The node takes its clock as an argument of
// Start, Receive and Tick, so a case of several seconds runs without any sleeping and a limit can
// be tested to the millisecond.
const Time T0{};

// The two flags become 1 or 0 and the delay is in whole seconds: 2 makes the node start the
// network at T0 + 2000 ms. The SDO client time-out is fixed at 5000, in tenths of a millisecond,
// so 500 ms.
std::string Par_Gen(int node, bool operational, bool network_start, int delay_s) {
    return "<Par_Gen><CANopen_IDDev>" + std::to_string(node) +
           "</CANopen_IDDev><CANopen_BAUDRATE>5</CANopen_BAUDRATE><CANopen_Set_Operational>" +
           (operational ? "1" : "0") + "</CANopen_Set_Operational><CANopen_Network_Start>" +
           (network_start ? "1" : "0") + "</CANopen_Network_Start><CANopen_Delay>" +
           std::to_string(delay_s) +
           "</CANopen_Delay><CANopen_SDO_TimeOut>5000</CANopen_SDO_TimeOut></Par_Gen>";
}

// The lamps configuration copied into a temporary folder, its ParGen.xml
// replaced when given, and compiled as the configurator compiles it.
// Without its SDO client tables the node sends nothing of its own accord
// but heartbeats and PDOs.
struct Lamps {
    Configuration Conf;
    Images Compiled;
    // Copies first, then overwrites ParGen.xml, then compiles. The order matters because the
    // images are made from what the folder holds at that moment.
    explicit Lamps(const std::optional<std::string>& pargen = std::nullopt, bool clients = true) {
        for (const auto& entry : fs::directory_iterator(Fixture)) {
            // With this file left out the images hold no SDO client rows. Otherwise an operational
            // node would mix requests such as "609 40 00 60 01 ..." into the frames that the NMT
            // and PDO tests compare exactly.
            if (!clients && entry.path().filename() == "SDO_Client_CANopen.xml") continue;
            fs::copy_file(entry.path(), Conf.Dir.path() / entry.path().filename());
        }
        // This has to follow the loop: copy_file without options refuses a target that already
        // exists, so a ParGen.xml written earlier would make the copy of the fixture's own one
        // throw.
        if (pargen) test::Write_Text(Conf.Files.ParGen, *pargen);
        Compiled = Compile_Images(Conf.Files);
    }
};

// The static is compiled at the first call and shared by all later ones until the program ends.
// Callers get a const reference, so a test that wants to alter an image takes its own copy.
const Images& Lamp_Images() {
    static const Lamps lamps;
    return lamps.Compiled;
}

// A second shared set of images, for tests that go operational and expect only PDOs, heartbeats,
// emergencies and SDO answers.
const Images& Quiet_Lamp_Images() {
    static const Lamps lamps(std::nullopt, false);
    return lamps.Compiled;
}

// A started node of the lamps configuration.
struct Started {
    // Node has to stay declared before Boot: members are initialised in the order of their
    // declaration, and Boot's initialiser already calls Node.Start.
    Canopen_Node Node;
    // The frames the node sent while starting, as text: at least the boot-up message "705 00", and
    // the first PDOs when bank1 makes it operational at once.
    Strings Boot;
    explicit Started(const Images& images = Lamp_Images())
        : Node(images.Bank1, images.Bank2), Boot(Texts(Node.Start(T0))) {}
    // Returns what the node sends in reply, each frame as its identifier and data bytes in hex,
    // for example "585 60 00 20 02 00 00 00 00". Without a time the frame arrives at T0, so a test
    // that has moved on has to pass its own time.
    Strings Send(const Can_Frame& frame, Time now = T0) { return Texts(Node.Receive(frame, now)); }
    // Lets the node do what has fallen due by this time: heartbeats, SYNC, PDO timers and changes,
    // client polls and time-outs.
    Strings Tick(Time now) { return Texts(Node.Tick(now)); }
};

// A negative number stands for a byte without a position, so {1, 2, -1, -1} is a four-byte record
// of which only the first two bytes lie in the array.
Byte_Positions Positions(std::initializer_list<int> positions) {
    Byte_Positions out;
    for (int p : positions)
        out.push_back(p < 0 ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(p)));
    return out;
}

// --- the images ---------------------------------------------------------------------

TEST(NodeImages, ReadsTheCanopenFieldsAndTheUsedRecordsThroughTheLayout) {
    // The expected values below are those of the fixture's XML files. A change to the fixture
    // needs the same change here, and in the frames of most later tests.
    const Node_Images node = Read_Node_Images(Lamp_Images().Bank1, Lamp_Images().Bank2);
    EXPECT_EQ(node.Node_Id, 5u);
    EXPECT_EQ(node.Bit_Rate, 250000u);
    EXPECT_FALSE(node.Operational_At_Start);
    EXPECT_FALSE(node.Network_Start);
    // The fixture's two seconds arrive here as milliseconds, while the SDO client time-out on the
    // next line stays in tenths of a millisecond: 5000 there is 500 ms.
    EXPECT_EQ(node.Network_Start_Delay, 2000u);
    EXPECT_EQ(node.SDO_Client_Timeout, 5000u);
    ASSERT_EQ(node.Server_Read.size(), 4u);
    ASSERT_EQ(node.Server_Write.size(), 3u);
    ASSERT_EQ(node.Client_Read.size(), 1u);
    ASSERT_EQ(node.Client_Write.size(), 2u);
    ASSERT_EQ(node.Receive.size(), 2u);
    ASSERT_EQ(node.Transmit.size(), 2u);

    // SDO records carry four position slots whatever the object's size. This one has two bytes at
    // positions 1 and 2, so the last two slots are empty.
    const SDO_Server_Record& lamp2 = node.Server_Read[1];
    EXPECT_EQ(lamp2.Index, 0x2000);
    EXPECT_EQ(lamp2.Sub_Index, 2);
    EXPECT_EQ(lamp2.Size, 2);
    EXPECT_EQ(lamp2.Positions, Positions({1, 2, -1, -1}));
    // 1439 is the last position of the 1440-byte array, which guards against a limit that is one
    // too low.
    EXPECT_EQ(node.Server_Read[3].Positions, Positions({1439, -1, -1, -1}));
    EXPECT_EQ(node.Server_Write[2].Positions, Positions({30, 31, 32, 33}));

    // The two write rows cover both triggers: this one has no poll time and goes on a change of
    // position 110, the other goes every 500 ms and ignores changes.
    const SDO_Client_Record& relay = node.Client_Write[0];
    EXPECT_EQ(relay.Node, 9);
    EXPECT_EQ(relay.Index, 0x6200);
    EXPECT_EQ(relay.Poll_Time, 0u);
    EXPECT_TRUE(relay.On_Change);
    EXPECT_EQ(relay.Positions, Positions({110, -1, -1, -1}));
    EXPECT_FALSE(node.Client_Write[1].On_Change);
    EXPECT_EQ(node.Client_Write[1].Poll_Time, 500u);
    EXPECT_EQ(node.Client_Read[0].Poll_Time, 100u);

    EXPECT_EQ(node.Receive[1].COB_ID, 0x305u);
    // The same field has two meanings: in a receive PDO it is the longest gap allowed between
    // frames, in a transmit PDO the period of its timer, both in milliseconds.
    EXPECT_EQ(node.Receive[1].Time, 100u);
    EXPECT_EQ(node.Receive[1].Dimension, 8);
    EXPECT_EQ(node.Receive[1].Positions, Positions({210, 211, 212, 213, 214, 215, 216, 217}));
    // PDO records carry eight slots, so a PDO of two bytes leaves six of them empty.
    EXPECT_EQ(node.Receive[0].Positions, Positions({200, 201, -1, -1, -1, -1, -1, -1}));
    EXPECT_TRUE(node.Transmit[0].On_Change);
    EXPECT_FALSE(node.Transmit[1].On_Change);
    EXPECT_EQ(node.Transmit[1].Time, 1000u);
}

// Stores the value low byte first, as the images hold their numbers: 129 becomes 81 00 00 00. The
// index is not checked, so all four bytes must lie inside the image.
void Put_U32(Bytes& image, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Adds up the bytes 0 to 0x7FB and stores the sum in the last four of the 2048 bytes, at 0x7FC. It
// must run after every other change to bank1, or the node refuses the image for its checksum and
// the check under test is not reached.
void Fix_Checksum(Bytes& bank1) {
    uint32_t sum = 0;
    for (size_t at = 0; at < 0x7FC; ++at)
        sum += bank1[at];
    Put_U32(bank1, 0x7FC, sum);
}

// Each case spoils one thing in good images and expects the error to name it. The checksum case
// leaves the sum as it was after flipping a bit; the cases for the node id and the record count
// bring it up to date, so that only the spoiled field is wrong.
TEST(NodeImages, RefusesImagesADeviceCouldNotStartFrom) {
    const struct {
        const char* Name;
        std::function<void(Bytes&, Bytes&)> Spoil;
        const char* Says;
    } cases[] = {
        {"short parameter block", [](Bytes& b1, Bytes&) { b1.pop_back(); },
         "bank1.bin holds 2047 bytes, not 2048"},
        {"long tables", [](Bytes&, Bytes& b2) { b2.push_back(0); },
         "bank2.bin holds 57511 bytes, not 57510"},
        {"checksum", [](Bytes& b1, Bytes&) { b1[0x28] ^= 1; }, "checksum"},
        {"node id 0",
         [](Bytes& b1, Bytes&) {
             // Node ids run from 1 to 127, so 0 and 128 are the nearest values on either side. The
             // comma in the expected text makes sure the whole number was printed.
             Put_U32(b1, 0x9C, 0);
             Fix_Checksum(b1);
         },
         "node id 0,"},
        {"node id 128",
         [](Bytes& b1, Bytes&) {
             Put_U32(b1, 0x9C, 128);
             Fix_Checksum(b1);
         },
         "node id 128,"},
        {"too many records",
         [](Bytes& b1, Bytes&) {
             // The table has room for 128 records, so 129 is the smallest count that must be
             // refused; a larger one would not show an error of one in the limit.
             Put_U32(b1, 0xBC, 129);
             Fix_Checksum(b1);
         },
         "counts 129 records in the receive PDO table, which has 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Copies, because the images behind Lamp_Images are shared by the other tests and must
        // stay as compiled.
        Bytes bank1 = Lamp_Images().Bank1, bank2 = Lamp_Images().Bank2;
        c.Spoil(bank1, bank2);
        try {
            // The refusal has to come from the constructor, before Start. Another exception type
            // than Error is not caught here and fails the test as well.
            Canopen_Node node(bank1, bank2);
            ADD_FAILURE() << "started";
        } catch (const Error& error) {
            // Looks for a part of the message only, so the wording around it may change freely.
            EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << error.what();
        }
    }
}

// --- start-up and NMT -----------------------------------------------------------------

TEST(CanopenNode, StartsAsBank1Says) {
    // Entering operational sends each transmit PDO once.
    const std::string pdos[] = {"185 00 00", "285 00"};
    // The cases combine the two bank1 flags with a delay of 2 s or none. "000 01 00" is the NMT
    // command that starts all nodes. A node that sends it also becomes operational itself, and if
    // it already was, its PDOs are not sent anew for that reason.
    const struct {
        const char* Name;
        bool Operational, Network_Start;
        int Delay;
        Strings At_Start;
        NMT_State After_Start;
        Strings After_Delay; // at two seconds: the first heartbeat, the second PDO's timer
        NMT_State Then;
    } cases[] = {
        {"waits for the master",
         false,
         false,
         2,
         {"705 00"},
         NMT_State::Pre_Operational,
         {"705 7f"},
         NMT_State::Pre_Operational},
        {"operational by itself",
         true,
         false,
         2,
         {"705 00", pdos[0], pdos[1]},
         NMT_State::Operational,
         {"705 05", pdos[1]},
         NMT_State::Operational},
        {"starts the network after its delay",
         false,
         true,
         2,
         {"705 00"},
         NMT_State::Pre_Operational,
         {"705 7f", "000 01 00", pdos[0], pdos[1]},
         NMT_State::Operational},
        {"starts the network at once",
         false,
         true,
         0,
         {"705 00", "000 01 00", pdos[0], pdos[1]},
         NMT_State::Operational,
         {"705 05", pdos[1]},
         NMT_State::Operational},
        {"operational, then starts the network",
         true,
         true,
         2,
         {"705 00", pdos[0], pdos[1]},
         NMT_State::Operational,
         {"705 05", "000 01 00", pdos[1]},
         NMT_State::Operational},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Built without the client tables, since the cases that go operational list every frame
        // exactly and client requests would appear among them.
        const Lamps lamps(Par_Gen(5, c.Operational, c.Network_Start, c.Delay), false);
        Started node(lamps.Compiled);
        EXPECT_EQ(node.Boot, c.At_Start);
        EXPECT_EQ(node.Node.State(), c.After_Start);
        // One millisecond before the first heartbeat and before the second PDO's 1000 ms timer, so
        // nothing may be sent yet, whatever the case.
        EXPECT_EQ(node.Tick(T0 + 999ms), Strings{});
        // Two periods of 1000 ms have passed since T0, yet each timer gives one frame: missed
        // periods are not made up for. The heartbeat goes first and still says 7f where the
        // delayed network start comes in the same tick.
        EXPECT_EQ(node.Tick(T0 + 2000ms), c.After_Delay);
        EXPECT_EQ(node.Node.State(), c.Then);
    }
}

TEST(CanopenNode, FollowsNmtCommandsForItselfAndForAll) {
    Started node(Quiet_Lamp_Images());
    // A mark in the first transmit PDO's data. It shows in "185 09 00" each time the node goes
    // operational, survives the communication reset 0x82, and is gone after the node reset 0x81.
    node.Node.Set_Data(300, {9});
    // The steps run on one node, each from the state the one before left, so their order matters.
    // An NMT command is exactly two bytes, the command and the node id, where 0 means all nodes:
    // 01 starts, 02 stops, 80 goes to pre-operational, 81 resets the node and 82 its
    // communication.
    const struct {
        Can_Frame Frame;
        Strings Sent;
        NMT_State State;
    } steps[] = {
        {Can(0x000, {0x01, 0x05}), {"185 09 00", "285 00"}, NMT_State::Operational},
        {Can(0x000, {0x02, 0x06}), {}, NMT_State::Operational}, // another node
        {Can(0x000, {0x02, 0x00}), {}, NMT_State::Stopped},
        // Stopped, it answers no SDO and takes no PDO.
        {Can(0x605, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}), {}, NMT_State::Stopped},
        {Can(0x205, {0xAA, 0xBB}), {}, NMT_State::Stopped},
        {Can(0x000, {0x80, 0x05}), {}, NMT_State::Pre_Operational},
        {Can(0x205, {0xAA, 0xBB}), {}, NMT_State::Pre_Operational},
        {Can(0x000, {0x01}), {}, NMT_State::Pre_Operational},             // one byte
        {Can(0x000, {0x09, 0x05}), {}, NMT_State::Pre_Operational},       // no command
        {Can(0x000, {0x01, 0x05, 0x00}), {}, NMT_State::Pre_Operational}, // three bytes
        {Can(0x000, {0x01, 0x00}), {"185 09 00", "285 00"}, NMT_State::Operational},
        {Can(0x000, {0x82, 0x05}), {"705 00"}, NMT_State::Pre_Operational},
        {Can(0x000, {0x01, 0x00}), {"185 09 00", "285 00"}, NMT_State::Operational},
        // Reset node restarts the application too: the array is cleared.
        {Can(0x000, {0x81, 0x00}), {"705 00"}, NMT_State::Pre_Operational},
        {Can(0x000, {0x01, 0x05}), {"185 00 00", "285 00"}, NMT_State::Operational},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Texts({step.Frame})[0]);
        EXPECT_EQ(node.Send(step.Frame), step.Sent);
        // Checked after every step, as most steps send nothing and a wrong state would otherwise
        // show only later.
        EXPECT_EQ(node.Node.State(), step.State);
    }
}

TEST(CanopenNode, ProducesHeartbeatsAndSyncAsItsObjectsSay) {
    Started node;
    EXPECT_EQ(node.Tick(T0 + 999ms), Strings{});
    // State byte 7f means pre-operational, 05 operational and 00 the boot-up message, on the
    // identifier 0x700 plus the node id.
    EXPECT_EQ(node.Tick(T0 + 1000ms), Strings{"705 7f"});
    // 0x1017 = 250 ms, then 0: no more heartbeats.
    EXPECT_EQ(node.Send(Can(0x605, {0x2B, 0x17, 0x10, 0x00, 0xFA, 0x00, 0, 0}), T0 + 1100ms),
              Strings{"585 60 17 10 00 00 00 00 00"});
    // The new period counts from the write and not from the last heartbeat: 1100 + 250 = 1350 ms,
    // where counting from 1000 would already have given one at 1250.
    EXPECT_EQ(node.Tick(T0 + 1349ms), Strings{});
    EXPECT_EQ(node.Tick(T0 + 1350ms), Strings{"705 7f"});
    node.Send(Can(0x605, {0x2B, 0x17, 0x10, 0x00, 0, 0, 0, 0}), T0 + 1400ms);
    // More than three seconds without a frame: a heartbeat time of 0 turns the producer off and
    // leaves nothing to catch up.
    EXPECT_EQ(node.Tick(T0 + 5000ms), Strings{});

    // SYNC every 10 ms once 0x1006 holds the cycle and 0x1005 says produce.
    node.Send(Can(0x605, {0x23, 0x06, 0x10, 0x00, 0x10, 0x27, 0, 0}), T0 + 5000ms);
    // The cycle written before is 0x2710 = 10000 microseconds. In 0x40000080 bit 30 switches
    // production on and the low bits are the identifier 0x080.
    EXPECT_EQ(node.Send(Can(0x605, {0x23, 0x05, 0x10, 0x00, 0x80, 0x00, 0x00, 0x40}), T0 + 5000ms),
              Strings{"585 60 05 10 00 00 00 00 00"});
    EXPECT_EQ(node.Tick(T0 + 5009ms), Strings{});
    // A SYNC frame carries no data, so its text is the identifier alone. It comes one full cycle
    // after production was switched on at 5000 ms.
    EXPECT_EQ(node.Tick(T0 + 5010ms), Strings{"080"});
    // Its identifier does not change while it is produced.
    EXPECT_EQ(node.Send(Can(0x605, {0x23, 0x05, 0x10, 0x00, 0x81, 0x00, 0x00, 0x40}), T0 + 5011ms),
              Strings{"585 80 05 10 00 30 00 09 06"});
}

// --- the SDO server -------------------------------------------------------------------

struct SDO_Case {
    const char* Name;
    std::vector<std::pair<Can_Frame, Strings>> Steps; // a request and the answer
    // Pairs of a first position and the bytes expected from there on. Refused writes list the old
    // bytes here, to show that the array was left alone.
    std::vector<std::pair<size_t, Bytes>> Data = {};  // array bytes after the steps
};

// A frame on 0x600 + 5, the request identifier of node 5; the answers come on 0x585. The bytes are
// the command, the index low byte first, the sub-index and four bytes of data: 40 00 20 01 reads
// 0x2000 sub 1. Fewer than eight values make a shorter frame, which is no request.
Can_Frame Req(std::initializer_list<int> bytes) {
    return Can(0x605, bytes);
}

// In the answers 4f, 4b and 43 carry one, two and four bytes of data, 60 confirms a write, and 80
// aborts with a code written low byte first: "02 00 01 06" is 0x06010002, a write to a read-only
// object.
TEST(CanopenNode, SdoServerAnswersEachRequestAsCiA301Says) {
    // 41 opens a segmented upload and gives its length, 0x18 = 24 bytes. They come as 7 + 7 + 7 +
    // 3; the last segment's command 19 holds the toggle bit (10), four unused bytes (4 shifted
    // left once, 08) and the end mark (01).
    const std::string upload_1008 = "585 41 08 10 00 18 00 00 00";
    const SDO_Case cases[] = {
        {"a byte of the read table",
         {{Req({0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0}), {"585 4f 00 20 01 11 00 00 00"}}}},
        {"an object in both tables reads from its read row",
         {{Req({0x40, 0x00, 0x20, 0x02, 0, 0, 0, 0}), {"585 4b 00 20 02 22 33 00 00"}}}},
        {"... and writes to its write row",
         {{Req({0x2B, 0x00, 0x20, 0x02, 0xAA, 0xBB, 0, 0}), {"585 60 00 20 02 00 00 00 00"}}},
         {{10, {0xAA, 0xBB}}, {1, {0x22, 0x33}}}},
        {"the largest sub-index of an object without sub-index 0",
         {{Req({0x40, 0x00, 0x20, 0x00, 0, 0, 0, 0}), {"585 4f 00 20 00 02 00 00 00"}}}},
        {"four bytes",
         {{Req({0x40, 0x01, 0x20, 0x00, 0, 0, 0, 0}), {"585 43 01 20 00 01 02 03 04"}}}},
        {"the last byte of the array",
         {{Req({0x40, 0x00, 0x30, 0x04, 0, 0, 0, 0}), {"585 4f 00 30 04 ee 00 00 00"}}}},
        {"an unsized expedited write takes the object's size",
         {{Req({0x22, 0x00, 0x21, 0x01, 0x5A, 0x5B, 0x5C, 0x5D}), {"585 60 00 21 01 00 00 00 00"}}},
         {{20, {0x5A}}, {21, {0}}}},
        {"reading a write-only object",
         {{Req({0x40, 0x00, 0x21, 0x01, 0, 0, 0, 0}), {"585 80 00 21 01 01 00 01 06"}}}},
        {"writing a read-only object",
         {{Req({0x2F, 0x00, 0x20, 0x01, 0x01, 0, 0, 0}), {"585 80 00 20 01 02 00 01 06"}}},
         {{0, {0x11}}}},
        {"writing a constant",
         {{Req({0x23, 0x00, 0x10, 0x00, 1, 2, 3, 4}), {"585 80 00 10 00 02 00 01 06"}}}},
        {"an unknown object",
         {{Req({0x40, 0x02, 0x20, 0x00, 0, 0, 0, 0}), {"585 80 02 20 00 00 00 02 06"}}}},
        {"an unknown sub-index",
         {{Req({0x40, 0x00, 0x20, 0x03, 0, 0, 0, 0}), {"585 80 00 20 03 11 00 09 06"}}}},
        {"a sub-index the EDS does not give a PDO",
         {{Req({0x40, 0x00, 0x18, 0x05, 0, 0, 0, 0}), {"585 80 00 18 05 11 00 09 06"}}}},
        {"too few bytes",
         {{Req({0x2F, 0x00, 0x20, 0x02, 0x01, 0, 0, 0}), {"585 80 00 20 02 13 00 07 06"}}}},
        {"too many bytes",
         {{Req({0x23, 0x00, 0x21, 0x01, 1, 2, 3, 4}), {"585 80 00 21 01 12 00 07 06"}}}},
        // Not spoken, but the abort names what the request named.
        {"block transfers and an unknown command specifier",
         {{Req({0xC6, 0x00, 0x20, 0x02, 2, 0, 0, 0}), {"585 80 00 20 02 01 00 04 05"}},
          {Req({0xC2, 0x17, 0x10, 0x00, 2, 0, 0, 0}), {"585 80 17 10 00 01 00 04 05"}},
          {Req({0xA0, 0x08, 0x10, 0x00, 127, 0, 0, 0}), {"585 80 08 10 00 01 00 04 05"}},
          {Req({0xE0, 0x18, 0x10, 0x04, 0, 0, 0, 0}), {"585 80 18 10 04 01 00 04 05"}}}},
        {"a segment without a transfer",
         {{Req({0x60, 0, 0, 0, 0, 0, 0, 0}), {"585 80 00 00 00 01 00 04 05"}}}},
        {"a download segment during an upload breaks the upload off",
         {{Req({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}), {upload_1008}},
          {Req({0x00, 1, 2, 3, 4, 5, 6, 7}), {"585 80 08 10 00 01 00 04 05"}},
          {Req({0x60, 0, 0, 0, 0, 0, 0, 0}), {"585 80 00 00 00 01 00 04 05"}}}},
        {"frames of other lengths and other nodes are no requests",
         {{Req({0x40, 0x00, 0x20, 0x01}), {}},
          {Can(0x606, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0}), {}}}},
        {"the device name, segmented",
         {{Req({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}), {upload_1008}},
          {Req({0x60, 0, 0, 0, 0, 0, 0, 0}), {"585 00 43 6f 6e 76 65 72 74"}},
          {Req({0x70, 0, 0, 0, 0, 0, 0, 0}), {"585 10 65 72 20 44 41 4c 49"}},
          {Req({0x60, 0, 0, 0, 0, 0, 0, 0}), {"585 00 20 2f 20 43 41 4e 6f"}},
          {Req({0x70, 0, 0, 0, 0, 0, 0, 0}), {"585 19 70 65 6e 00 00 00 00"}},
          {Req({0x60, 0, 0, 0, 0, 0, 0, 0}), {"585 80 00 00 00 01 00 04 05"}}}},
        {"an upload segment with the old toggle bit",
         {{Req({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}), {upload_1008}},
          {Req({0x60, 0, 0, 0, 0, 0, 0, 0}), {"585 00 43 6f 6e 76 65 72 74"}},
          {Req({0x60, 0, 0, 0, 0, 0, 0, 0}), {"585 80 08 10 00 00 00 03 05"}}}},
        {"the client aborts an upload",
         {{Req({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}), {upload_1008}},
          {Req({0x80, 0x08, 0x10, 0x00, 0, 0, 0, 0x08}), {}},
          {Req({0x60, 0, 0, 0, 0, 0, 0, 0}), {"585 80 00 00 00 01 00 04 05"}}}},
        {"a segmented download of four bytes",
         {{Req({0x21, 0x00, 0x22, 0x03, 4, 0, 0, 0}), {"585 60 00 22 03 00 00 00 00"}},
          {Req({0x07, 'a', 'b', 'c', 'd', 0, 0, 0}), {"585 20 00 00 00 00 00 00 00"}}},
         {{30, {'a', 'b', 'c', 'd'}}}},
        {"a download segment with the wrong toggle bit",
         {{Req({0x21, 0x00, 0x22, 0x03, 4, 0, 0, 0}), {"585 60 00 22 03 00 00 00 00"}},
          {Req({0x17, 'a', 'b', 'c', 'd', 0, 0, 0}), {"585 80 00 22 03 00 00 03 05"}}},
         {{30, {0, 0, 0, 0}}}},
        {"a segmented download announcing the wrong size",
         {{Req({0x21, 0x00, 0x22, 0x03, 5, 0, 0, 0}), {"585 80 00 22 03 12 00 07 06"}}}},
        {"a segmented download bringing too much",
         {{Req({0x20, 0x00, 0x22, 0x03, 0, 0, 0, 0}), {"585 60 00 22 03 00 00 00 00"}},
          {Req({0x01, 1, 2, 3, 4, 5, 6, 7}), {"585 80 00 22 03 12 00 07 06"}}},
         {{30, {0, 0, 0, 0}}}},
        {"a segmented download bringing too little",
         {{Req({0x20, 0x00, 0x22, 0x03, 0, 0, 0, 0}), {"585 60 00 22 03 00 00 00 00"}},
          {Req({0x0B, 1, 2, 0, 0, 0, 0, 0}), {"585 80 00 22 03 13 00 07 06"}}}},
        {"a valid PDO keeps its COB-ID until it is made invalid",
         {{Req({0x23, 0x00, 0x14, 0x01, 0x06, 0x02, 0, 0}), {"585 80 00 14 01 30 00 09 06"}},
          {Req({0x23, 0x00, 0x14, 0x01, 0x05, 0x02, 0, 0x80}), {"585 60 00 14 01 00 00 00 00"}},
          {Req({0x23, 0x00, 0x14, 0x01, 0x06, 0x02, 0, 0}), {"585 60 00 14 01 00 00 00 00"}},
          {Req({0x40, 0x00, 0x14, 0x01, 0, 0, 0, 0}), {"585 43 00 14 01 06 02 00 00"}}}},
        {"a PDO on a restricted identifier",
         {{Req({0x23, 0x00, 0x14, 0x01, 0x05, 0x02, 0, 0x80}), {"585 60 00 14 01 00 00 00 00"}},
          {Req({0x23, 0x00, 0x14, 0x01, 0x05, 0x07, 0, 0}), {"585 80 00 14 01 30 00 09 06"}}}},
        {"a valid PDO keeps its inhibit time until it is made invalid",
         {{Req({0x2B, 0x00, 0x18, 0x03, 0x88, 0x13, 0, 0}), {"585 80 00 18 03 30 00 09 06"}},
          {Req({0x2B, 0x00, 0x14, 0x03, 0x88, 0x13, 0, 0}), {"585 80 00 14 03 30 00 09 06"}},
          {Req({0x2B, 0x00, 0x18, 0x03, 0x00, 0x00, 0, 0}), {"585 60 00 18 03 00 00 00 00"}},
          {Req({0x40, 0x00, 0x18, 0x03, 0, 0, 0, 0}), {"585 4b 00 18 03 00 00 00 00"}},
          {Req({0x23, 0x00, 0x18, 0x01, 0x85, 0x01, 0, 0x80}), {"585 60 00 18 01 00 00 00 00"}},
          {Req({0x2B, 0x00, 0x18, 0x03, 0x88, 0x13, 0, 0}), {"585 60 00 18 03 00 00 00 00"}},
          {Req({0x23, 0x00, 0x18, 0x01, 0x85, 0x01, 0, 0}), {"585 60 00 18 01 00 00 00 00"}},
          {Req({0x40, 0x00, 0x18, 0x03, 0, 0, 0, 0}), {"585 4b 00 18 03 88 13 00 00"}},
          {Req({0x23, 0x00, 0x14, 0x01, 0x05, 0x02, 0, 0x80}), {"585 60 00 14 01 00 00 00 00"}},
          {Req({0x2B, 0x00, 0x14, 0x03, 0x88, 0x13, 0, 0}), {"585 60 00 14 03 00 00 00 00"}}}},
        // Whatever bits 30 and 31 say; a 29-bit identifier is free.
        {"SYNC on a restricted identifier",
         {{Req({0x23, 0x05, 0x10, 0x00, 0x01, 0x07, 0, 0}), {"585 80 05 10 00 30 00 09 06"}},
          {Req({0x23, 0x05, 0x10, 0x00, 0x00, 0x00, 0, 0}), {"585 80 05 10 00 30 00 09 06"}},
          {Req({0x23, 0x05, 0x10, 0x00, 0x01, 0x06, 0, 0}), {"585 80 05 10 00 30 00 09 06"}},
          {Req({0x23, 0x05, 0x10, 0x00, 0x01, 0x07, 0, 0x40}), {"585 80 05 10 00 30 00 09 06"}},
          {Req({0x23, 0x05, 0x10, 0x00, 0x01, 0x07, 0, 0x80}), {"585 80 05 10 00 30 00 09 06"}},
          {Req({0x40, 0x05, 0x10, 0x00, 0, 0, 0, 0}), {"585 43 05 10 00 80 00 00 80"}},
          {Req({0x23, 0x05, 0x10, 0x00, 0x01, 0x07, 0, 0x20}), {"585 60 05 10 00 00 00 00 00"}},
          {Req({0x23, 0x05, 0x10, 0x00, 0x81, 0x00, 0, 0}), {"585 60 05 10 00 00 00 00 00"}}}},
        {"a synchronous transmission type",
         {{Req({0x2F, 0x00, 0x18, 0x02, 0x01, 0, 0, 0}), {"585 80 00 18 02 30 00 09 06"}}}},
        {"the data objects of the PDOs and their mapping",
         {{Req({0x2F, 0x00, 0x70, 0x02, 0x77, 0, 0, 0}), {"585 60 00 70 02 00 00 00 00"}},
          {Req({0x40, 0x00, 0x70, 0x00, 0, 0, 0, 0}), {"585 4f 00 70 00 02 00 00 00"}},
          {Req({0x40, 0x01, 0x16, 0x08, 0, 0, 0, 0}), {"585 43 01 16 08 08 08 01 70"}},
          {Req({0x40, 0x00, 0x1A, 0x01, 0, 0, 0, 0}), {"585 43 00 1a 01 08 01 50 70"}},
          {Req({0x2F, 0x50, 0x70, 0x00, 0x02, 0, 0, 0}), {"585 80 50 70 00 02 00 01 06"}}},
         {{201, {0x77}}}},
        {"two heartbeat consumers of one node",
         {{Req({0x23, 0x16, 0x10, 0x01, 0x64, 0x00, 0x09, 0x00}), {"585 60 16 10 01 00 00 00 00"}},
          {Req({0x23, 0x16, 0x10, 0x02, 0x32, 0x00, 0x09, 0x00}),
           {"585 80 16 10 02 43 00 04 06"}}}},
        {"the identity and the emergency identifier",
         {{Req({0x40, 0x18, 0x10, 0x02, 0, 0, 0, 0}), {"585 43 18 10 02 ce 02 00 00"}},
          {Req({0x40, 0x14, 0x10, 0x00, 0, 0, 0, 0}), {"585 43 14 10 00 85 00 00 00"}},
          {Req({0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}), {"585 43 00 10 00 a4 01 01 00"}}}},
    };
    // All requests of a case are sent at T0, so neither a heartbeat nor the server's time-out can
    // get between its steps.
    for (const SDO_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new node for each case: open transfers, PDOs made invalid and bytes written must not
        // reach the next one. Within a case the steps do build on each other.
        Started node;
        // Fills the positions the read rows point at: 0x2000 sub 1 reads position 0, sub 2 reads 1
        // and 2, and 0x2001 reads 3 to 6. The write row of 0x2000 sub 2 has other positions, 10
        // and 11, so a write there does not change what a read returns.
        node.Node.Set_Data(0, {0x11, 0x22, 0x33, 0x01, 0x02, 0x03, 0x04});
        node.Node.Set_Data(1439, {0xEE});
        for (const auto& [request, answer] : c.Steps)
            EXPECT_EQ(node.Send(request), answer) << Texts({request})[0];
        // Looked at only after the last step, so a case that breaks a download off shows that no
        // part of it reached the array.
        for (const auto& [position, bytes] : c.Data)
            EXPECT_EQ(node.Node.Data(position, bytes.size()), bytes) << position;
    }
}

TEST(CanopenNode, AbortsASegmentedTransferThatBreaksOff) {
    Started node;
    node.Send(Req({0x21, 0x00, 0x22, 0x03, 4, 0, 0, 0}));
    // The server waits one second for the next segment, and at 999 ms the transfer is still open.
    EXPECT_EQ(node.Tick(T0 + 999ms), Strings{});
    // The heartbeat and the time-out fall due in the same tick and come in this order. The abort
    // names the object of the broken transfer, and its code 0x05040000 is the protocol time-out.
    EXPECT_EQ(node.Tick(T0 + 1000ms), (Strings{"705 7f", "585 80 00 22 03 00 00 04 05"}));
    // The transfer is gone, so a late segment is answered as one without a transfer: the abort has
    // index 0, as a segment names no object.
    EXPECT_EQ(node.Send(Req({0x07, 'a', 'b', 'c', 'd', 0, 0, 0}), T0 + 1001ms),
              Strings{"585 80 00 00 00 01 00 04 05"});
    // Segments are written to the array only when the download is complete and of the right size,
    // so a transfer that breaks off leaves nothing behind.
    EXPECT_EQ(node.Node.Data(30, 4), (Bytes{0, 0, 0, 0}));
    // Each segment gives the client the whole time again.
    node.Send(Req({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}), T0 + 2000ms);
    // This segment comes 900 ms after the start and moves the limit from 3000 to 3900 ms. The tick
    // at 3899 therefore brings a heartbeat but no abort.
    node.Send(Req({0x60, 0, 0, 0, 0, 0, 0, 0}), T0 + 2900ms);
    EXPECT_EQ(node.Tick(T0 + 3899ms), Strings{"705 7f"});
    EXPECT_EQ(node.Tick(T0 + 3900ms), Strings{"585 80 08 10 00 00 00 04 05"});
}

// --- PDOs -----------------------------------------------------------------------------

TEST(CanopenNode, ReceivePdosWriteTheArrayAndTheirTimeOutIsAnEmergency) {
    // The node starts pre-operational, which the first frame below depends on: it must be dropped
    // without a trace and without an emergency.
    Started node(Quiet_Lamp_Images());
    // Only an operational node takes PDOs.
    EXPECT_EQ(node.Send(Can(0x205, {0x12, 0x34})), Strings{});
    EXPECT_EQ(node.Node.Data(200, 2), (Bytes{0, 0}));
    node.Send(Can(0x000, {0x01, 0x05}));
    EXPECT_EQ(node.Send(Can(0x205, {0xAA, 0xBB})), Strings{});
    EXPECT_EQ(node.Node.Data(200, 2), (Bytes{0xAA, 0xBB}));
    // Too short: not taken, an emergency; longer: its first bytes, and the
    // error is over.
    EXPECT_EQ(node.Send(Can(0x205, {0xCC})), Strings{"085 10 82 11 01 00 00 00 00"});
    // A frame that is too short is refused as a whole. Its one byte 0xCC does not replace the
    // first of the two old ones.
    EXPECT_EQ(node.Node.Data(200, 2), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(node.Send(Can(0x205, {0xDD, 0xEE, 0xFF})), Strings{"085 00 00 00 00 00 00 00 00"});
    // Reads one position more than the PDO has. The third byte of the long frame, 0xFF, must not
    // run on into position 202.
    EXPECT_EQ(node.Node.Data(200, 3), (Bytes{0xDD, 0xEE, 0}));
    // The same number as a 29-bit identifier is a different identifier on the bus, so the receive
    // PDO on 0x205 must not take it.
    Can_Frame extended = Can(0x205, {1, 2});
    extended.Extended = true;
    EXPECT_EQ(node.Send(extended), Strings{});
    EXPECT_EQ(node.Node.Data(200, 2), (Bytes{0xDD, 0xEE}));

    // The second one must come every 100 ms once it has come.
    EXPECT_EQ(node.Tick(T0 + 500ms), Strings{});
    // The watch starts here. Before this frame the PDO had never come, and its absence for 500 ms
    // was no error.
    node.Send(Can(0x305, {1, 2, 3, 4, 5, 6, 7, 8}), T0 + 500ms);
    EXPECT_EQ(node.Node.Data(210, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // 500 + 100 = 600 ms is still in time; the error comes once the gap is longer than the limit,
    // at 601.
    EXPECT_EQ(node.Tick(T0 + 600ms), Strings{});
    // An emergency goes on 0x080 plus the node id. Its bytes are the error code 0x8250 low byte
    // first, the error register 0x11 and the number of the receive PDO, here the second. The short
    // frame above gave 0x8210 and number 1.
    EXPECT_EQ(node.Tick(T0 + 601ms), Strings{"085 50 82 11 02 00 00 00 00"});
    // The PDO is still missing, but the error has been reported and is not sent again.
    EXPECT_EQ(node.Tick(T0 + 700ms), Strings{});
    EXPECT_EQ(node.Send(Req({0x40, 0x01, 0x10, 0x00, 0, 0, 0, 0}), T0 + 700ms),
              Strings{"585 4f 01 10 00 11 00 00 00"});
    // The next frame of the PDO ends its error. As no other is left, the error reset follows with
    // code 0 and a cleared register.
    EXPECT_EQ(node.Send(Can(0x305, {1, 2, 3, 4, 5, 6, 7, 8}), T0 + 800ms),
              Strings{"085 00 00 00 00 00 00 00 00"});
}

// Every emergency carries the error register with the error it signals
// (generic and communication, as 0x1001 reads it then); the error reset,
// with the register as it then is, follows when no error remains.
TEST(CanopenNode, AnErrorLastsUntilItIsOverAndTheErrorRegisterSaysSo) {
    Started node(Quiet_Lamp_Images());
    // Reads 0x1001 over SDO and cuts its value out of the answer's text: in "585 4f 01 10 00 11
    // ..." it is the two characters from 16 on. It takes the first frame sent, so it may be called
    // only when nothing else is due at that time.
    const auto register_reads = [&node](Time now) {
        return node.Send(Req({0x40, 0x01, 0x10, 0x00, 0, 0, 0, 0}), now).at(0).substr(16, 2);
    };
    const Strings reset = {"085 00 00 00 00 00 00 00 00"};
    const Can_Frame eight = Can(0x305, {1, 2, 3, 4, 5, 6, 7, 8});
    // Receive PDOs are taken only in the operational state, and so no error can arise before this.
    node.Send(Can(0x000, {0x01, 0x05}));
    EXPECT_EQ(register_reads(T0), "00");
    EXPECT_EQ(node.Send(eight, T0), Strings{}); // the second PDO must come every 100 ms
    EXPECT_EQ(node.Send(Can(0x205, {0xCC}), T0 + 1ms), Strings{"085 10 82 11 01 00 00 00 00"});
    EXPECT_EQ(register_reads(T0 + 1ms), "11");
    // The same error again is no new one.
    EXPECT_EQ(node.Send(Can(0x205, {0xCC}), T0 + 2ms), Strings{});
    // The second PDO last came at T0, so 101 ms is its first late moment. Its error is a separate
    // one and is reported while the first still lasts.
    EXPECT_EQ(node.Tick(T0 + 101ms), Strings{"085 50 82 11 02 00 00 00 00"});
    // The first is over with its next frame of the right length; the second remains.
    EXPECT_EQ(node.Send(Can(0x205, {0x01, 0x02}), T0 + 102ms), Strings{});
    // The register has no bit of its own for each PDO: it keeps 11 as long as one error remains
    // and does not show which.
    EXPECT_EQ(register_reads(T0 + 102ms), "11");
    // Now the last error ends, and only now is the reset sent. The end of the first one at 102 ms
    // passed without a frame.
    EXPECT_EQ(node.Send(eight, T0 + 103ms), reset);
    EXPECT_EQ(register_reads(T0 + 103ms), "00");
    // A receive PDO made invalid ends its errors.
    EXPECT_EQ(node.Send(Can(0x205, {0xCC}), T0 + 104ms), Strings{"085 10 82 11 01 00 00 00 00"});
    // Bit 31 in 0x80000205 makes the PDO invalid. The error reset is sent ahead of the answer to
    // the very write that caused it.
    EXPECT_EQ(node.Send(Req({0x23, 0x00, 0x14, 0x01, 0x05, 0x02, 0, 0x80}), T0 + 105ms),
              (Strings{reset[0], "585 60 00 14 01 00 00 00 00"}));
    EXPECT_EQ(register_reads(T0 + 105ms), "00");
}

TEST(CanopenNode, TransmitPdosGoOnChangeOnTheirTimerAndNotWithinTheirInhibitTime) {
    Started node(Quiet_Lamp_Images());
    // Entering the operational state sends both PDOs once, which also starts the second one's 1000
    // ms timer at T0.
    EXPECT_EQ(node.Send(Can(0x000, {0x01, 0x05})), (Strings{"185 00 00", "285 00"}));
    node.Node.Set_Data(300, {0x01});
    // Set_Data itself sends nothing; the change is noticed by the next tick. The PDO carries both
    // its bytes, also the one that did not change.
    EXPECT_EQ(node.Tick(T0 + 1ms), Strings{"185 01 00"});
    // Sending settles the change, so the same bytes do not go twice.
    EXPECT_EQ(node.Tick(T0 + 2ms), Strings{});
    // The second has no On Change: its timer alone sends it.
    node.Node.Set_Data(302, {0x07});
    EXPECT_EQ(node.Tick(T0 + 3ms), Strings{});
    // Timer and heartbeat fall on the same millisecond, with the heartbeat first. The byte set at
    // 302 waited for this moment, as no change triggers this PDO.
    EXPECT_EQ(node.Tick(T0 + 1000ms), (Strings{"705 05", "285 07"}));
    EXPECT_EQ(node.Tick(T0 + 1999ms), Strings{});
    EXPECT_EQ(node.Tick(T0 + 2000ms), (Strings{"705 05", "285 07"}));
    // An SDO write of the data changes it as the DALI side would.
    EXPECT_EQ(node.Send(Req({0x2F, 0x50, 0x70, 0x02, 0x09, 0, 0, 0}), T0 + 2001ms),
              (Strings{"585 60 50 70 02 00 00 00 00", "185 01 09"}));
    // 10 ms inhibit time, set while the PDO is invalid: a change within it
    // of the last one waits.
    for (const Can_Frame& request : {Req({0x23, 0x00, 0x18, 0x01, 0x85, 0x01, 0, 0x80}),
                                     Req({0x2B, 0x00, 0x18, 0x03, 100, 0, 0, 0}),
                                     Req({0x23, 0x00, 0x18, 0x01, 0x85, 0x01, 0, 0})})
        EXPECT_EQ(node.Send(request, T0 + 2002ms).at(0).substr(0, 6), "585 60");
    // The inhibit time counts in units of 100 microseconds, so 100 is 10 ms. The PDO was last sent
    // at 2001 ms, by the SDO write, and may go again from 2011 ms on.
    node.Node.Set_Data(300, {0x02});
    EXPECT_EQ(node.Tick(T0 + 2010ms), Strings{});
    // The waiting change is not lost but goes as soon as the inhibit time is over, and the next
    // limit counts from this sending: 2011 + 10 = 2021 ms.
    EXPECT_EQ(node.Tick(T0 + 2011ms), Strings{"185 02 09"});
    node.Node.Set_Data(300, {0x03});
    EXPECT_EQ(node.Tick(T0 + 2020ms), Strings{});
    EXPECT_EQ(node.Tick(T0 + 2021ms), Strings{"185 03 09"});
    // Pre-operational: no PDOs.
    node.Send(Can(0x000, {0x80, 0x05}), T0 + 2014ms);
    // A change of an On Change PDO's data, which would be sent at the next tick if the node were
    // still operational.
    node.Node.Set_Data(300, {0x04});
    EXPECT_EQ(node.Tick(T0 + 2500ms), Strings{});
}

TEST(CanopenNode, PdosOnRestrictedOrInvalidIdentifiersAreNeitherTakenNorSent) {
    // Operational from the start, so that a PDO which is not taken or sent can only be due to its
    // identifier.
    Configuration conf(Par_Gen(5, true, false, 0));
    // 0x701, 0 and 0x605 belong to other CANopen services, and bit 31 marks 0x80000206 as invalid.
    // The transmit row on 0x186 is the one usable row, to show that bad neighbours do not stop it.
    test::Write_Text(conf.Files.PDO_CANopen,
                     "<PDO_CANopen><Receive_PDO>"
                     "<row COB-ID=\"0x701\" Dimension=\"1\" Address_B1=\"5\" TimeOut=\"0\"/>"
                     "<row COB-ID=\"0\" Dimension=\"2\" Address_B1=\"6\" Address_B2=\"7\" "
                     "TimeOut=\"0\"/>"
                     "<row COB-ID=\"0x80000206\" Dimension=\"1\" Address_B1=\"8\" TimeOut=\"0\"/>"
                     "</Receive_PDO><Transmit_PDO>"
                     "<row COB-ID=\"0x605\" Dimension=\"1\" Address_B1=\"9\" Send_Time=\"10\"/>"
                     "<row COB-ID=\"0x186\" Dimension=\"1\" Address_B1=\"9\" Send_Time=\"0\"/>"
                     "</Transmit_PDO></PDO_CANopen>");
    const Images images = Compile_Images(conf.Files);
    Started node(images);
    // The row on 0x186 is sent once on entering operational, the one on 0x605 not even then.
    EXPECT_EQ(node.Boot, (Strings{"705 00", "186 00"}));
    // The middle frame is a true NMT command, start node 5, on the identifier the second receive
    // row names. The node is operational already, so it sends nothing, and 01 05 must not land in
    // positions 6 and 7.
    for (const Can_Frame& frame :
         {Can(0x701, {0x05}), Can(0x000, {0x01, 0x05}), Can(0x206, {0x44})})
        EXPECT_EQ(node.Send(frame), Strings{}) << Texts({frame})[0];
    // Positions 5 to 8 are those of all three receive rows together.
    EXPECT_EQ(node.Node.Data(5, 4), (Bytes{0, 0, 0, 0}));
    // The send time of 10 ms on 0x605 has passed many times by now. The row on 0x186 has send time
    // 0, which means no timer, so it is silent as well.
    EXPECT_EQ(node.Tick(T0 + 100ms), Strings{});
}

// A frame on an identifier no service takes is dropped at once: what falls
// due meanwhile goes with the next tick. The identifiers follow the PDOs'
// COB-IDs.
TEST(CanopenNode, TakesFramesOnlyOnTheIdentifiersItsServicesUseNow) {
    Started node(Quiet_Lamp_Images());
    // The heartbeat is due at exactly this time, but the foreign frame does not bring it out.
    EXPECT_EQ(node.Send(Can(0x306, {1, 2}), T0 + 1000ms), Strings{});
    EXPECT_EQ(node.Tick(T0 + 1000ms), Strings{"705 7f"});
    node.Send(Can(0x000, {0x01, 0x05}), T0 + 1000ms);
    // The first receive PDO moves from 0x205 to 0x306.
    for (const Can_Frame& request : {Req({0x23, 0x00, 0x14, 0x01, 0x05, 0x02, 0, 0x80}),
                                     Req({0x23, 0x00, 0x14, 0x01, 0x06, 0x03, 0, 0})})
        EXPECT_EQ(node.Send(request, T0 + 1001ms).at(0).substr(0, 6), "585 60");
    // After the move the old identifier belongs to no service; a node still listening there would
    // store 11 22.
    node.Send(Can(0x205, {0x11, 0x22}), T0 + 1002ms);
    EXPECT_EQ(node.Node.Data(200, 2), (Bytes{0, 0}));
    // The move changes the identifier only: the data goes to positions 200 and 201 as before.
    node.Send(Can(0x306, {0x33, 0x44}), T0 + 1003ms);
    EXPECT_EQ(node.Node.Data(200, 2), (Bytes{0x33, 0x44}));
}

// --- the SDO client tables ------------------------------------------------------------

TEST(CanopenNode, SdoClientTablesPollOtherNodesAndPlaceTheirAnswers) {
    Started node;
    // Operational: each request once, the second one to node 9 behind the first.
    EXPECT_EQ(node.Send(Can(0x000, {0x01, 0x00})),
              (Strings{"609 40 00 60 01 00 00 00 00", "60A 23 00 20 00 00 00 00 00", "185 00 00",
                       "285 00"}));
    // Node 9 answers the read with the two bytes 34 12. Only now does the write to the same node
    // go out, since a server handles one transfer at a time; node 10 did not have to wait.
    EXPECT_EQ(node.Send(Can(0x589, {0x4B, 0x00, 0x60, 0x01, 0x34, 0x12, 0, 0}), T0 + 1ms),
              Strings{"609 2f 00 62 01 00 00 00 00"});
    // The bytes are placed in the order in which they came, the first at position 100.
    EXPECT_EQ(node.Node.Data(100, 2), (Bytes{0x34, 0x12}));
    // The client SDO's parameter shows the connection in use.
    EXPECT_EQ(node.Send(Req({0x40, 0x80, 0x12, 0x03, 0, 0, 0, 0}), T0 + 1ms),
              Strings{"585 4f 80 12 03 09 00 00 00"});
    // A confirmed write with nothing queued behind it gives no further frame.
    EXPECT_EQ(node.Send(Can(0x589, {0x60, 0x00, 0x62, 0x01, 0, 0, 0, 0}), T0 + 2ms), Strings{});
    EXPECT_EQ(node.Send(Can(0x58A, {0x60, 0x00, 0x20, 0x00, 0, 0, 0, 0}), T0 + 2ms), Strings{});
    // On change of its byte, the relay's write goes again.
    node.Node.Set_Data(110, {0x05});
    // The new byte travels in the request itself: 2f is an expedited write of one byte, here 05.
    EXPECT_EQ(node.Tick(T0 + 3ms), Strings{"609 2f 00 62 01 05 00 00 00"});
    // A refused write is not repeated until the byte changes again.
    EXPECT_EQ(node.Send(Can(0x589, {0x80, 0x00, 0x62, 0x01, 0x00, 0x00, 0x02, 0x06}), T0 + 4ms),
              Strings{});
    // A tick after the refusal, with the byte as it was: a retry would show here.
    EXPECT_EQ(node.Tick(T0 + 5ms), Strings{});
    // Every 100 ms the read; node 9 silent: the 500 ms time-out of bank1
    // aborts it, and the polls that came due meanwhile go on.
    EXPECT_EQ(node.Tick(T0 + 100ms), Strings{"609 40 00 60 01 00 00 00 00"});
    // The read to node 9 has been open since 100 ms. The 500 ms poll of node 10 goes out
    // regardless, so a silent node does not hold up the others.
    EXPECT_EQ(node.Tick(T0 + 500ms), Strings{"60A 23 00 20 00 00 00 00 00"});
    node.Send(Can(0x58A, {0x60, 0x00, 0x20, 0x00, 0, 0, 0, 0}), T0 + 501ms);
    // The request went at 100 ms, so its time-out of 500 ms ends at 600 and not a millisecond
    // sooner.
    EXPECT_EQ(node.Tick(T0 + 599ms), Strings{});
    // The client first tells node 9 that it gave up, with 0x05040000, and then asks again at once.
    // The polls missed at 200 to 500 ms have become this single request.
    EXPECT_EQ(node.Tick(T0 + 600ms),
              (Strings{"609 80 00 60 01 00 00 04 05", "609 40 00 60 01 00 00 00 00"}));
    // A read that fails leaves the last good value in the array.
    EXPECT_EQ(node.Node.Data(100, 2), (Bytes{0x34, 0x12}));
}

// --- heartbeat consumers --------------------------------------------------------------

TEST(CanopenNode, ALostHeartbeatIsAnEmergencyAndTheErrorBehaviourSaysWhatFollows) {
    // The value goes into 0x1029 sub 1: 0 falls back to pre-operational, 1 changes nothing and 2
    // stops the node.
    const struct {
        uint8_t Behaviour;
        NMT_State Then;
    } cases[] = {
        {0, NMT_State::Pre_Operational}, {1, NMT_State::Operational}, {2, NMT_State::Stopped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Behaviour));
        Started node(Quiet_Lamp_Images());
        node.Send(Req({0x2F, 0x29, 0x10, 0x01, c.Behaviour, 0, 0, 0}));
        // The entry packs the watched node and its time into one number: 0x00090064 is node 9 and
        // 0x64 = 100 ms.
        node.Send(Req({0x23, 0x16, 0x10, 0x01, 0x64, 0x00, 0x09, 0x00})); // node 9, 100 ms
        node.Send(Can(0x000, {0x01, 0x05}));
        // Watching begins with the first heartbeat.
        EXPECT_EQ(node.Tick(T0 + 500ms), Strings{});
        // The first heartbeat is what starts the watch; half a second without one was no error
        // before.
        EXPECT_EQ(node.Send(Can(0x709, {0x05}), T0 + 500ms), Strings{});
        EXPECT_EQ(node.Tick(T0 + 600ms), Strings{});
        // Error code 0x8130 with the lost node's id, 09, after the register. It is sent in every
        // case, also when the node stops itself in the same tick.
        EXPECT_EQ(node.Tick(T0 + 601ms), Strings{"085 30 81 11 09 00 00 00 00"});
        EXPECT_EQ(node.Node.State(), c.Then);
        // The heartbeat is back and the error over, but a stopped node sends no emergency
        // messages, not even the error reset.
        EXPECT_EQ(node.Send(Can(0x709, {0x05}), T0 + 700ms),
                  c.Then == NMT_State::Stopped ? Strings{}
                                               : Strings{"085 00 00 00 00 00 00 00 00"});
    }
}

TEST(CanopenNode, ALostHeartbeatIsOverWhenItsEntryWatchesAnotherNode) {
    Started node(Quiet_Lamp_Images());
    node.Send(Req({0x2F, 0x29, 0x10, 0x01, 0x01, 0, 0, 0})); // stays operational
    node.Send(Req({0x23, 0x16, 0x10, 0x01, 0x64, 0x00, 0x09, 0x00}));
    node.Send(Can(0x000, {0x01, 0x05}));
    // Starts the watch at 500 ms, so that node 9 counts as lost from 601 ms on.
    node.Send(Can(0x709, {0x05}), T0 + 500ms);
    EXPECT_EQ(node.Tick(T0 + 601ms), Strings{"085 30 81 11 09 00 00 00 00"});
    // The entry now says node 10, 0x000A0064, and nobody watches node 9 any more. Without ending
    // its error here the register would keep it for good, as no later heartbeat of node 9 would be
    // looked at.
    EXPECT_EQ(node.Send(Req({0x23, 0x16, 0x10, 0x01, 0x64, 0x00, 0x0A, 0x00}), T0 + 700ms),
              (Strings{"085 00 00 00 00 00 00 00 00", "585 60 16 10 01 00 00 00 00"}));
    EXPECT_EQ(node.Send(Req({0x40, 0x01, 0x10, 0x00, 0, 0, 0, 0}), T0 + 700ms),
              Strings{"585 4f 01 10 00 00 00 00 00"});
}

// --- bad input ------------------------------------------------------------------------

TEST(CanopenNode, KeepsRunningOnAnyFrame) {
    Started node;
    node.Send(Can(0x000, {0x01, 0x05}));
    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 random(7);
    // Identifiers near the node's services, lengths past 8, any bytes.
    const uint32_t bases[] = {0x000, 0x080, 0x185, 0x205, 0x305, 0x585, 0x589, 0x605, 0x709};
    Time now = T0;
    for (int n = 0; n < 20000; ++n) {
        Can_Frame frame;
        // A base plus 0 to 2 hits the services and their close neighbours; the mask keeps the sum
        // an 11-bit identifier.
        frame.Id = (bases[random() % std::size(bases)] + random() % 3) & 0x7FF;
        frame.Extended = random() % 16 == 0;
        // Gives 0 to 9. Length 9 is more than a CAN frame can carry, and the node must not trust
        // it as a count of bytes.
        frame.Length = static_cast<uint8_t>(random() % 10);
        for (uint8_t& byte : frame.Data)
            byte = static_cast<uint8_t>(random());
        // Mostly SDO requests that a client might send.
        if (frame.Id == 0x605 && random() % 2 == 0) {
            // The changes below aim the request at 0x1000 to 0x1003 or 0x2000 to 0x2003. Wholly
            // random indexes would nearly always end at the unknown object and leave the rest of
            // the server untried. Command, sub-index and data stay random.
            frame.Length = 8;
            frame.Data[1] = static_cast<uint8_t>(random() % 4);
            frame.Data[2] = random() % 2 ? 0x20 : 0x10;
        }
        // Steps of 0 to 2.999 ms make about 30 simulated seconds over the whole loop, so that
        // timers and time-outs fall due between the frames too.
        now += std::chrono::microseconds(random() % 3000);
        // The answers are not looked at: what counts in the loop is that no call throws or
        // crashes.
        node.Node.Receive(frame, now);
        node.Node.Tick(now);
    }
    // Whatever state it is in, a reset brings it back and it answers.
    EXPECT_EQ(node.Send(Can(0x000, {0x81, 0x05}), now), Strings{"705 00"});
    EXPECT_EQ(node.Send(Req({0x40, 0x18, 0x10, 0x02, 0, 0, 0, 0}), now),
              Strings{"585 43 18 10 02 ce 02 00 00"});
    // The array ends at 1439. The three checks take the first position past it, a write that
    // starts inside and runs over, and the last write that fits.
    EXPECT_THROW(node.Node.Data(1440, 1), std::out_of_range);
    EXPECT_THROW(node.Node.Set_Data(1439, {1, 2}), std::out_of_range);
    EXPECT_NO_THROW(node.Node.Set_Data(1439, {1}));
}

// --- the control protocol ------------------------------------------------------------

TEST(NodeControl, ReadsAndSetsTheArrayAndTellsTheState) {
    // One node serves all lines, so a get can read what an earlier set wrote.
    Started node;
    // Positions may be decimal or hex with 0x: 0x59D is 1437. A leading zero does not mean octal,
    // as 010 is position 10. Data bytes are hex without a prefix, at most FF. The count defaults
    // to 1 and may reach to the end of the array, so at 1439 only 1 is allowed.
    const struct {
        const char* Line;
        const char* Answer;
    } cases[] = {
        {"set 1437 1 a0 FF", "ok"},
        {"get 1437 3", "ok 01 a0 ff"},
        {"get 0x59D", "ok 01"},
        {"  get\t1439  1\r", "ok ff"},
        {"set 010 7", "ok"},
        {"get 10", "ok 07"},
        {"state", "ok pre-operational 5"},
        {"", "error empty command"},
        {"put 1 2", "error unknown command put (get, set, state)"},
        {"get", "error get needs a position"},
        {"get 1440", "error no position 1440 in the array (0 to 1439)"},
        {"get -1", "error no position -1 in the array (0 to 1439)"},
        {"get 1439 2", "error the count must be 1 to 1"},
        {"get 0 0", "error the count must be 1 to 1440"},
        {"get 0 1 2", "error get takes a position and a count"},
        {"set 5", "error set needs bytes"},
        {"set 1439 1 2", "error the bytes run past the array's end"},
        {"set 5 100", "error not a byte in hex: 100"},
        {"set 5 0x1", "error not a byte in hex: 0x1"},
        {"set 5 g", "error not a byte in hex: g"},
        {"state now", "error state takes nothing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Control_Answer(&node.Node, c.Line), c.Answer) << c.Line;
    // Several of the refused lines tried to set position 5; none of them may have written
    // anything.
    EXPECT_EQ(node.Node.Data(5, 1), Bytes{0});
    // A null node stands for a device without images. Commands that need the node then get this
    // error instead of being run.
    EXPECT_EQ(Control_Answer(nullptr, "get 1"),
              "error no node runs: the device holds no images yet");
    // The command's name is checked before the node, so a typing error is reported as such even
    // when no node runs.
    EXPECT_EQ(Control_Answer(nullptr, "hello"), "error unknown command hello (get, set, state)");
}

// --- the node and the EDS of the same configuration ------------------------------------

// A master on the node's bus, for whole transfers.
struct Master {
    // Only a reference: the node must outlive the master, and its state carries over from one
    // transfer to the next.
    Canopen_Node& Node;

    // Plays the bus between client and node: each frame of the node goes to the client, and what
    // the client wants to send next joins the queue. The loop ends when the client has nothing
    // more to send, which covers expedited and segmented transfers alike. Callers must check for
    // an empty result before using it.
    std::optional<SDO_Result> Run(SDO_Client& client, const Can_Frame& first) {
        std::deque<Can_Frame> to_node{first};
        while (!to_node.empty()) {
            const Can_Frame frame = to_node.front();
            to_node.pop_front();
            // The clock stands at T0 throughout, so neither side can run into its time-out during
            // a transfer.
            for (const Can_Frame& answer : Node.Receive(frame, T0)) {
                if (const auto next = client.Receive(answer, T0)) to_node.push_back(*next);
            }
        }
        return client.Take_Result();
    }
    std::optional<SDO_Result> Upload(uint16_t index, uint8_t sub) {
        // Each transfer gets a client of its own, on the request and answer identifiers that
        // belong to the node's id.
        SDO_Client client(Default_SDO_Channel(Node.Node_Id()), 1s);
        return Run(client, client.Upload(index, sub, T0));
    }
    std::optional<SDO_Result> Download(uint16_t index, uint8_t sub, const Bytes& data) {
        SDO_Client client(Default_SDO_Channel(Node.Node_Id()), 1s);
        return Run(client, client.Download(index, sub, data, T0));
    }
};

// The entries of an EDS: every section with a DataType.
struct Eds_Entry {
    // Index and sub-index together form the map key in Eds_Entries, with the sub-index in the low
    // eight bits. It stays 0 for a section that names none, such as [1000].
    uint16_t Index = 0;
    uint8_t Sub = 0;
    // The values as the file writes them. A key that is missing leaves its text empty, and an
    // empty Default means there is no value to compare.
    std::string Type, Access, Default;
};

// Reads the EDS line by line with a small parser of its own, so that the test does not lean on the
// code that wrote the file. An entry is stored when its section ends, since its keys may come in
// any order.
std::map<uint32_t, Eds_Entry> Eds_Entries(const std::string& text) {
    std::map<uint32_t, Eds_Entry> entries;
    std::istringstream in(text);
    std::string line;
    Eds_Entry entry{};
    bool in_object = false;
    // Ends the current section. Sections without a DataType, such as the heading of a record, hold
    // no value that could be read and are left out.
    const auto keep = [&] {
        if (in_object && !entry.Type.empty())
            entries[uint32_t{entry.Index} << 8 | entry.Sub] = entry;
        in_object = false;
    };
    while (std::getline(in, line)) {
        // The lines end in CR LF and getline removes only the LF; a CR left on would become part
        // of each value and spoil the comparisons.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            keep();
            const std::string name = line.substr(1, line.size() - 2);
            // Object sections start with four hex digits. Others, such as FileInfo, fail at a
            // letter beyond F; in_object is already false then, so their keys are passed over.
            if (name.size() < 4 || !std::all_of(name.begin(), name.begin() + 4, ::isxdigit))
                continue;
            // In [2000sub2] the text "sub" is at 4 and the sub-index, in hex, starts three
            // characters later.
            const size_t sub = name.find("sub");
            // Starts from an empty entry, or a section without a default value would inherit the
            // one before it.
            entry = Eds_Entry{};
            entry.Index = static_cast<uint16_t>(std::stoul(name.substr(0, 4), nullptr, 16));
            if (sub != std::string::npos)
                entry.Sub = static_cast<uint8_t>(std::stoul(name.substr(sub + 3), nullptr, 16));
            in_object = true;
            continue;
        }
        const size_t equals = line.find('=');
        if (!in_object || equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "DataType") entry.Type = value;
        if (key == "AccessType") entry.Access = value;
        if (key == "DefaultValue") entry.Default = value;
    }
    // The last section has no heading after it to end it, so it is stored here.
    keep();
    return entries;
}

// Reads up to four bytes, low byte first: E8 03 gives 0x03E8 = 1000. No bytes give 0, so callers
// check the size separately.
uint32_t Number(const Bytes& bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < 4; ++i)
        value |= uint32_t{bytes[i]} << (8 * i);
    return value;
}

// Where the EDS promises what the images cannot give or the node does
// otherwise (docs/simulated-node.md).
enum class Differs {
    // Used for each entry the caller does not list: it must then agree with the EDS in access,
    // size and default.
    Nothing,
    Write_Only,       // no read row in the images: the EDS says rw
    Fixed_Count,      // a transmit PDO's number of entries: the EDS says rw
    Name,             // the device's name, not the EDS's placeholder
    Restricted_COB_ID // the images give a PDO a restricted COB-ID: kept, not written
};

// Reads every entry of the EDS written from the configuration through the
// node's SDO server, checks its size and default value, and writes back
// what it read, which the EDS's access allows or refuses.
void Expect_Node_Serves_Its_Eds(const Configuration& conf, const Images& images,
                                const std::map<uint32_t, Differs>& differences) {
    // EDS and images come from the same configuration files, so a difference between the two lies
    // in how they were made or in the node.
    const std::map<uint32_t, Eds_Entry> eds =
        Eds_Entries(Build_EDS_Text(Gather_EDS_Data(conf.Files), EDS_Time{}));
    Canopen_Node node(images.Bank1, images.Bank2);
    // The frames sent at start are not needed, but the node has to be started: pre-operational is
    // enough for it to answer SDO requests.
    node.Start(T0);
    Master master{node};

    // Compared as whole sets, so that an object the node has but the EDS lacks is found too. The
    // loop below goes through the EDS alone and would miss it.
    std::set<uint32_t> in_eds, in_node;
    for (const auto& [key, entry] : eds)
        in_eds.insert(key);
    for (uint32_t key : node.Objects())
        in_node.insert(key);
    EXPECT_EQ(in_node, in_eds);

    // The EDS data types UNSIGNED8, UNSIGNED16 and UNSIGNED32 with their sizes in bytes. Text,
    // 0x0009, has no fixed size and is handled apart; any other type makes the lookup throw and so
    // fails the test.
    const std::map<std::string, size_t> sizes = {{"0x0005", 1}, {"0x0006", 2}, {"0x0007", 4}};
    for (const auto& [key, entry] : eds) {
        std::ostringstream name;
        name << std::hex << entry.Index << " sub " << int(entry.Sub) << " " << entry.Access;
        SCOPED_TRACE(name.str());
        const auto found = differences.find(key);
        const Differs differs = found == differences.end() ? Differs::Nothing : found->second;
        const auto read = master.Upload(entry.Index, entry.Sub);
        // An ASSERT leaves this function only. The remaining entries then go unchecked, while the
        // calling test carries on.
        ASSERT_TRUE(read);
        // Nothing was read, so there is no value to compare or to write back.
        if (differs == Differs::Write_Only) {
            EXPECT_EQ(read->Abort, SDO_Abort::Write_Only);
            continue;
        }
        ASSERT_FALSE(read->Abort) << SDO_Abort_Text(*read->Abort);
        if (entry.Type == "0x0009") {
            const std::string text(read->Data.begin(), read->Data.end());
            // Works both ways: a listed name must differ from the EDS and any other text must
            // equal it, so an exception that is no longer needed fails as well.
            EXPECT_EQ(differs == Differs::Name, entry.Default != text) << text;
            continue;
        }
        ASSERT_EQ(read->Data.size(), sizes.at(entry.Type));
        if (!entry.Default.empty()) {
            // The prefix is eight characters long. "$NODEID+0x180" for node 5 gives 0x180 + 5 =
            // 0x185; other defaults are plain numbers, whose base follows from their prefix.
            const bool by_node = entry.Default.rfind("$NODEID+", 0) == 0;
            const uint32_t value = std::stoul(entry.Default.substr(by_node ? 8 : 0), nullptr, 0) +
                                   (by_node ? node.Node_Id() : 0);
            EXPECT_EQ(Number(read->Data), value);
        }
        // Writes the value just read, so that an accepted write leaves the node as it was and the
        // defaults of later entries still hold.
        const auto write = master.Download(entry.Index, entry.Sub, read->Data);
        ASSERT_TRUE(write);
        // rww and rwr are the EDS's forms of rw for objects that can be mapped into PDOs.
        const bool writable =
            entry.Access == "rw" || entry.Access == "rww" || entry.Access == "rwr";
        // The node holds this COB-ID from the images and reads it out, yet refuses the same value
        // in a write. A count listed as Fixed_Count ends in the last branch: read-only in the node
        // in spite of the EDS's rw.
        if (differs == Differs::Restricted_COB_ID)
            EXPECT_EQ(write->Abort, SDO_Abort::Invalid_Value);
        else if (writable && differs == Differs::Nothing)
            EXPECT_FALSE(write->Abort) << SDO_Abort_Text(*write->Abort);
        else
            EXPECT_EQ(write->Abort, SDO_Abort::Read_Only);
    }
}

// The same packing as in Eds_Entries and the node's own object list, or the lookups would miss:
// 0x2100 sub 1 is 0x210001.
uint32_t Key_Of(uint16_t index, uint8_t sub) {
    return uint32_t{index} << 8 | sub;
}

TEST(CanopenNode, ServesEveryObjectOfItsEdsWithItsAccessSizeAndDefault) {
    // 0x2100 sub 1 and 0x2200 sub 3 stand in the write table alone, and 0x7050 and 0x7051 belong
    // to the two transmit PDOs of the fixture.
    const Lamps lamps;
    Expect_Node_Serves_Its_Eds(lamps.Conf, lamps.Compiled,
                               {{Key_Of(0x2100, 1), Differs::Write_Only},
                                {Key_Of(0x2200, 3), Differs::Write_Only},
                                {Key_Of(0x7050, 0), Differs::Fixed_Count},
                                {Key_Of(0x7051, 0), Differs::Fixed_Count},
                                {Key_Of(0x1008, 0), Differs::Name}});
}

TEST(CanopenNode, ServesEveryRowAndObjectOfAFullConfiguration) {
    Configuration conf(Par_Gen(5, false, false, 0));
    test::Write_Full_Configuration(conf.Files, test::Editor_Rows);
    const Images images = Compile_Images(conf.Files);
    // The first receive and the first transmit PDO of the full configuration have restricted
    // COB-IDs; the others must accept their own one back.
    std::map<uint32_t, Differs> differences = {{Key_Of(0x1008, 0), Differs::Name},
                                               {Key_Of(0x1400, 1), Differs::Restricted_COB_ID},
                                               {Key_Of(0x1800, 1), Differs::Restricted_COB_ID}};
    // Each transmit PDO has its data object at 0x7050 plus its number from 0, and the entry count
    // in sub-index 0 is fixed for all of them.
    for (uint16_t n = 0; n < Max_PDOs; ++n)
        differences[Key_Of(static_cast<uint16_t>(0x7050 + n), 0)] = Differs::Fixed_Count;
    Expect_Node_Serves_Its_Eds(conf, images, differences);

    // Each row reads its own four positions.
    Canopen_Node node(images.Bank1, images.Bank2);
    // A second node, as the one used for the EDS check was local to that function.
    node.Start(T0);
    Master master{node};
    ASSERT_EQ(node.Images().Server_Read.size(), 500u);
    for (size_t i = 0; i < 500; ++i) {
        // Works out again what the full configuration holds in row i, so the expectation does not
        // come from the images under test.
        const test::Row_Values row(i);
        // Low and high byte of i tell all 500 rows apart, and the other two differ from them in
        // pattern: row 300 gives 2C 01 A5 D3. Bytes that are swapped or taken from another row
        // show up.
        const Bytes value = {uint8_t(i), uint8_t(i >> 8), 0xA5, uint8_t(~i)};
        // Set right before the read because rows share positions: 500 rows of four bytes are 2000,
        // more than the 1440 of the array. Filling them all beforehand would overwrite earlier
        // rows.
        for (size_t k = 0; k < 4; ++k)
            node.Set_Data(row.Address(k + 1), {value[k]});
        const auto got = master.Upload(static_cast<uint16_t>(row.Index()),
                                       static_cast<uint8_t>(row.Sub_Index()));
        ASSERT_TRUE(got);
        ASSERT_FALSE(got->Abort) << i;
        ASSERT_EQ(got->Data, value) << i;
    }
}

} // namespace
} // namespace lumarsel::node
