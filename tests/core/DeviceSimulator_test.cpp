// The update protocol's packets and the simulated device, without sockets;
// the program's options through the real lumarsel-devsim.

#include "common/Checksum.h"
#include "devsim/Device.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "update_protocol/Packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel {
namespace {

namespace fs = std::filesystem;
namespace up = update_protocol;
using devsim::Device;
using devsim::Sparse_Memory;
using test::TempDir;
using up::Command;
using up::Status;

TEST(UpdatePacket, Crc32IsTheZlibOne) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32(""), 0u);
    // Every length around the eight-byte steps.
    const std::string text = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32(text), 0x414FA339u);
}

TEST(UpdatePacket, EncodesTheDocumentedLayoutAndDecodesIt) {
    up::Packet packet;
    packet.Command = uint8_t(Command::Write) | up::Reply_Bit;
    packet.Code = Status::Locked;
    packet.Flags = up::Quiet;
    packet.Sequence = 0x01020304;
    packet.Payload = "abc";
    const std::string bytes = up::Encode(packet);
    ASSERT_EQ(bytes.size(), 10u + 3 + 4);
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x02\x85\x03\x01\x04\x03\x02\x01\x03\x00", 10));
    const auto back = up::Decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Command, packet.Command);
    EXPECT_EQ(back->Code, Status::Locked);
    EXPECT_EQ(back->Flags, up::Quiet);
    EXPECT_EQ(back->Sequence, packet.Sequence);
    EXPECT_EQ(back->Payload, "abc");
}

TEST(UpdatePacket, DropsEveryDamagedDatagram) {
    up::Packet packet;
    packet.Command = uint8_t(Command::Read);
    packet.Payload = std::string(20, 'x');
    const std::string good = up::Encode(packet);
    // Every single flipped bit is caught by the CRC or the length check.
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        std::string bad = good;
        bad[bit / 8] = char(bad[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_FALSE(up::Decode(bad)) << "bit " << bit;
    }
    EXPECT_FALSE(up::Decode(good.substr(0, good.size() - 1)));
    EXPECT_FALSE(up::Decode(good + "x"));
    EXPECT_FALSE(up::Decode(""));
    EXPECT_FALSE(up::Decode(std::string(up::Max_Packet + 1, '\0')));
}

TEST(SparseMemory, KeepsTouchingWritesAsOneRegionAndErasedBytesAsFF) {
    Sparse_Memory memory;
    memory.Write(0x1004, "EFGH");
    memory.Write(0x1000, "ABCD"); // touches the first from below
    memory.Write(0x2000, "xy");
    memory.Write(0x1006, "gh"); // overwrites inside
    memory.Write(0x1008, "IJ"); // grows at the end
    EXPECT_EQ(memory.Regions(),
              (std::map<uint32_t, std::string>{{0x1000, "ABCDEFghIJ"}, {0x2000, "xy"}}));
    EXPECT_EQ(memory.Read(0x0FFE, 4), "\xFF\xFF"
                                      "AB");
    memory.Write(0x1009, std::string(0x2000 - 0x1009, 'z')); // joins both
    EXPECT_EQ(memory.Regions().size(), 1u);
    EXPECT_EQ(memory.Regions().at(0x1000).size(), 0x1002u);

    memory.Erase(0x1002, 2);
    EXPECT_EQ(memory.Regions().size(), 2u);
    EXPECT_EQ(memory.Regions().at(0x1000), "AB");
    EXPECT_EQ(memory.Regions().at(0x1004).substr(0, 2), "EF");
    EXPECT_EQ(memory.Read(0x1001, 4), "B\xFF\xFF"
                                      "E");
    memory.Erase(0, 0x10000);
    EXPECT_TRUE(memory.Regions().empty());
}

// However a peer writes and erases, the memory holds as few regions as the
// bytes allow and never more than its limit; what it refuses changes
// nothing.
TEST(SparseMemory, HoldsNoMoreRegionsThanItsLimit) {
    Sparse_Memory memory(3);
    for (uint32_t n = 0; n < 2000; ++n) // one byte at a time, upwards and downwards
        ASSERT_TRUE(memory.Write(n % 2 ? 0x10000 + n / 2 : 0xFFFF - n / 2, "b"));
    EXPECT_EQ(memory.Regions(),
              (std::map<uint32_t, std::string>{{0xFC18, std::string(2000, 'b')}}));
    ASSERT_TRUE(memory.Write(0x20000, "c"));
    ASSERT_TRUE(memory.Write(0x20002, "e"));
    const auto before = memory.Regions();
    const uint64_t changes = memory.Changes();
    EXPECT_FALSE(memory.Write(0x30000, "f"));
    EXPECT_FALSE(memory.Erase(0x10000, 1)); // would cut the first region in two
    EXPECT_TRUE(memory.Erase(0x10000, 0));  // an empty range cuts nothing
    EXPECT_EQ(memory.Regions(), before);
    EXPECT_EQ(memory.Changes(), changes);
    // Joining or taking a region away is always possible.
    EXPECT_TRUE(memory.Write(0x20001, "d"));
    EXPECT_TRUE(memory.Write(0x30000, "f"));
    EXPECT_TRUE(memory.Erase(0x20000, 3));
    EXPECT_TRUE(memory.Erase(0x10000, 1));
    EXPECT_EQ(memory.Region_Count(), 3u);
    EXPECT_EQ(memory.Read(0xFFFF, 3), "b\xFF"
                                      "b");
}

// Talks to a Device as the updater would.
class DeviceTest : public ::testing::Test {
protected:
    up::Packet Send(Command command, const std::string& payload, uint32_t sequence = 0) {
        up::Packet request;
        request.Command = uint8_t(command);
        request.Sequence = sequence ? sequence : ++sequence_;
        request.Payload = payload;
        const auto reply = device_.Receive(up::Encode(request));
        EXPECT_TRUE(reply);
        const auto packet = up::Decode(*reply);
        EXPECT_TRUE(packet);
        EXPECT_EQ(packet->Command, uint8_t(command) | up::Reply_Bit);
        EXPECT_EQ(packet->Sequence, request.Sequence);
        return *packet;
    }
    static std::string Fields(std::initializer_list<std::pair<uint32_t, int>> fields) {
        std::string out;
        for (const auto& [value, size] : fields) {
            if (size == 1) up::Put_U8(out, uint8_t(value));
            if (size == 2) up::Put_U16(out, uint16_t(value));
            if (size == 4) up::Put_U32(out, value);
        }
        return out;
    }
    // A quiet WRITE: nullopt when the device sends no reply.
    std::optional<up::Packet> Write_Quietly(uint32_t address, const std::string& data,
                                            uint32_t sequence) {
        up::Packet request;
        request.Command = uint8_t(Command::Write);
        request.Flags = up::Quiet;
        request.Sequence = sequence;
        request.Payload = Fields({{address, 4}}) + data;
        const auto reply = device_.Receive(up::Encode(request));
        if (!reply) return std::nullopt;
        return up::Decode(*reply);
    }
    Status Unlock(uint16_t code = 0x718, uint32_t address = 0x7800) {
        return Send(Command::Unlock, Fields({{code, 2}, {address, 4}})).Code;
    }
    Device device_{devsim::Device_Options{}};
    uint32_t sequence_ = 100;
};

TEST_F(DeviceTest, IdentifiesItselfAndRefusesMemoryCommandsUntilUnlocked) {
    const up::Packet identity = Send(Command::Identify, "");
    EXPECT_EQ(identity.Code, Status::Done);
    up::Reader in(identity.Payload);
    EXPECT_EQ(in.U16(), 1024);
    EXPECT_EQ(in.U16(), 64);
    EXPECT_EQ(in.Rest(), "lumarsel-devsim");

    EXPECT_EQ(Send(Command::Write, Fields({{0x7000, 4}}) + "ab").Code, Status::Locked);
    EXPECT_EQ(Send(Command::Read, Fields({{0x7000, 4}, {2, 2}})).Code, Status::Locked);
    EXPECT_EQ(Unlock(0x719), Status::Bad_Protection);
    EXPECT_EQ(Unlock(0x718, 0x7804), Status::Bad_Protection);
    EXPECT_FALSE(device_.Unlocked());
    EXPECT_EQ(Unlock(), Status::Done);
    EXPECT_TRUE(device_.Memory().Regions().empty());
}

TEST_F(DeviceTest, WritesReadsAndRefusesWhatDoesNotFit) {
    ASSERT_EQ(Unlock(), Status::Done);
    const up::Packet written = Send(Command::Write, Fields({{0x7000, 4}}) + "hello");
    EXPECT_EQ(written.Code, Status::Done);
    EXPECT_EQ(written.Payload, Fields({{0x7000, 4}, {5, 2}, {0, 4}, {0, 4}}));
    EXPECT_EQ(Send(Command::Read, Fields({{0x6FFF, 4}, {7, 2}})).Payload,
              Fields({{0x6FFF, 4}}) + "\xFFhello\xFF");

    const std::pair<up::Packet, Status> refusals[] = {
        {Send(Command::Write, Fields({{0x7000, 4}})), Status::Bad_Length},
        {Send(Command::Read, Fields({{0x7000, 4}, {0, 2}})), Status::Bad_Length},
        {Send(Command::Read, Fields({{0x7000, 4}, {1025, 2}})), Status::Bad_Length},
        {Send(Command::Write, Fields({{0xFFFFFF, 4}}) + "ab"), Status::Out_Of_Range},
        {Send(Command::Erase, Fields({{0xFFFFFFFF, 4}, {2, 4}})), Status::Out_Of_Range},
        {Send(Command(0x42), ""), Status::Unknown_Command},
        {Send(Command::Write_WID, Fields({{0x7810, 4}, {2, 1}}) + std::string(17, 'x')),
         Status::Bad_Length},
        {Send(Command::Erase, Fields({{0x7001, 4}, {0, 4}})), Status::Bad_Length},
    };
    for (const auto& [reply, status] : refusals)
        EXPECT_EQ(reply.Code, status);
    // A block beyond 1024 bytes makes a datagram longer than any packet.
    up::Packet oversized;
    oversized.Command = uint8_t(Command::Write);
    oversized.Payload = Fields({{0x7000, 4}}) + std::string(1025, 'x');
    EXPECT_FALSE(device_.Receive(up::Encode(oversized)));
    EXPECT_EQ(device_.Memory().Regions(), (std::map<uint32_t, std::string>{{0x7000, "hello"}}));
}

// Quiet WRITEs are answered only when they fail; a WRITE's reply says which
// WRITEs numbered just before it were carried out since the last UNLOCK.
TEST_F(DeviceTest, AWritesReplyAcknowledgesTheWritesBeforeIt) {
    ASSERT_EQ(Unlock(), Status::Done);
    EXPECT_FALSE(Write_Quietly(0x7000, "a", 1001));
    EXPECT_FALSE(Write_Quietly(0x7001, "b", 1002));
    EXPECT_FALSE(Write_Quietly(0x7003, "d", 1004)); // 1003 is lost on its way
    const auto refused = Write_Quietly(0xFFFFFF, "xy", 990);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Code, Status::Out_Of_Range);
    const auto acknowledged = [](const up::Packet& reply) {
        up::Reader in(reply.Payload);
        in.U32();
        in.U16();
        return in.U64();
    };
    // Bit k: the sequence number 1 + k below the reply's.
    EXPECT_EQ(acknowledged(Send(Command::Write, Fields({{0x7004, 4}}) + "e", 1005)), 0b1101u);
    EXPECT_EQ(acknowledged(Send(Command::Write, Fields({{0x7002, 4}}) + "c", 1003)), 0b11u);
    EXPECT_EQ(device_.Memory().Read(0x7000, 5), "abcde");
    // Only the 64 numbers below the newest are kept: 1004 and 1005 of these.
    const up::Packet far = Send(Command::Write, Fields({{0x7100, 4}}) + "f", 1067);
    EXPECT_EQ(acknowledged(far), uint64_t(0b11) << 61);
    ASSERT_EQ(Unlock(), Status::Done);
    EXPECT_EQ(acknowledged(Send(Command::Write, Fields({{0x7101, 4}}) + "g", 1068)), 0u);
}

// A peer that writes thousands of separate bytes, or cuts a region with
// empty erases, leaves the device as many regions as a real one holds, and
// a save as many files.
TEST_F(DeviceTest, HoldsNoMoreRegionsThanARealDevice) {
    ASSERT_EQ(Unlock(), Status::Done);
    ASSERT_EQ(Send(Command::Write, Fields({{0x20000, 4}}) + std::string(1024, 'r')).Code,
              Status::Done);
    for (uint32_t n = 1; n < 1024; n += 100)
        EXPECT_EQ(Send(Command::Erase, Fields({{0x20000 + n, 4}, {0, 4}})).Code,
                  Status::Bad_Length);
    EXPECT_EQ(device_.Memory().Region_Count(), 1u);
    int refused = 0;
    for (uint32_t n = 0; n < 10000; ++n)
        refused += Send(Command::Write, Fields({{0x100000 + 2 * n, 4}}) + "x").Code ==
                   Status::Too_Many_Regions;
    EXPECT_EQ(refused, 10000 - 63);
    EXPECT_EQ(Send(Command::Erase, Fields({{0x20001, 4}, {1, 4}})).Code, Status::Too_Many_Regions);
    EXPECT_EQ(Send(Command::Write_CSS, Fields({{0x7A00, 4}, {2, 1}})).Code,
              Status::Too_Many_Regions);
    EXPECT_EQ(Send(Command::Write, Fields({{0x20400, 4}}) + "joins").Code, Status::Done);
    EXPECT_EQ(device_.Memory().Region_Count(), 64u);

    TempDir dir;
    devsim::Region_Files files(dir.path());
    EXPECT_EQ(files.Save(device_.Memory()), 64u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 64);
}

TEST_F(DeviceTest, CodeStartSignAndInternalDataGoToMemory) {
    ASSERT_EQ(Unlock(), Status::Done);
    EXPECT_EQ(Send(Command::Write_CSS, Fields({{0x7A00, 4}, {2, 1}})).Code, Status::Done);
    EXPECT_EQ(
        Send(Command::Write_WID, Fields({{0x7810, 4}, {2, 1}}) + std::string("\0\0\0\1", 4)).Code,
        Status::Done);
    EXPECT_EQ(
        device_.Memory().Regions(),
        (std::map<uint32_t, std::string>{{0x7810, std::string("\2\0\0\0\1", 5)}, {0x7A00, "\2"}}));
}

TEST_F(DeviceTest, ARepeatedControlCommandIsNotCarriedOutTwice) {
    ASSERT_EQ(Unlock(), Status::Done);
    EXPECT_EQ(Send(Command::Erase, Fields({{0x7000, 4}, {16, 4}}), 500).Code, Status::Done);
    Send(Command::Write, Fields({{0x7000, 4}}) + "data");
    // A late copy of the erase leaves the written block alone.
    EXPECT_EQ(Send(Command::Erase, Fields({{0x7000, 4}, {16, 4}}), 500).Code, Status::Done);
    EXPECT_EQ(device_.Memory().Read(0x7000, 4), "data");

    EXPECT_EQ(Send(Command::Go_To_App, "").Code, Status::Done);
    EXPECT_TRUE(device_.Take_App_Started());
    EXPECT_FALSE(device_.Take_App_Started());
    EXPECT_FALSE(device_.Unlocked());
    EXPECT_EQ(Send(Command::Write, Fields({{0x7000, 4}}) + "more").Code, Status::Locked);
}

TEST_F(DeviceTest, DropsDamagedRequestsAndRepliesAndAnswersOtherVersions) {
    up::Packet request;
    request.Command = uint8_t(Command::Identify);
    std::string bytes = up::Encode(request);
    bytes[1] = char(0x02);
    EXPECT_FALSE(device_.Receive(bytes));
    request.Command = uint8_t(Command::Identify) | up::Reply_Bit;
    EXPECT_FALSE(device_.Receive(up::Encode(request)));
    request.Command = uint8_t(Command::Identify);
    request.Version = up::Version + 1;
    const auto reply = device_.Receive(up::Encode(request));
    ASSERT_TRUE(reply);
    EXPECT_EQ(up::Decode(*reply)->Code, Status::Bad_Version);
}

// The folder holds the regions of the last save, and only those; a save of
// an unchanged memory writes nothing.
TEST(DeviceRegions, OneFilePerRegionNamedByItsStartInUpperCaseHex) {
    TempDir dir;
    Sparse_Memory memory;
    devsim::Region_Files files(dir.path());
    memory.Write(0x07000, "bank1");
    memory.Write(0x80000, "bank2");
    memory.Write(0xABCDE, "x");
    EXPECT_EQ(files.Save(memory), 3u);
    EXPECT_EQ(test::Read_Text(dir / "7000.bin"), "bank1");
    EXPECT_EQ(test::Read_Text(dir / "80000.bin"), "bank2");
    EXPECT_EQ(test::Read_Text(dir / "ABCDE.bin"), "x");
    EXPECT_EQ(files.Save(memory), 0u);

    memory.Erase(0xABCDE, 1);
    memory.Erase(0x80000, 1);
    EXPECT_EQ(files.Save(memory), 2u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"7000.bin", "80001.bin"}));
    EXPECT_EQ(test::Read_Text(dir / "80001.bin"), "ank2");
}

TEST(DeviceProgram, RefusesBadOptionsWithUsage) {
    const std::string bad[] = {
        "",                               // no --listen
        "--listen ::1",                   // not IPv4
        "--listen localhost",             // a name, not an address
        "--listen 127.1",                 // an address not written the one way
        "--listen 127.0.0.1 --loss 101",  // beyond 100 %
        "--listen 127.0.0.1 --corrupt x", // not a number
        "--listen 127.0.0.1 --protection 0x1FFFF",
        "--listen 127.0.0.1 --color red",
        "--listen 127.0.0.1 --memory-out /nonexistent/folder",
        "--listen",
        "--listen 127.0.0.1 --name " + std::string(1025, 'n'), // longer than IDENTIFY carries
    };
    for (const std::string& options : bad)
        EXPECT_EQ(test::Run_Program(LUMARSEL_DEVSIM, test::Words(options)).Exit_Code, 2) << options;
}

} // namespace
} // namespace lumarsel
