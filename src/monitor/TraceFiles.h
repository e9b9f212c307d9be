#pragma once

// Trace files in the three text forms CAN tools exchange: the candump log of
// Linux's can-utils, Vector's ASC and PEAK's TRC (version 2.1), as
// python-can reads and writes them. Readers take any bytes: a line longer
// than a bound, or one that holds no frame they keep, is counted and passed
// over, never more.

#include "Trace.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel::monitor {

enum class Trace_Format { Candump, ASC, TRC };
constexpr Trace_Format Trace_Formats[] = {Trace_Format::Candump, Trace_Format::ASC,
                                          Trace_Format::TRC};
// "candump", "asc", "trc": the names a command line gives.
const char* Trace_Format_Name(Trace_Format format);
std::optional<Trace_Format> Trace_Format_Named(std::string_view name);
// ".log", ".asc", ".trc".
const char* Trace_Format_Extension(Trace_Format format);
// By a file's extension, in any case.
std::optional<Trace_Format> Trace_Format_Of_Path(const std::filesystem::path& path);
// By the first line that is not blank: "(" a candump log, "date" or "base"
// an ASC file, ";" a TRC file.
std::optional<Trace_Format> Trace_Format_Of_Text(std::string_view start);

// The lines of a file of one format, frame by frame:
//   candump  (1700000000.123456) can0 185#2A07 R      (R received, T sent)
//   ASC      the date, "base hex timestamps absolute", a trigger block, and
//            "   0.000456 1  185             Rx   d 2 2A 07"
//   TRC 2.1  ;$STARTTIME in days since 1899-12-30 (local time), and
//            "      1         0.456 DT  1     0185 Rx -  2    2A 07"
// ASC and TRC give times from a start in the local time zone, which is the
// earliest frame's time to the millisecond; every time reads back to the
// microsecond.
class Trace_Writer {
public:
    // `earliest`: the earliest time of the frames to come.
    Trace_Writer(Trace_Format format, Micros earliest);
    void Add(const Trace_Frame& frame);
    // The whole text.
    std::string Take();
    // The text so far, taken, without the end a file has (which Take then
    // gives after the rest): a file written while frames come.
    std::string Take_Lines();

private:
    void Header();
    Trace_Format format_;
    Micros start_;
    std::string text_;
    uint64_t count_ = 0;
};
std::string Trace_File_Text(Trace_Format format, const std::vector<Trace_Frame>& frames);

struct Trace_Read_Limits {
    size_t Max_Line = 4096; // characters; a longer line is passed over
};

// Reads the lines of one format, in order. ASC: "base dec" and "timestamps
// relative" (each time after the one before) are followed; TRC: the columns
// of ;$COLUMNS. Frames this program does not keep (remote, error and CAN FD
// frames) and lines that do not read are counted as passed over.
class Trace_Reader {
public:
    explicit Trace_Reader(Trace_Format format);
    // One line, without its line end: the frame it holds, if any.
    std::optional<Trace_Frame> Line(std::string_view line);

    uint64_t Frames() const { return frames_; }
    uint64_t Passed_Over() const { return passed_over_; }
    // "line 12: why" of the first line passed over; empty when none.
    const std::string& First_Passed_Over() const { return first_passed_over_; }
    // A line too long to be read, counted as passed over.
    void Too_Long();

private:
    std::optional<Trace_Frame> Candump_Line(std::string_view line);
    std::optional<Trace_Frame> ASC_Line(std::string_view line);
    std::optional<Trace_Frame> TRC_Line(std::string_view line);
    void Pass_Over(const char* why);

    Trace_Format format_;
    uint64_t line_ = 0;
    uint64_t frames_ = 0;
    uint64_t passed_over_ = 0;
    std::string first_passed_over_;
    // ASC and TRC: the start, and how the lines read.
    Micros start_{0};
    bool hexadecimal_ = true;   // ASC base
    bool relative_ = false;     // ASC: each time after the one before
    Micros last_{0};            // ASC: the time of the line before
    bool columns_read_ = false; // TRC: ;$COLUMNS was read
    std::string columns_ = "NOTBIdRLD";
    bool version_2_ = true; // TRC: a version this reader reads
};

struct Trace_Read_Result {
    uint64_t Frames = 0;
    uint64_t Passed_Over = 0;
    std::string First_Passed_Over;
};
using Frame_Sink = std::function<void(const Trace_Frame&)>;

// Every line of a text, as a file.
Trace_Read_Result Read_Trace_Text(std::string_view text, Trace_Format format,
                                  const Frame_Sink& take, const Trace_Read_Limits& limits = {});
// A file, a block at a time, of any length: memory stays within the line
// bound. The format by Trace_Format_Of_Path, else by its first line, when
// not given. Throws lumarsel::Error when it cannot be read or its format
// cannot be told.
Trace_Read_Result Read_Trace_File(const std::filesystem::path& path,
                                  std::optional<Trace_Format> format, const Frame_Sink& take,
                                  const Trace_Read_Limits& limits = {});

// Writes the frames a trace holds (those of `view` when given) to `path`,
// replacing it whole (Write_File_Whole). Throws lumarsel::Error.
class Trace_View;
void Save_Trace(const std::filesystem::path& path, Trace_Format format, const Trace& trace,
                const Trace_View* view = nullptr);

} // namespace lumarsel::monitor
