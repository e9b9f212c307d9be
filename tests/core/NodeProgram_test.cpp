// lumarsel-devsim as the converter on a CAN bus: the real program on the
// virtual bus lumarsel-canbus, everything on 127.0.0.1.

#include "canbus/BusClient.h"
#include "common/Errors.h"
#include "common/Sockets.h"
#include "images/ImageCompiler.h"
#include "images/ImageLayout.h"
#include "support/CanBusServer.h"
#include "support/CanFrames.h"
#include "support/ChildProcess.h"
#include "support/Configuration.h"
#include "support/Files.h"
#include "support/HostileBusServer.h"
#include "support/NodeControl.h"
#include "support/TempDir.h"
#include "update_protocol/Packet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
namespace up = update_protocol;
using namespace std::chrono_literals;
using canbus::Bus_Client;
using canbus::Can_Frame;
using test::Can;
using test::Configuration;

// The lamps configuration (node 5) compiled into its bin folder.
struct Lamp_Images {
    // Conf holds the folder with the copied tables and the images built from them, so a
    // Lamp_Images object must live as long as a program that reads that folder.
    Configuration Conf;
    Images Compiled;
    Lamp_Images() {
        for (const auto& entry :
             fs::directory_iterator(fs::path(LUMARSEL_FIXTURES) / "node" / "lamps"))
            fs::copy_file(entry.path(), Conf.Dir.path() / entry.path().filename());
        // The images are needed in two forms: as files for a program started with --images, and in
        // memory for the tests that send or compare them piece by piece.
        Build_Images(Conf.Files);
        Compiled = Compile_Images(Conf.Files);
    }
};

// lumarsel-devsim with these options; its output lines are read as they
// come, what it logs goes to a file.
class Program : public test::Test_Program {
public:
    explicit Program(std::vector<std::string> options)
        : Test_Program(LUMARSEL_DEVSIM, With_Idle_Exit(std::move(options))) {}

    // The number after `prefix` on the first line that starts with it.
    unsigned Number_After(const std::string& prefix) {
        const std::optional<std::string> line = Line_Starting(prefix);
        if (!line) throw std::runtime_error("lumarsel-devsim wrote no line " + prefix + Log());
        return unsigned(std::atoi(line->c_str() + prefix.size()));
    }
    bool Saw_Line(const std::string& prefix) { return Line_Starting(prefix).has_value(); }

private:
    static std::vector<std::string> With_Idle_Exit(std::vector<std::string> options) {
        options.insert(options.begin(), {"--idle-exit", "60"});
        return options;
    }
};

using Control = test::Node_Control;

// The frames on the bus until `wanted` comes (within `limit`); all of them,
// `wanted` last, or all that came when it did not.
std::vector<std::string> Frames_Until(Bus_Client& bus, const std::string& wanted,
                                      std::chrono::milliseconds limit = 2s) {
    std::vector<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const Can_Frame& frame : bus.Receive(50ms)) {
            seen.push_back(canbus::Frame_Text(frame));
            if (seen.back() == wanted) return seen;
        }
    }
    return seen;
}

// The tests start the program with --control 0 and learn the actual port from this line, so
// parallel runs need no fixed number.
uint16_t Control_Port(Program& program) {
    return static_cast<uint16_t>(
        program.Number_After("lumarsel-devsim control on 127.0.0.1 port "));
}

TEST(NodeProgram, ServesTheControlProtocolFromImagesWithoutABus) {
    const Lamp_Images images;
    Program program({"--images", images.Conf.Files.Bin_Dir.string(), "--control", "0"});
    const uint16_t port = Control_Port(program);
    Control control(port);
    EXPECT_EQ(control.Ask("state"), "ok pre-operational 5");
    // The two bytes fill 1438 and 1439, the last places in the array. Reading three from 1437 must
    // then give the untouched 00 before them, even though that request ends in a carriage return.
    EXPECT_EQ(control.Ask("set 1438 5a a5"), "ok");
    EXPECT_EQ(control.Ask("get 1437 3\r"), "ok 00 5a a5");
    EXPECT_EQ(control.Ask("get 1440"), "error no position 1440 in the array (0 to 1439)");
    // A second client sees the same array; a line too long ends its connection.
    Control other(port);
    EXPECT_EQ(other.Ask("get 1438 2"), "ok 5a a5");
    EXPECT_EQ(other.Ask(std::string(9000, 'x')), "error line too long");
    // The first client must still be served after the other one's connection was ended.
    EXPECT_EQ(control.Ask("state"), "ok pre-operational 5");
}

TEST(NodeProgram, JoinsTheBusAndAnswersItsMaster) {
    const Lamp_Images images;
    test::CanBusServer server(LUMARSEL_CANBUS);
    // The master joins before the program starts, since the boot-up frame is sent once and would
    // otherwise be missed.
    Bus_Client master("127.0.0.1", server.Port(), "can0");
    Program program({"--images", images.Conf.Files.Bin_Dir.string(), "--can",
                     "127.0.0.1:" + std::to_string(server.Port()) + "/can0", "--control", "0"});
    Control control(Control_Port(program));
    // In CANopen a node announces itself on 0x700 plus its number, with one zero byte: 705 for
    // node 5.
    EXPECT_EQ(Frames_Until(master, "705 00").back(), "705 00");

    // Frames no node could take first: the node keeps running.
    for (const Can_Frame& frame : {Can(0x605, {0x40, 0x18}), Can(0x605, {}), Can(0x000, {0x81}),
                                   Can(0x205, {1}), Can(0x7FF, {1, 2, 3, 4, 5, 6, 7, 8})})
        master.Send(frame);
    // An SDO upload request to node 5 for object 0x1018, subindex 2; the index is sent low byte
    // first. The answer on 0x585 starts with 43, which means four data bytes in the frame, and ce
    // 02 00 00 is 0x2CE, or 718.
    master.Send(Can(0x605, {0x40, 0x18, 0x10, 0x02, 0, 0, 0, 0}));
    EXPECT_EQ(Frames_Until(master, "585 43 18 10 02 ce 02 00 00").back(),
              "585 43 18 10 02 ce 02 00 00");

    // The NMT command 01 starts node 5. Only when operational does a CANopen node exchange PDOs,
    // so the first 185 frame is awaited after this.
    master.Send(Can(0x000, {0x01, 0x05}));
    EXPECT_EQ(Frames_Until(master, "185 00 00").back(), "185 00 00");
    EXPECT_EQ(control.Ask("state"), "ok operational 5");
    // Position 300 feeds the first byte of the transmit PDO, so the changed value must appear on
    // the bus as 2a 00.
    EXPECT_EQ(control.Ask("set 300 2a"), "ok");
    EXPECT_EQ(Frames_Until(master, "185 2a 00").back(), "185 2a 00");
    master.Send(Can(0x205, {0x11, 0x22}));
    std::string got;
    // The frame travels over the bus and the question over the control port, so nothing orders one
    // before the other. Asking up to 200 times, 10 ms apart, allows about two seconds, and got
    // keeps the last answer for the check.
    for (int n = 0; n < 200 && (got = control.Ask("get 200 2")) != "ok 11 22"; ++n)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(got, "ok 11 22");
}

std::string Bus_Option(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port) + "/can0";
}

// A client that sends frames as fast as it can and reads nothing: the bus
// slows it, and neither the converter nor a client that reads is dropped.
TEST(NodeProgram, StaysOnTheBusWhileAClientFloodsIt) {
    const Lamp_Images images;
    test::CanBusServer server(LUMARSEL_CANBUS);
    Bus_Client reader("127.0.0.1", server.Port(), "can0");
    Program program({"--images", images.Conf.Files.Bin_Dir.string(), "--can",
                     Bus_Option(server.Port()), "--control", "0"});
    Control control(Control_Port(program));
    EXPECT_EQ(Frames_Until(reader, "705 00").back(), "705 00");

    tcp::Connection flooder = test::Connect_Loopback(server.Port());
    std::string flood = "< open can0 >< rawmode >";
    while (flood.size() < 65536)
        flood += "< send 123 0 >";
    std::atomic<bool> flooding{true};
    std::thread sender([&] {
        const auto end = std::chrono::steady_clock::now() + 3s;
        // Whole pieces, each as far as the bus takes it before the end.
        while (flooder.Send_All(flood, end) == tcp::Connection::Sent::All)
            flood = flood.substr(flood.find("< send"));
        flooding = false;
    });
    size_t flooded = 0;
    std::string lost;
    try {
        while (flooding)
            for (const Can_Frame& frame : reader.Receive(100ms))
                flooded += frame.Id == 0x123;
    } catch (const Error& error) {
        lost = error.what();
    }
    sender.join();
    ASSERT_EQ(lost, "") << server.Log();
    EXPECT_GT(flooded, 10000u);

    reader.Send(Can(0x000, {0x01, 0x05}));
    EXPECT_EQ(Frames_Until(reader, "185 00 00", 5s).back(), "185 00 00");
    EXPECT_EQ(control.Ask("state"), "ok operational 5");
    EXPECT_EQ(server.Log().find("dropped"), std::string::npos) << server.Log();
}

// With every place of the control port taken by clients that say nothing,
// the one silent longest makes way for a new client.
TEST(NodeProgram, MakesWayOnTheControlPortForANewClient) {
    const Lamp_Images images;
    Program program({"--images", images.Conf.Files.Bin_Dir.string(), "--control", "0"});
    const uint16_t port = Control_Port(program);
    std::vector<std::unique_ptr<Control>> silent;
    for (int n = 0; n < 16; ++n)
        silent.push_back(std::make_unique<Control>(port));
    std::string answer, refusal;
    for (int n = 0; n < 50 && answer != "ok pre-operational 5"; ++n) {
        Control newcomer(port);
        answer = newcomer.Ask("state");
        if (answer != "ok pre-operational 5") {
            refusal = answer;
            std::this_thread::sleep_for(200ms);
        }
    }
    EXPECT_EQ(answer, "ok pre-operational 5");
    EXPECT_EQ(refusal, "error too many clients");
    EXPECT_EQ(silent[0]->Line(), "error closed: idle while every place was taken");
}

// A server that greets and then sends only blanks: the converter gives up
// at its time limit, and ends at once when told to.
TEST(NodeProgram, EndsWhileItJoinsABusThatNeverAnswers) {
    const Lamp_Images images;
    test::Hostile_Bus_Server first("< hi >", " "), second("< hi >", " ");
    const std::string bin = images.Conf.Files.Bin_Dir.string();
    Program stopped({"--images", bin, "--can", Bus_Option(first.Port())});
    Program waiting({"--images", bin, "--can", Bus_Option(second.Port())});
    while (first.Connections() == 0)
        std::this_thread::sleep_for(10ms);
    stopped.Ask_To_Stop();
    EXPECT_EQ(stopped.Exit_Within(3s), 0);
    EXPECT_EQ(waiting.Exit_Within(15s), 1); // its time limit is 5 s
    EXPECT_NE(waiting.Log().find("The CAN bus server did not answer"), std::string::npos)
        << waiting.Log();
}

// A converter stays on its bus: when the connection is lost it runs on and
// joins again, with its boot-up, its data array kept.
TEST(NodeProgram, JoinsTheBusAgainAfterLosingIt) {
    const Lamp_Images images;
    auto server = std::make_unique<test::CanBusServer>(LUMARSEL_CANBUS);
    const uint16_t port = server->Port();
    Program program({"--images", images.Conf.Files.Bin_Dir.string(), "--can", Bus_Option(port),
                     "--control", "0"});
    Control control(Control_Port(program));
    ASSERT_TRUE(program.Saw_Line("lumarsel-devsim node 5 started"));
    EXPECT_EQ(control.Ask("set 300 2a"), "ok");

    server.reset();
    const std::string where = "CAN bus can0 at 127.0.0.1 port " + std::to_string(port);
    ASSERT_TRUE(program.Logged_Within("lumarsel-devsim: lost " + where + ": ", 5s))
        << program.Log();
    EXPECT_NE(program.Log().find("; joining it again every 2 s\n"), std::string::npos)
        << program.Log();
    EXPECT_EQ(control.Ask("state"), "ok pre-operational 5");

    // It tries again 2 s after the loss: the master is on the new bus first.
    server = std::make_unique<test::CanBusServer>(
        LUMARSEL_CANBUS, 60, std::vector<std::string>{"--port", std::to_string(port)});
    Bus_Client master("127.0.0.1", port, "can0");
    EXPECT_EQ(Frames_Until(master, "705 00", 10s).back(), "705 00");
    EXPECT_TRUE(program.Logged_Within("lumarsel-devsim: joined " + where + " again\n", 1s))
        << program.Log();
    master.Send(Can(0x000, {0x01, 0x05}));
    EXPECT_EQ(Frames_Until(master, "185 2a 00").back(), "185 2a 00");
}

// The update protocol's requests, one at a time, as the updater sends them.
class Updater {
public:
    explicit Updater(uint16_t port)
        : socket_(udp::Socket::Bind(*tcp::Numeric_Address("127.0.0.1", 0))),
          to_(*tcp::Numeric_Address("127.0.0.1", port)) {}
    up::Status Ask(up::Command command, const std::string& payload) {
        up::Packet request;
        request.Command = uint8_t(command);
        request.Sequence = ++sequence_;
        request.Payload = payload;
        const std::string bytes = up::Encode(request);
        for (int attempt = 0; attempt < 10; ++attempt) {
            socket_.Send_To(bytes, to_);
            std::vector<tcp::Poll_Entry> wait{{socket_.Native(), tcp::Connection::Readable}};
            if (tcp::Poll(wait, 200) != 0 || !wait[0].Found) continue;
            const auto got = socket_.Receive(2048);
            const auto reply = got ? up::Decode(got->Bytes) : std::nullopt;
            if (reply && reply->Sequence == sequence_) return reply->Code;
        }
        throw std::runtime_error("the device does not answer");
    }
    void Write(uint32_t address, const std::vector<uint8_t>& image) {
        for (size_t at = 0; at < image.size(); at += up::Max_Block) {
            std::string payload;
            up::Put_U32(payload, address + uint32_t(at));
            payload.append(image.begin() + std::ptrdiff_t(at),
                           image.begin() +
                               std::ptrdiff_t(std::min(image.size(), at + up::Max_Block)));
            ASSERT_EQ(Ask(up::Command::Write, payload), up::Status::Done);
        }
    }

private:
    udp::Socket socket_;
    tcp::Address to_;
    uint32_t sequence_ = 1000;
};

TEST(NodeProgram, RunsTheImagesAnUpdateWroteAfterGoToApp) {
    const Lamp_Images images;
    test::CanBusServer server(LUMARSEL_CANBUS);
    Bus_Client master("127.0.0.1", server.Port(), "can0");
    // No images are given, so the device starts empty. The bus name is left out of --can, and the
    // node must still turn up on can0, where the master listens.
    Program program({"--listen", "127.0.0.1", "--port", "0", "--port-sec", "0", "--can",
                     "127.0.0.1:" + std::to_string(server.Port()), "--control", "0"});
    // Read before the control port, because Number_After discards the lines it passes.
    const auto command_port = static_cast<uint16_t>(
        program.Number_After("lumarsel-devsim listening on 127.0.0.1, command port "));
    Control control(Control_Port(program));
    EXPECT_EQ(control.Ask("state"), "error no node runs: the device holds no images yet");

    Updater updater(command_port);
    std::string unlock;
    // The payload is a 16-bit number followed by a 32-bit one; the same text serves for both
    // unlocks.
    up::Put_U16(unlock, 0x718);
    up::Put_U32(unlock, 0x7800);
    ASSERT_EQ(updater.Ask(up::Command::Unlock, unlock), up::Status::Done);
    // Images it cannot run from (bank2 alone: no parameter block) leave it
    // without a node.
    updater.Write(Bank2_Device_Address, images.Compiled.Bank2);
    ASSERT_EQ(updater.Ask(up::Command::Go_To_App, ""), up::Status::Done);
    EXPECT_EQ(control.Ask("state"), "error no node runs: the device holds no images yet");
    ASSERT_EQ(updater.Ask(up::Command::Unlock, unlock), up::Status::Done);
    // Bank2 is still in the device from the first round. With bank1 added the pair is complete,
    // and the boot-up frame on the bus proves that the node now runs.
    updater.Write(Bank1_Device_Address, images.Compiled.Bank1);
    ASSERT_EQ(updater.Ask(up::Command::Go_To_App, ""), up::Status::Done);
    EXPECT_EQ(Frames_Until(master, "705 00").back(), "705 00");
    EXPECT_EQ(control.Ask("state"), "ok pre-operational 5");
}

TEST(NodeProgram, RefusesBadOptionsAndImagesItCannotRun) {
    const Lamp_Images images;
    fs::create_directory(images.Conf.Dir.path() / "short");
    test::Write_Text(images.Conf.Dir.path() / "short" / "bank1.bin", "too short");
    fs::copy_file(images.Conf.Files.Bank2, images.Conf.Dir.path() / "short" / "bank2.bin");
    const std::string bin = images.Conf.Files.Bin_Dir.string();
    const struct {
        std::string Options;
        int Exit;
    } cases[] = {
        {"--can 127.0.0.1:1", 2},                    // neither --listen nor --images
        {"--images " + bin + " --can 127.0.0.1", 2}, // no port
        {"--images " + bin + " --can ::1:29536", 2}, // IPv6 without brackets
        {"--images " + bin + " --can 127.0.0.1:x", 2},
        {"--images " + bin + " --can 127.0.0.1:29536/", 2},
        {"--images " + bin + " --control 70000", 2},
        {"--images /nonexistent/folder", 1},
        {"--images " + (images.Conf.Dir.path() / "short").string(), 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = test::Words("--idle-exit 1 " + c.Options);
        EXPECT_EQ(test::Run_Program(LUMARSEL_DEVSIM, options).Exit_Code, c.Exit) << c.Options;
    }
}

} // namespace
} // namespace lumarsel
