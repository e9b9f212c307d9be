// Trace files: the candump log, Vector ASC and PEAK TRC 2.1, written and read
// back by us and by python-can, and lines of any kind passed over safely.

#include "common/Errors.h"
#include "monitor/TraceFiles.h"
#include "support/CanFrames.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lumarsel::monitor {
namespace {

using test::Can;

// The time is in microseconds since 1970, so 1700000000123456 is 1700000000.123456 s.
Trace_Frame At(int64_t micros, Can_Frame frame, Direction way = Direction::Received) {
    return {Micros(micros), way, frame};
}

// The kind of identifier is a flag beside the number, not part of it: identifier 1 with the flag
// is another frame than identifier 1 without it.
Can_Frame Extended(uint32_t id, std::initializer_list<int> bytes) {
    Can_Frame frame = Can(id, bytes);
    frame.Extended = true;
    return frame;
}

// Frames of every length, both directions, both kinds of identifier, and a
// frame earlier than the first (clocks of two adapters).
std::vector<Trace_Frame> Sample_Frames() {
    std::vector<Trace_Frame> frames = {
        At(1700000000123456, Can(0x185, {0x2A, 0x07})),
        At(1700000000123999, Can(0x000, {0x01, 0x00}), Direction::Sent),
        At(1700000000123400, Can(0x080, {})),
        At(1700000001000000, Extended(0x18FF0012, {1, 2, 3, 4, 5, 6, 7, 8})),
        At(1700000001000001, Extended(0x00000001, {0xFF}), Direction::Sent),
        At(1700003600999999, Can(0x7FF, {0, 0, 0})),
    };
    // One frame for each data length from 0 to 8. Their times lie 1357 µs apart, so that the
    // digits below a millisecond differ from frame to frame.
    for (int length = 0; length <= 8; ++length) {
        Can_Frame frame = Can(0x600 + length, {});
        // The frame starts empty; Length is both the place of the next byte and, at the end, the
        // number of bytes.
        for (int b = 0; b < length; ++b)
            frame.Data[frame.Length++] = static_cast<uint8_t>(0x10 * b + 1);
        frames.push_back(At(1700000002000000 + 1357 * length, frame));
    }
    return frames;
}

// Gathers the frames in the order the reader hands them over, without sorting by time. The counts
// of lines passed over go to the caller only if it asks for them.
std::vector<Trace_Frame> Read_Back(const std::string& text, Trace_Format format,
                                   Trace_Read_Result* result = nullptr) {
    std::vector<Trace_Frame> frames;
    const Trace_Read_Result read =
        Read_Trace_Text(text, format, [&](const Trace_Frame& f) { frames.push_back(f); });
    if (result != nullptr) *result = read;
    return frames;
}

// Gives the first line that holds the part, or an empty string if none does, which then fails the
// caller's comparison. getline takes off the line feed but not a carriage return, hence the \r at
// the end of the ASC and TRC lines expected below.
std::string Line_Of(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(part) != std::string::npos) return line;
    }
    return {};
}

TEST(TraceFiles, EveryFormatReadsBackToTheSameFramesAndTimes) {
    const std::vector<Trace_Frame> frames = Sample_Frames();
    for (Trace_Format format : Trace_Formats) {
        // The frames are written in the order given, so the third, earlier than the first, has to
        // come back in its place with its own time.
        const std::string text = Trace_File_Text(format, frames);
        Trace_Read_Result result;
        EXPECT_EQ(Read_Back(text, format, &result), frames) << Trace_Format_Name(format) << "\n"
                                                            << text;
        // A writer's header lines must not count as passed over, or every file of our own would
        // seem damaged.
        EXPECT_EQ(result.Passed_Over, 0u) << result.First_Passed_Over;
        // The text alone must tell its format, with no file name to help.
        EXPECT_EQ(Trace_Format_Of_Text(text), format);
    }
    // The lines as the tools write them.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::Candump, frames), "185#"),
              "(1700000000.123456) can0 185#2A07 R");
    // An extended identifier is written with eight digits, a standard one with three.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::Candump, frames), "18FF0012"),
              "(1700000001.000000) can0 18FF0012#0102030405060708 R");
    // ASC and TRC count from the earliest frame, to the millisecond.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::ASC, frames), " 185 "),
              "   0.000456 1  185             Rx   d 2 2A 07\r");
    // The earliest frame is at .123400 s, so the file starts at .123000. This frame at 1.000000 is
    // then 0.877000 s from the start. The x marks an extended identifier.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::ASC, frames), "18FF0012x"),
              "   0.877000 1  18FF0012x       Rx   d 8 01 02 03 04 05 06 07 08\r");
    // TRC gives milliseconds: .123456 less the start .123000 is 456 µs, written 0.456.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::TRC, frames), " 0185 "),
              "      1         0.456 DT  1     0185 Rx -  2    2A 07\r");
    // The number at the start of the line counts the frames from 1 in the order written.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::TRC, frames), " 0000 "),
              "      2         0.999 DT  1     0000 Tx -  2    01 00\r");
}

Can_Frame Remote(uint32_t id, uint8_t length, bool extended = false) {
    // The namespace has to be named: without it the call would find this very function, through
    // its default argument, and never end.
    Can_Frame frame = test::Remote(id, length);
    frame.Extended = extended;
    return frame;
}

// Remote frames of any length asked for, both directions, both kinds of
// identifier, between data frames.
std::vector<Trace_Frame> Remote_Frames() {
    // The length of a remote frame is the number of bytes it asks for; it carries none itself.
    return {
        At(1700000000100000, Can(0x185, {0x2A})),
        At(1700000000200000, Remote(0x705, 0), Direction::Sent),
        At(1700000000300000, Remote(0x185, 2)),
        At(1700000000400000, Remote(0x18FF0012, 8, true), Direction::Sent),
        At(1700000000500000, Can(0x705, {0x05})),
    };
}

TEST(TraceFiles, RemoteFramesReadBackWithTheLengthTheyAskFor) {
    const std::vector<Trace_Frame> frames = Remote_Frames();
    for (Trace_Format format : Trace_Formats) {
        const std::string text = Trace_File_Text(format, frames);
        Trace_Read_Result result;
        const auto read = Read_Back(text, format, &result);
        EXPECT_EQ(read, frames) << Trace_Format_Name(format) << "\n" << text;
        EXPECT_EQ(result.Passed_Over, 0u) << result.First_Passed_Over;
        // Stops here if frames are lost, since the next line reaches for the third one.
        ASSERT_EQ(read.size(), frames.size());
        // That third frame asks for two bytes: the length has to be taken from the line's own
        // field, as there is no data to count.
        EXPECT_TRUE(read[2].Frame.Remote && read[2].Frame.Length == 2) << Trace_Format_Name(format);
    }
    // A remote frame that asks for nothing is written without a digit after the R, the one for two
    // bytes as R2.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::Candump, frames), "705#R"),
              "(1700000000.200000) can0 705#R T");
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::Candump, frames), "185#R"),
              "(1700000000.300000) can0 185#R2 R");
    // The first frame, at .100000, gives the start, so the one at .300000 stands at 0.200000.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::ASC, frames), " r 2"),
              "   0.200000 1  185             Rx   r 2 \r");
    // The line is the first remote frame's, 100 ms after the start. Its data column stays empty,
    // which leaves the blanks before the line's end.
    EXPECT_EQ(Line_Of(Trace_File_Text(Trace_Format::TRC, frames), " RR "),
              "      2       100.000 RR  1     0705 Tx -  0    \r");
}

// ASC and TRC give times from their start: frames years apart give offsets
// of many digits, in milliseconds in a TRC file.
TEST(TraceFiles, FramesYearsApartReadBack) {
    // Measured from .123000, the second frame lies 8299999999.876999 s on, which is
    // 8299999999876.999 in a TRC file: thirteen digits before the point, and the microseconds must
    // still come back.
    const std::vector<Trace_Frame> frames = {At(1700000000123456, Can(0x185, {1})),
                                             At(9999999999999999, Can(0x185, {2}))};
    for (Trace_Format format : Trace_Formats) {
        Trace_Read_Result result;
        EXPECT_EQ(Read_Back(Trace_File_Text(format, frames), format, &result), frames)
            << Trace_Format_Name(format) << ": " << result.First_Passed_Over;
    }
}

TEST(TraceFiles, FormatsAreKnownByExtensionNameAndText) {
    // Upper and lower case in the extension make no difference.
    EXPECT_EQ(Trace_Format_Of_Path("a/b/bus.LOG"), Trace_Format::Candump);
    EXPECT_EQ(Trace_Format_Of_Path("bus.asc"), Trace_Format::ASC);
    EXPECT_EQ(Trace_Format_Of_Path("bus.trc"), Trace_Format::TRC);
    // An unknown extension, name or text gives an empty result and does not throw.
    EXPECT_FALSE(Trace_Format_Of_Path("bus.txt"));
    EXPECT_EQ(Trace_Format_Named("ASC"), Trace_Format::ASC);
    EXPECT_FALSE(Trace_Format_Named("blf"));
    // Blank lines before the first line with text are skipped, and a frame without data is enough
    // to know a candump log.
    EXPECT_EQ(Trace_Format_Of_Text("\n  \r\n(0.5) can0 123#"), Trace_Format::Candump);
    EXPECT_EQ(Trace_Format_Of_Text("base hex  timestamps absolute"), Trace_Format::ASC);
    EXPECT_FALSE(Trace_Format_Of_Text("hello"));
}

// Lines that hold no frame this program keeps: each is counted and passed
// over, the lines around it are read.
TEST(TraceFiles, LinesWithoutAFrameAreCountedAndPassedOver) {
    // Some limits behind the cases: a standard identifier ends at 7FF, so 800 and 0923 are none; a
    // classic CAN frame has at most 8 bytes, so d 9 and R9 fail; the length given must match the
    // bytes that follow; and 99999999999999 s would be about 1e20 µs, more than 64 bits hold.
    const struct {
        Trace_Format Format;
        const char* Line;
        const char* Why; // empty: not counted (a comment or an event)
    } cases[] = {
        {Trace_Format::Candump, "(1.0) can0 123##1AA", "a CAN FD frame"},
        {Trace_Format::Candump, "(1.0) can0 20000080#0000000000000000", "an error frame"},
        {Trace_Format::Candump, "(1.0) can0 800#00", "not a CAN frame"},
        {Trace_Format::Candump, "(1.0) can0 123#0", "not a CAN frame"},
        {Trace_Format::Candump, "(1.0) can0 123#000000000000000000", "not a CAN frame"},
        {Trace_Format::Candump, "(1.0) can0 123#zz", "data that is not hexadecimal"},
        {Trace_Format::Candump, "(1.0) can0 123#R9", "not a CAN frame"},
        {Trace_Format::Candump, "(x) can0 123#00", "no time stamp"},
        {Trace_Format::Candump, "(99999999999999.0) can0 123#00", "no time stamp"},
        {Trace_Format::Candump, "(1.0) can0 123#00 X", "a direction other than R or T"},
        {Trace_Format::Candump, "garbage", "not a line of a candump log"},
        {Trace_Format::ASC, "   1.000000 1  ErrorFrame", "an error frame"},
        {Trace_Format::ASC, "   1.000000 CANFD   1 Rx 123 0 0 8 8 00 00 00 00 00 00 00 00",
         "a CAN FD frame"},
        {Trace_Format::ASC, "   1.000000 1  123             Rx   d 9 00", "not a CAN frame"},
        {Trace_Format::ASC, "   1.000000 1  123             Rx   d 2 00", "not a CAN frame"},
        {Trace_Format::ASC, "   1.000000 1  123             Rx   d 1 0G",
         "data that is not a byte"},
        {Trace_Format::ASC, "   1.000000 1  123             Rx   r 9", "not a CAN frame"},
        {Trace_Format::ASC, "   1.000000 Start of measurement", ""},
        {Trace_Format::ASC, "   1.000000 1  Statistic: D 0 R 0 XD 0", ""},
        {Trace_Format::ASC, "// a comment", ""},
        {Trace_Format::TRC, "      1         1.000 ER  1     0123 Rx -  5    00 01 02 03 04",
         "an error frame"},
        {Trace_Format::TRC, "      1         1.000 DT  1     0123 Rx -  2    00",
         "not a CAN frame"},
        {Trace_Format::TRC, "      1         1.000 DT  1     0923 Rx -  0", "not a CAN frame"},
        {Trace_Format::TRC, "      1         1.000 RR  1     0123 Rx -  2    00",
         "not a CAN frame"},
        {Trace_Format::TRC, "      1         1.000 ST  1     00000000 Rx -  0", ""},
        {Trace_Format::TRC, "; a comment", ""},
    };
    // For each format, two good lines to stand before and after the line under test. They lie
    // 1000001 µs apart; the TRC ones say so in milliseconds, 2000.001 and 3000.002.
    const std::map<Trace_Format, std::pair<std::string, std::string>> around = {
        {Trace_Format::Candump, {"(2.000001) can0 185#01", "(3.000002) can0 185#02"}},
        {Trace_Format::ASC,
         {"   2.000001 1  185             Rx   d 1 01",
          "   3.000002 1  185             Rx   d 1 02"}},
        {Trace_Format::TRC,
         {"      1      2000.001 DT  1     0185 Rx -  1    01",
          "      2      3000.002 DT  1     0185 Rx -  1    02"}},
    };
    for (const auto& c : cases) {
        const auto& [before, after] = around.at(c.Format);
        Trace_Read_Result result;
        const auto frames =
            Read_Back(before + "\n" + c.Line + "\n" + after + "\n", c.Format, &result);
        ASSERT_EQ(frames.size(), 2u) << c.Line;
        // Only the difference is compared: the ASC and TRC texts here have no header that gives a
        // start time, so the times themselves are not for this test to fix.
        EXPECT_EQ(frames[1].Time.count() - frames[0].Time.count(), 1000001) << c.Line;
        EXPECT_EQ(frames[1].Frame, Can(0x185, {2})) << c.Line;
        // A reason that is an empty string starts with its closing zero, so the case expects no
        // line to be counted and no reason to be given.
        EXPECT_EQ(result.Passed_Over, *c.Why ? 1u : 0u) << c.Line;
        EXPECT_EQ(result.First_Passed_Over, *c.Why ? std::string("line 2: ") + c.Why : "")
            << c.Line;
    }
}

TEST(TraceFiles, AscFilesInDecimalWithRelativeTimesAndOtherDates) {
    // Decimal identifiers and data, each time after the one before, a
    // 24-hour date in German: 2023-03-14 10:00:00.250 local time.
    const std::string text = "date Di Mär 14 10:00:00.250 2023\n"
                             "base dec  timestamps relative\n"
                             "   0.500000 1  389             Tx   d 2 42 255\n"
                             "   0.000100 1  1000x           Rx   d 0\n";
    // The base applies to identifiers and data alike: 389 is 0x185, and 42 and 255 are decimal
    // bytes. In 1000x the number is decimal too, and the x makes it extended.
    const auto frames = Read_Back(text, Trace_Format::ASC);
    ASSERT_EQ(frames.size(), 2u);
    // The date line has no time zone, so the expected value goes through local time as well, and
    // the test holds in whatever zone it runs.
    const auto local = Local_Seconds({2023, 3, 14, 10, 0, 0, 0});
    ASSERT_TRUE(local);
    // .250 of the date line and 0.500000 of the first frame make 750000 µs.
    EXPECT_EQ(frames[0].Time.count(), *local * 1000000 + 750000);
    EXPECT_EQ(frames[0].Way, Direction::Sent);
    EXPECT_EQ(frames[0].Frame, Can(0x185, {42, 255}));
    // The second time counts from the first frame, not from the date: 750000 + 100 µs.
    EXPECT_EQ(frames[1].Time.count(), *local * 1000000 + 750100);
    EXPECT_EQ(frames[1].Frame, Extended(1000, {}));
}

TEST(TraceFiles, TrcFilesByTheirColumnsAndStartTime) {
    // PCAN-View's start time (10 decimals) and the columns in another order.
    const std::string text = ";$FILEVERSION=2.1\n"
                             ";$STARTTIME=45244.5\n"
                             ";$COLUMNS=N,O,T,I,B,d,R,L,D\n"
                             "      1        12.345 DT     18FF0012  1 Tx -  1    AB\n";
    // The identifier stands before the bus here, the other way round from the files we write, so a
    // reader that went by fixed places would take the wrong fields.
    const auto frames = Read_Back(text, Trace_Format::TRC);
    ASSERT_EQ(frames.size(), 1u);
    // The start time counts days, and its fraction is the part of the day: .5 is noon.
    const auto noon = Local_Seconds({2023, 11, 14, 12, 0, 0, 0}); // day 45244 of 1899-12-30
    ASSERT_TRUE(noon);
    // The offset 12.345 is in milliseconds, so it adds 12345 µs.
    EXPECT_EQ(frames[0].Time.count(), *noon * 1000000 + 12345);
    EXPECT_EQ(frames[0].Way, Direction::Sent);
    // The column header has no mark for the kind of identifier; eight digits make it an extended
    // one.
    EXPECT_EQ(frames[0].Frame, Extended(0x18FF0012, {0xAB}));
    // Version 1.1 has other columns: its lines are passed over, not misread.
    Trace_Read_Result result;
    // The version line itself is not counted; the frame line after it is the one reported.
    EXPECT_TRUE(Read_Back(";$FILEVERSION=1.1\n     1)      1841.0  Rx         0300  1  00\n",
                          Trace_Format::TRC, &result)
                    .empty());
    EXPECT_EQ(result.First_Passed_Over, "line 2: a TRC version other than 2.0 or 2.1");
}

// A file is read a block at a time: lines across blocks read whole, and a
// line beyond the bound is passed over without being held.
TEST(TraceFiles, FilesAreReadInBlocksWithinTheLineBound) {
    test::TempDir dir;
    std::string text;
    std::vector<Trace_Frame> expected;
    for (int k = 0; k < 20000; ++k) { // about 600 KB: lines cross every block's end
        // The two data bytes hold k, low byte first: 5001 is 0x1389 and gives 89 13. No two frames
        // are alike, so a line lost, doubled or joined to its neighbour at a block's end shows up
        // in the comparison.
        const Trace_Frame frame = At(1700000000000000 + 1000 * k, Can(0x181, {k & 0xFF, k >> 8}));
        expected.push_back(frame);
        char data[8];
        std::snprintf(data, sizeof data, "%02X%02X", k & 0xFF, k >> 8);
        // Both kinds of line end take turns, so a carriage return may also fall at the end of a
        // block.
        text += "(" + Seconds_Text(frame.Time) + ") can0 181#" + data + (k % 2 ? "\r\n" : "\n");
        if (k == 5000) text += "(1.0) can0 181#" + std::string(100000, '0') + "\n";
    }
    // The last line is too long as well and has no line end, so it must be counted when the file
    // ends. The stream is a temporary: it is closed at the end of the statement, before the file
    // is read.
    std::ofstream(dir / "bus.log", std::ios::binary)
        << text << "(1.0) can0 181#" << std::string(9000, '0');
    std::vector<Trace_Frame> frames;
    // No format is given, so the reader has to find it out for itself.
    const auto result = Read_Trace_File(dir / "bus.log", std::nullopt,
                                        [&](const Trace_Frame& f) { frames.push_back(f); });
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(result.Passed_Over, 2u);
    EXPECT_EQ(result.First_Passed_Over, "line 5002: too long");

    std::ofstream(dir / "bus.txt") << "hello\n";
    // Neither the extension nor the text tells a format, so there is nothing to read the file by.
    EXPECT_THROW(Read_Trace_File(dir / "bus.txt", std::nullopt, [](const Trace_Frame&) {}), Error);
}

#ifdef LUMARSEL_PYTHON

// The tests from here on are built only where LUMARSEL_PYTHON names an interpreter. A pipe from
// popen goes one way here, from the command to us, so the input reaches the command through a
// file. Its error output is joined to the rest, so that a failed script shows its message.
std::string Run(const std::string& command, const std::string& input = {}) {
    test::TempDir dir;
    // The temporary stream closes the file in this statement, so the input is complete before the
    // command starts.
    std::ofstream(dir / "input") << input;
    FILE* pipe = popen((command + " < " + (dir / "input").string() + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose waits for the command and gives its exit status. If the pipe did not open, -1 stands
    // in for it, and the check fails just the same.
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << command << "\n" << output;
    return output;
}

// Runs the script to read or write one file. For reading, the result is its list of frames; for
// writing, the frames go in as input, in the same form of line.
std::string Python(const std::string& what, Trace_Format format, const std::filesystem::path& file,
                   const std::string& input = {}) {
    return Run(std::string(LUMARSEL_PYTHON) + " " + LUMARSEL_TRACE_FILES_PY + " " + what + " " +
                   Trace_Format_Name(format) + " " + file.string(),
               input);
}

// A frame as trace_files.py writes and reads it, its time from `origin`.
std::string Python_Line(const Trace_Frame& f, int64_t origin) {
    // The first sample frame gives its time and then rx 185 s 2A07.
    char id[16];
    std::snprintf(id, sizeof id, "%X", unsigned(f.Frame.Id));
    std::string data;
    // A remote frame has a length but no bytes to print, so it is left out here and shown below as
    // R and its length, such as R2.
    for (size_t k = 0; k < f.Frame.Length && !f.Frame.Remote; ++k) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", unsigned(f.Frame.Data[k]));
        data += pair;
    }
    // Without data a dash takes the place of the bytes, so that the last field of the line is not
    // missing.
    return Seconds_Text(Micros(f.Time.count() - origin)) + " " +
           (f.Way == Direction::Sent ? "tx " : "rx ") + id + (f.Frame.Extended ? " x " : " s ") +
           (f.Frame.Remote ? "R" + std::to_string(f.Frame.Length)
            : data.empty() ? "-"
                           : data) +
           "\n";
}

// python-can's TRC reader gives times from the file's start, its ASC and
// candump readers the times themselves.
int64_t Origin(Trace_Format format, int64_t earliest) {
    // The division drops what lies below a millisecond, as our TRC writer does for its start:
    // 1700000000123400 becomes 1700000000123000, and the first sample frame is expected at 456 µs.
    return format == Trace_Format::TRC ? earliest / 1000 * 1000 : 0;
}

TEST(TraceFiles, PythonCanReadsEveryFileWeWrite) {
    test::TempDir dir;
    std::vector<Trace_Frame> frames = Sample_Frames();
    for (Trace_Format format : Trace_Formats) {
        const auto file = dir / (std::string("ours") + Trace_Format_Extension(format));
        // Binary mode keeps the line ends just as the writer made them.
        std::ofstream(file, std::ios::binary) << Trace_File_Text(format, frames);
        std::string expected;
        // The origin is taken from the third frame, the earliest of the samples, and not from the
        // first.
        for (const Trace_Frame& frame : frames)
            expected += Python_Line(frame, Origin(format, 1700000000123400));
        // The whole output is compared, so an additional frame, another order or a warning from
        // the script fails the test too.
        EXPECT_EQ(Python("read", format, file), expected) << Trace_Format_Name(format);
    }
}

// python-can reads the remote frames of our candump and ASC files; its TRC
// reader knows none and passes them over.
TEST(TraceFiles, PythonCanReadsOurRemoteFrames) {
    test::TempDir dir;
    const std::vector<Trace_Frame> frames = Remote_Frames();
    for (Trace_Format format : Trace_Formats) {
        const auto file = dir / (std::string("remote") + Trace_Format_Extension(format));
        std::ofstream(file, std::ios::binary) << Trace_File_Text(format, frames);
        std::string expected;
        for (const Trace_Frame& frame : frames) {
            // In a TRC file this leaves the two data frames, the first and the last.
            if (format != Trace_Format::TRC || !frame.Frame.Remote)
                expected += Python_Line(frame, Origin(format, 1700000000100000));
        }
        EXPECT_EQ(Python("read", format, file), expected) << Trace_Format_Name(format);
    }
}

// And we read the remote frames of python-can's candump and ASC files (its
// TRC writer writes none, its candump writer no length asked for).
TEST(TraceFiles, RemoteFramesPythonCanWritesOpenAsRemoteFrames) {
    test::TempDir dir;
    std::string input;
    // Origin 0 keeps the full times, since the script is to write files with real dates.
    for (const Trace_Frame& frame : Remote_Frames())
        input += Python_Line(frame, 0);
    for (Trace_Format format : {Trace_Format::Candump, Trace_Format::ASC}) {
        std::vector<Trace_Frame> frames = Remote_Frames();
        for (Trace_Frame& frame : frames) {
            // The candump file says only that the frame is remote, so the expected length is 0,
            // while ASC keeps the 2 and the 8.
            if (format == Trace_Format::Candump && frame.Frame.Remote) frame.Frame.Length = 0;
        }
        const auto file = dir / (std::string("python") + Trace_Format_Extension(format));
        Python("write", format, file, input);
        std::vector<Trace_Frame> read;
        // The format is left open here as well, so files from another writer have to be recognised
        // too.
        const auto result =
            Read_Trace_File(file, std::nullopt, [&](const Trace_Frame& f) { read.push_back(f); });
        EXPECT_EQ(result.Passed_Over, 0u) << result.First_Passed_Over;
        EXPECT_EQ(read, frames) << Trace_Format_Name(format);
    }
}

TEST(TraceFiles, FilesPythonCanWritesOpenToTheSameFrames) {
    test::TempDir dir;
    // python-can counts from its first frame: in order, the first on a millisecond.
    std::vector<Trace_Frame> frames = Sample_Frames();
    // Takes out the second and third frames; the third was earlier than the first, and no frame
    // left is.
    frames.erase(frames.begin() + 1, frames.begin() + 3);
    // Moves the first frame from .123456 to .123000, so that a start time kept only to the
    // millisecond loses nothing.
    frames.front().Time = Micros(1700000000123000);
    std::string input;
    for (const Trace_Frame& frame : frames)
        input += Python_Line(frame, 0);
    for (Trace_Format format : Trace_Formats) {
        const auto file = dir / (std::string("python") + Trace_Format_Extension(format));
        // The output is not needed; a script that fails is reported where the command is run.
        Python("write", format, file, input);
        std::vector<Trace_Frame> read;
        const auto result =
            Read_Trace_File(file, std::nullopt, [&](const Trace_Frame& f) { read.push_back(f); });
        EXPECT_EQ(result.Passed_Over, 0u) << result.First_Passed_Over;
        // The loop and the shift below index into the frames read, so a wrong count has to stop
        // the test here.
        ASSERT_EQ(read.size(), frames.size()) << Trace_Format_Name(format);
        // python-can's TRC start time is not its first frame's: times count from it.
        const int64_t shift = read[0].Time.count() - frames[0].Time.count();
        // Candump and ASC files must give the very times that went in; only TRC may be moved as a
        // whole.
        EXPECT_TRUE(format == Trace_Format::TRC || shift == 0) << Trace_Format_Name(format);
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(read[k].Frame, frames[k].Frame) << Trace_Format_Name(format) << " " << k;
            EXPECT_EQ(read[k].Way, frames[k].Way) << Trace_Format_Name(format) << " " << k;
            // With the shift taken off, the distances between the frames are still compared to the
            // microsecond, for TRC as well.
            EXPECT_EQ(read[k].Time.count() - shift, frames[k].Time.count())
                << Trace_Format_Name(format) << " " << k;
        }
    }
}

#endif

} // namespace
} // namespace lumarsel::monitor
