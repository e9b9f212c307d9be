// The SLCAN protocol's text both ways, the bus address texts that name a
// transport, the steady time made from an adapter's stamps, and what the
// factory and the serial port say when something is missing.

#include "canbus/SerialPort.h"
#include "canbus/Slcan.h"
#include "canbus/Transport.h"
#include "common/Errors.h"
#include "support/CanFrames.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lumarsel::canbus {
namespace {

using namespace std::chrono_literals;
using Line = slcan::Line_Reader::Line;

// Takes Length from the number of data bytes, so `data` has to fit into frame.Data: the copy has
// no bound of its own. A remote frame carries no data and gets Length 0 here; a test that wants
// another length sets it afterwards.
Can_Frame Make(uint32_t id, bool extended, std::vector<uint8_t> data, bool remote = false) {
    Can_Frame frame;
    frame.Id = id;
    frame.Extended = extended;
    frame.Remote = remote;
    frame.Length = uint8_t(data.size());
    for (size_t n = 0; n < data.size(); ++n)
        frame.Data[n] = data[n];
    return frame;
}

// Runs each case both ways, the frame written to its line and the line read back, so a mistake on
// one side cannot hide behind the same mistake on the other.
TEST(SlcanFrames, WritesAndReadsEachKindOfFrame) {
    // A remote frame's length says how much is asked for, not what follows: with Length 8 the line
    // "r7FF8" ends right after the length digit.
    Can_Frame remote = Make(0x7FF, false, {}, true);
    remote.Length = 8;
    Can_Frame remote_extended = Make(0x1FFFFFFF, true, {}, true);
    remote_extended.Length = 2;
    // Small letters take three hex digits of identifier, capitals eight; then come one digit of
    // length, two digits a byte and, if there is one, a stamp of four digits. So "t70517F0001" is
    // id 705, length 1, data 7F, stamp 0001.
    const struct {
        Can_Frame frame;
        std::optional<uint16_t> stamp;
        const char* line;
    } cases[] = {
        {Make(0x123, false, {0x11, 0x22}), std::nullopt, "t12321122\r"},
        {Make(0x000, false, {}), std::nullopt, "t0000\r"},
        {Make(0x1ABCDEF0, true, {1, 2, 3, 4, 5, 6, 7, 8}), std::nullopt,
         "T1ABCDEF080102030405060708\r"},
        {remote, std::nullopt, "r7FF8\r"},
        {remote_extended, 0xEA5F, "R1FFFFFFF2EA5F\r"},
        {Make(0x705, false, {0x7F}), 0x0001, "t70517F0001\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slcan::Frame_Line(c.frame, c.stamp), c.line);
        // Parse_Frame takes a line as the Line_Reader hands it out, without the carriage return
        // that Frame_Line puts at its end.
        const std::string line(c.line, std::strlen(c.line) - 1);
        // Stamps are allowed for every case, also those without one, so the parser has to tell
        // from the digits left after the data whether a stamp is there.
        const auto parsed = slcan::Parse_Frame(line, true);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->Frame, c.frame) << c.line;
        EXPECT_EQ(parsed->Stamp, c.stamp) << c.line;
    }
}

// Each text breaks one rule or more: "t1239" has a length above 8, "t8000" an id of 0x800, one
// past 11 bits, "t12311" half a data byte, and "t1230000" and "t12321122001" three digits left
// over, too few for a stamp.
TEST(SlcanFrames, RefusesMalformedLines) {
    for (const char* line : {"", "t12", "t1239", "t8000", "t12311", "t1231G0", "T2000000000",
                             "T1234567", "t1230000", "r1239", "x1230",
                             "t123"
                             "2112",
                             "t12321122001"}) {
        EXPECT_FALSE(slcan::Parse_Frame(line, true)) << line;
    }
    // A time stamp only where the adapter sends them.
    EXPECT_TRUE(slcan::Parse_Frame("t1230FFFF", true));
    // The same text as the line before: where no stamps are expected, the four digits after a
    // complete frame are surplus and the whole line is refused.
    EXPECT_FALSE(slcan::Parse_Frame("t1230FFFF", false));
}

// The reader keeps an unfinished line from one Feed to the next: "t12" and "30\r" make "t1230",
// "F0" and "4\r" make "F04". A BEL ends the text before it as a plain line and then adds a Refused
// one, so "garbage\a" gives two.
TEST(SlcanLines, SplitsAtCarriageReturnsAndBells) {
    slcan::Line_Reader reader;
    std::vector<Line> lines;
    // Cut anywhere; LF passed over; a BEL alone, and after a partial line.
    for (const char* piece : {"t12", "30\r\n", "\a", "z\r\rF0", "4\rgarbage\a"})
        reader.Feed(piece, lines);
    std::vector<std::pair<Line::Kind, std::string>> got;
    for (const Line& line : lines)
        got.push_back({line.What, line.Text});
    // The empty plain line comes from the second of the two carriage returns after "z". It must
    // not be dropped, since a bare carriage return is how an adapter says yes.
    const std::vector<std::pair<Line::Kind, std::string>> wanted = {
        {Line::Plain, "t1230"}, {Line::Refused, ""},      {Line::Plain, "z"}, {Line::Plain, ""},
        {Line::Plain, "F04"},   {Line::Plain, "garbage"}, {Line::Refused, ""}};
    EXPECT_EQ(got, wanted);
}

TEST(SlcanLines, AnOverlongLineIsCutOffAndTheStreamGoesOn) {
    slcan::Line_Reader reader;
    std::vector<Line> lines;
    // The thousand digits give one Overlong line, not several, and the reader finds its place
    // again at the next carriage return, so "t1230" comes out whole.
    reader.Feed(std::string(1000, '7') + "\rt1230\r", lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].What, Line::Overlong);
    EXPECT_EQ(lines[1].Text, "t1230");
}

// Sorts a line by its form alone: the empty line is the yes, z or Z confirms a sent frame, and a
// status needs F with two digits, which is why "F2" is Other.
TEST(SlcanAnswers, TellsEachKind) {
    using Kind = slcan::Answer::Kind;
    const struct {
        Line line;
        Kind kind;
    } cases[] = {
        {{Line::Plain, ""}, Kind::Ok},         {{Line::Refused, ""}, Kind::Refused},
        {{Line::Plain, "z"}, Kind::Sent},      {{Line::Plain, "Z"}, Kind::Sent},
        {{Line::Plain, "F25"}, Kind::Status},  {{Line::Plain, "t1230"}, Kind::Frame},
        {{Line::Plain, "V1013"}, Kind::Other}, {{Line::Plain, "F2"}, Kind::Other},
        {{Line::Overlong, ""}, Kind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slcan::Parse_Answer(c.line).What, c.kind) << c.line.Text;
    // The two digits are hexadecimal: "F25" gives 0x25, which is 37.
    EXPECT_EQ(slcan::Parse_Answer({Line::Plain, "F25"}).Flags, 0x25);
}

// The adapter's side of the protocol. A command has to match to its last character, so "OX" is
// unknown although "O" opens. "t1230FFFF" is unknown too: a frame to be sent bears no stamp, while
// Parse_Frame accepts that text when told to expect stamps.
TEST(SlcanCommands, TellsEachCommand) {
    using Kind = slcan::Command::Kind;
    const struct {
        const char* line;
        Kind kind;
    } cases[] = {
        {"O", Kind::Open},      {"L", Kind::Listen},       {"C", Kind::Close},
        {"S6", Kind::Bit_Rate}, {"S9", Kind::Unknown},     {"Z1", Kind::Time_Stamps},
        {"Z2", Kind::Unknown},  {"F", Kind::Status},       {"V", Kind::Version},
        {"N", Kind::Serial},    {"t1230", Kind::Transmit}, {"t1230FFFF", Kind::Unknown},
        {"OX", Kind::Unknown},  {"", Kind::Unknown},       {"s031C", Kind::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slcan::Parse_Command(c.line).What, c.kind) << c.line;
    // Code stays the character '6' and is not turned into the number, the same form in which
    // Bit_Rate_Code gives its codes.
    EXPECT_EQ(slcan::Parse_Command("S6").Code, '6');
    EXPECT_TRUE(slcan::Parse_Command("Z1").On);
}

// A rate without a code gives an empty result rather than the nearest one, so a caller can refuse
// it instead of joining the bus at a wrong speed.
TEST(SlcanBitRates, HasACodeForEachRateOfTheCommands) {
    EXPECT_EQ(slcan::Bit_Rate_Code(10000), '0');
    EXPECT_EQ(slcan::Bit_Rate_Code(250000), '5');
    EXPECT_EQ(slcan::Bit_Rate_Code(1000000), '8');
    EXPECT_FALSE(slcan::Bit_Rate_Code(83300));
}

// The first stamp counts as zero and later ones add their distance. From 59999 to 5 is 1 + 5 = 6
// ms with the wrap at 60000, hence 9 and then 15. A stamp such as 65535 shows a counter that uses
// all 16 bits, so from there to 3 is 1 + 3 = 4 ms, 5525 and then 5529.
TEST(SlcanStamps, CountOnOverTheWrap) {
    const struct {
        const char* what;
        std::vector<uint16_t> stamps;
        std::vector<int64_t> ms;
    } cases[] = {
        {"Lawicel's wrap at 60000", {59990, 59999, 5, 100}, {0, 9, 15, 110}},
        {"all 16 bits", {60010, 65535, 3}, {0, 5525, 5529}},
        {"the same stamp twice", {7, 7}, {0, 0}},
    };
    for (const auto& c : cases) {
        // A new counter for each case, as it remembers the last stamp, the sum and what it has
        // learnt of the wrap.
        slcan::Stamp_Counter counter;
        std::vector<int64_t> got;
        for (const uint16_t stamp : c.stamps)
            got.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(counter.Next(stamp)).count());
        EXPECT_EQ(got, c.ms) << c.what;
    }
}

// Steady takes the adapter's time and the time of reading. The steps share one clock and build on
// each other, so their order matters: 9000 ms would lie 4 s after the first stamp but was read
// after 60 ms, so the anchor moves to that reading.
TEST(StampClock, KeepsTheStampsDistancesAndSetsItsAnchorAgainWhenTheyCannotBeTrue) {
    Stamp_Clock clock;
    const std::chrono::microseconds read(100s);
    EXPECT_EQ(clock.Steady(5000ms, read), read); // the first: when it was read
    EXPECT_EQ(clock.Steady(5010ms, read + 50ms), read + 10ms);
    // After its reading: the adapter's clock runs fast, or restarted.
    EXPECT_EQ(clock.Steady(9000ms, read + 60ms), read + 60ms);
    // More than a second before its reading: a gap longer than a wrap.
    EXPECT_EQ(clock.Steady(9001ms, read + 70s), read + 70s);
    // Measured from the anchor set one step before: 9003 - 9001 is 2 ms, although the reading came
    // 5 ms later.
    EXPECT_EQ(clock.Steady(9003ms, read + 70s + 5ms), read + 70s + 2ms);
}

// A text without a known kind in front is a socketcand address. The rate follows the @, with k for
// thousands and M for millions, and 0 means that none was given. The ":921600" is the serial
// port's own speed and stays part of the interface.
TEST(TransportAddress, TakesEveryTransportsText) {
    const struct {
        const char* text;
        const char* kind;
        const char* interface;
        uint32_t bit_rate;
    } cases[] = {
        {"127.0.0.1:29536", "socketcand", "127.0.0.1:29536", 0},
        {"localhost", "socketcand", "localhost", 0},
        {"[::1]:29536/can1", "socketcand", "[::1]:29536/can1", 0},
        {"socketcand:10.0.0.9:29536/vcan0", "socketcand", "10.0.0.9:29536/vcan0", 0},
        {"slcan:/dev/ttyACM0", "slcan", "/dev/ttyACM0", 0},
        {"slcan:COM3@250000", "slcan", "COM3", 250000},
        {"slcan:/dev/ttyUSB0:921600@500k", "slcan", "/dev/ttyUSB0:921600", 500000},
        {"socketcan:can0", "socketcan", "can0", 0},
        {"peakcan:usb0@1M", "peakcan", "usb0", 1000000},
        {"virtualcan:tcp://127.0.0.1:35468/can0", "virtualcan", "tcp://127.0.0.1:35468/can0", 0},
        {"vectorcan:can0", "vectorcan", "can0", 0},
        {"systeccan:can0.0", "systeccan", "can0.0", 0},
    };
    for (const auto& c : cases) {
        const auto address = Parse_Transport_Address(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->Kind, c.kind) << c.text;
        EXPECT_EQ(address->Interface, c.interface) << c.text;
        EXPECT_EQ(address->Bit_Rate, c.bit_rate) << c.text;
        EXPECT_EQ(Parse_Transport_Address(address->Text())->Text(), address->Text()) << c.text;
    }
    EXPECT_EQ(Parse_Transport_Address("127.0.0.1:29536")->Where(), "can0 at 127.0.0.1 port 29536");
    EXPECT_EQ(Parse_Transport_Address("slcan:COM3")->Where(), "slcan:COM3");
}

// Among these are a port above 65535, an IPv6 address with a port but no brackets, and rates that
// are empty, not a number, zero or too high. The last check passes no default port, without which
// "localhost", accepted above, is refused.
TEST(TransportAddress, RefusesTextsOfNoKnownForm) {
    for (const char* text : {"", "slcan:", "kvaser:0", "127.0.0.1:99999", "socketcand:host:port",
                             "::1:29536", "slcan:COM3@", "slcan:COM3@fast", "slcan:COM3@0",
                             "slcan:COM3@20M", "slcan:/dev/tty\tUSB0"})
        EXPECT_FALSE(Parse_Transport_Address(text)) << text;
    // The socketcand rule of a missing port.
    EXPECT_FALSE(Parse_Transport_Address("localhost", std::nullopt));
}

// All these addresses parse; what is missing shows only when the transport is opened. "systeccan"
// is such a kind: known as an address, but with no transport behind it.
TEST(TransportFactory, NamesWhatIsMissing) {
    const struct {
        const char* address;
        const char* says;
    } cases[] = {
#ifdef _WIN32
        {"slcan:COM213", "No serial port COM213"},
        // No PEAK driver on this machine: the DLL by name.
        {"peakcan:usb0", "PCANBasic.dll is not installed"},
        {"peakcan:usb99", "No PEAK channel \"usb99\""},
#else
        {"slcan:/dev/lumarsel-no-such-port", "No serial port /dev/lumarsel-no-such-port"},
        {"slcan:/dev/null", "/dev/null is not a serial port"},
        {"slcan:/dev/null:12345", "takes no speed of 12345 baud"},
#endif
        {"systeccan:can0.0", "This program has no CAN transport \"systeccan\""},
    };
    for (const auto& c : cases) {
        try {
            Open_Transport(*Parse_Transport_Address(c.address), {});
            ADD_FAILURE() << c.address << " opened";
        } catch (const Error& error) {
            // Looks for a part of the message only, so that wording around it may differ.
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.address << ": " << error.what();
        }
    }
}

TEST(TransportFactory, SetsTheConfigurationsBitRateOnlyWhereTheProgramOwnsIt) {
    EXPECT_TRUE(Sets_Bit_Rate("slcan"));
    EXPECT_TRUE(Sets_Bit_Rate("peakcan"));
    for (const char* kind : {"socketcand", "socketcan", "virtualcan"})
        EXPECT_FALSE(Sets_Bit_Rate(kind)) << kind;
}

#ifndef _WIN32
TEST(SerialPort, SaysWhenAnotherProgramHoldsThePort) {
    // A pseudo-terminal stands in for the serial port. grantpt and unlockpt have to come before
    // its other end can be opened by name.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const std::string name = ptsname(master);
    const int other = open(name.c_str(), O_RDWR | O_NOCTTY);
    // A flock belongs to the open file, not to the process, so this second descriptor in the same
    // process keeps Serial_Port out just as another program would.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    try {
        Serial_Port port(name, 115200);
        ADD_FAILURE() << "opened a port another program holds";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The serial port " + name + " is in use by another program");
    }
    // Closing the only descriptor of that open file gives up its lock. The master stays open until
    // the port has been opened again, as the terminal's name is good only while it exists.
    close(other);
    Serial_Port port(name, 115200); // free again
    close(master);
}

// /sys and /dev as Linux shows a CANable on USB and a UART of the
// platform without hardware.
TEST(SerialPort, ListsTheTtysWithADeviceAndDescribesUsbOnes) {
    // List_Serial_Ports gets this folder as its root and looks for sys and dev below it, so the
    // result does not depend on the machine's own ports.
    test::TempDir root;
    namespace fs = std::filesystem;
    const fs::path r = root.path();
    const fs::path usb = r / "sys/devices/pci0000:00/usb1/1-2";
    fs::create_directories(usb / "1-2:1.0");
    for (const auto& [file, text] :
         std::vector<std::pair<std::string, std::string>>{{"manufacturer", "Openlight Labs"},
                                                          {"product", "CANable"},
                                                          {"idVendor", "ad50"},
                                                          {"idProduct", "60c4"}})
        std::ofstream(usb / file) << text << "\n";
    fs::create_directories(r / "sys/class/tty/ttyACM0");
    // The tty's device link leads to the USB interface, while maker, product and ids are in the
    // folder above it, so the listing has to climb from one to the other.
    fs::create_directory_symlink(usb / "1-2:1.0", r / "sys/class/tty/ttyACM0/device");
    fs::create_directories(r / "sys/devices/platform/serial8250/tty");
    fs::create_directories(r / "sys/bus/platform");
    // The subsystem link marks this device as one of the platform bus. That leaves ttyS0 out of
    // the list although it has a device link, unlike tty1, which has none.
    fs::create_directory_symlink(r / "sys/bus/platform",
                                 r / "sys/devices/platform/serial8250/subsystem");
    fs::create_directories(r / "sys/class/tty/ttyS0");
    fs::create_directory_symlink(r / "sys/devices/platform/serial8250",
                                 r / "sys/class/tty/ttyS0/device");
    fs::create_directories(r / "sys/class/tty/tty1"); // a console: no device
    fs::create_directories(r / "dev/serial/by-id");
    // The link is relative to its own folder: two levels up from dev/serial/by-id is dev. No
    // dev/ttyACM0 is made, so the link has to be matched by where it points and not by opening it.
    fs::create_symlink("../../ttyACM0", r / "dev/serial/by-id/usb-Openlight_Labs_CANable-if00");
    const std::vector<Serial_Port_Info> ports = List_Serial_Ports(r.string());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].Name, (r / "dev/ttyACM0").string());
    EXPECT_EQ(ports[0].Description,
              "Openlight Labs CANable (ad50:60c4), " +
                  (r / "dev/serial/by-id/usb-Openlight_Labs_CANable-if00").string());
}
#endif

} // namespace
} // namespace lumarsel::canbus
