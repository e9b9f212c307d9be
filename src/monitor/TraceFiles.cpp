/*
 * Writes traces as candump, ASC or TRC text and reads such text back line by line. Trace_Writer
 * puts out the header when it is made, then a line per frame; ASC and TRC times are offsets from
 * one start, cut to the millisecond. Trace_Reader carries what header lines say (start, number
 * base, columns) to the lines after them, so lines have to come in file order. It counts the lines
 * it passes over and keeps the first reason, while ASC and TRC comments and events drop out
 * uncounted. Read_Trace_Text and Read_Trace_File cut their input into lines and hand each frame to
 * a sink, and Save_Trace writes the held frames of a trace or view.
 */
#include "TraceFiles.h"

#include "Clock.h"
#include "FrameDecoder.h"
#include "common/Errors.h"
#include "common/FileIo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

namespace lumarsel::monitor {
namespace {

// Both tables are indexed by the value of a Trace_Format, so their order has to follow the enum's.
constexpr const char* Format_Names[] = {"candump", "asc", "trc"};
constexpr const char* Format_Extensions[] = {".log", ".asc", ".trc"};

constexpr const char* Month_Names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The months whose German names differ, as German ASC files give them.
constexpr std::pair<const char*, unsigned> German_Months[] = {
    {"M\xC3\xA4r", 3}, {"Mai", 5}, {"Okt", 10}, {"Dez", 12}};
constexpr const char* Weekday_Names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The latest time a file may give: the end of the year 9999, which the
// calendar of every platform still holds.
constexpr int64_t Latest_Micros = 253402300799999999;
// OLE dates, which TRC files give their start in, count from 1899-12-30.
constexpr int64_t OLE_Days_Before_1970 = 25569;
constexpr int64_t Micros_Per_Day = 86400000000;

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed because std::tolower is undefined for negative values, which a plain char above
// 0x7F may be.
bool Same_Words(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool Starts_With(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && Same_Words(text.substr(0, start.size()), start);
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The words are views into the line and last only as long as its characters do.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        const size_t begin = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
            ++at;
        if (at > begin) words.push_back(line.substr(begin, at - begin));
    }
    return words;
}

int Digit_Of(char c, unsigned base) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // A digit too large for the base is refused too: 'a' is 10, which base 16 takes and base 10
    // does not.
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

// Digits of one base, at most `most` of them.
std::optional<uint64_t> Number(std::string_view text, unsigned base, size_t most) {
    // The bound also keeps the value from overflowing. Leading zeros count towards it, and a sign
    // is not a digit, so both "0008" with a bound of 3 and "-1" give nothing.
    if (text.empty() || text.size() > most) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = Digit_Of(c, base);
        if (digit < 0) return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
    }
    return value;
}

// "123.456789" as a count of 10^-digits units, rounded: seconds as
// microseconds with 6, milliseconds with 3. At most 18 digits before the
// rounding, so that any count fits.
std::optional<int64_t> Decimal_Units(std::string_view text, size_t digits) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Without a dot, find gives npos, so the whole text is the whole part and the fraction is
    // empty.
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Whole digits and decimals together make at most 18 digits, below the 19 an int64_t can
    // reach. An empty whole part is refused, so ".5" does not read.
    const auto whole_value = Number(whole, 10, 18 - digits);
    if (!whole_value) return std::nullopt;
    auto value = static_cast<int64_t>(*whole_value);
    for (char c : fraction) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Decimals that are not there count as zeros: "1.5" with 3 digits becomes 1500.
    for (size_t k = 0; k < digits; ++k)
        value = value * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
    // The first decimal left over decides: "1.2345675" with 6 digits gives 1234568. The sign comes
    // after it, so negative halves round away from zero.
    if (fraction.size() > digits && fraction[digits] >= '5') ++value;
    return negative ? -value : value;
}

std::optional<Micros> Within_Range(int64_t micros) {
    if (micros < 0 || micros > Latest_Micros) return std::nullopt;
    return Micros(micros);
}

std::string Fraction(int64_t units, int digits) {
    int64_t scale = 1;
    for (int k = 0; k < digits; ++k)
        scale *= 10;
    char text[40];
    // The sign is written on its own because the quotient loses it between -1 and 0: -5 units with
    // 3 digits have to give "-0.005", not "0.005".
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", units < 0 ? "-" : "",
                  static_cast<long long>((units < 0 ? -units : units) / scale), digits,
                  static_cast<long long>((units < 0 ? -units : units) % scale));
    return text;
}

// A start to the millisecond and its local time, as ASC and TRC give it.
struct Start {
    Micros Time;
    Civil_Time Local;
    unsigned Millisecond;
};
// Cuts a time to the millisecond, with anything before 1970 taken as 1970. Where no local time can
// be had, the fields are filled from the seconds since 1970 as they are, without a zone.
Start Start_At(Micros earliest) {
    const int64_t us = std::max<int64_t>(earliest.count(), 0);
    const int64_t seconds = us / 1000000;
    const auto ms = static_cast<unsigned>(us / 1000 % 1000);
    const std::optional<Civil_Time> local = Local_Time(seconds);
    Civil_Time civil = local.value_or(Civil_From_Days(seconds / 86400));
    if (!local) {
        civil.Hour = static_cast<unsigned>(seconds / 3600 % 24);
        civil.Minute = static_cast<unsigned>(seconds / 60 % 60);
        civil.Second = static_cast<unsigned>(seconds % 60);
    }
    // Time is the cut value, not the one given, so that offsets count from the very start the
    // header prints. With the earliest frame at 5.1239 s the start is 5.123 s and that frame's
    // offset 0.0009 s.
    return {Micros(seconds * 1000000 + ms * 1000), civil, ms};
}

// The moment of a local time with a fraction of a second in microseconds.
std::optional<Micros> Local_Moment(const Civil_Time& local, int64_t micros) {
    const std::optional<int64_t> seconds = Local_Seconds(local);
    if (!seconds) return std::nullopt;
    return Within_Range(*seconds * 1000000 + micros);
}

// --- ASC ------------------------------------------------------------------------

// "Tue Nov 14 10:13:20.123 pm 2023", as CANoe writes it.
std::string ASC_Date(const Start& start) {
    const Civil_Time& t = start.Local;
    // Twelve-hour clock: hour 0 is 12 am, 12 is 12 pm and 13 is 1 pm.
    const unsigned hour = t.Hour % 12 == 0 ? 12 : t.Hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02u %02u:%02u:%02u.%03u %s %d",
                  Weekday_Names[t.Weekday % 7], Month_Names[(t.Month + 11) % 12], t.Day, hour,
                  t.Minute, t.Second, start.Millisecond, t.Hour < 12 ? "am" : "pm", t.Year);
    return text;
}

// The words after the weekday: month, day, h:mm:ss[.fraction], [am|pm], year.
std::optional<Micros> ASC_Date_Of(const std::vector<std::string_view>& words, size_t first) {
    // Four words from the month on mean a 24-hour clock, five mean am or pm before the year; the
    // year is the last word either way.
    if (words.size() != first + 4 && words.size() != first + 5) return std::nullopt;
    Civil_Time local;
    // Zero marks a month that no table names; the test below refuses it.
    local.Month = 0;
    for (unsigned m = 0; m < 12; ++m) {
        if (Same_Words(words[first], Month_Names[m])) local.Month = m + 1;
    }
    for (const auto& [name, month] : German_Months) {
        // Compared byte for byte: the name with an umlaut is two UTF-8 bytes for one letter, which
        // folding case character by character does not handle.
        if (words[first] == name) local.Month = month;
    }
    const auto day = Number(words[first + 1], 10, 2);
    const std::string_view clock = words[first + 2];
    const size_t colon = clock.find(':');
    // Without a first colon, colon + 1 wraps to 0 and this search finds nothing either; the test
    // below catches both.
    const size_t second_colon = clock.find(':', colon + 1);
    if (local.Month == 0 || !day || colon == std::string_view::npos ||
        second_colon == std::string_view::npos)
        return std::nullopt;
    const auto hour = Number(clock.substr(0, colon), 10, 2);
    const auto minute = Number(clock.substr(colon + 1, second_colon - colon - 1), 10, 2);
    const auto second = Decimal_Units(clock.substr(second_colon + 1), 6);
    // 99 stands for an hour that did not read. It fails the 1 to 12 test when am or pm is given;
    // otherwise the test of hour itself refuses it.
    unsigned hour_of_day = static_cast<unsigned>(hour.value_or(99));
    const bool twelve = words.size() == first + 5;
    if (twelve) {
        const bool pm = Same_Words(words[first + 3], "pm");
        if ((!pm && !Same_Words(words[first + 3], "am")) || hour_of_day < 1 || hour_of_day > 12)
            return std::nullopt;
        // 12 am becomes 0, 12 pm stays 12 and 1 pm becomes 13.
        hour_of_day = hour_of_day % 12 + (pm ? 12 : 0);
    }
    const auto year = Number(words.back(), 10, 4);
    // Seconds are held in microseconds here, so the bound is 60000000. The rounding can reach it:
    // "59.9999999" becomes 60000000 and is refused.
    if (!hour || !minute || !second || *second < 0 || *second >= 60000000 || !year)
        return std::nullopt;
    local.Day = static_cast<unsigned>(*day);
    local.Hour = hour_of_day;
    local.Minute = static_cast<unsigned>(*minute);
    local.Second = static_cast<unsigned>(*second / 1000000);
    local.Year = static_cast<int>(*year);
    return Local_Moment(local, *second % 1000000);
}

// --- TRC ------------------------------------------------------------------------

// Days since 1899-12-30 in local time with twelve decimals: exact to far
// below a microsecond.
std::string TRC_Start_Time(const Start& start) {
    const Civil_Time& t = start.Local;
    const int64_t days = Days_From_Civil(t.Year, t.Month, t.Day) + OLE_Days_Before_1970;
    const int64_t ms = ((t.Hour * 60 + t.Minute) * 60 + t.Second) * 1000 + start.Millisecond;
    // 10^12 / 86400000 is 20000000 / 1728, and 864 is half the divisor, for rounding. Noon is
    // 43200000 ms and gives 500000000000. The last millisecond of a day still stays below 10^12,
    // so nothing has to carry into the days.
    const int64_t fraction = (ms * 20000000 + 864) / 1728; // ms / 86400000 in 10^-12
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%012lld", static_cast<long long>(days),
                  static_cast<long long>(fraction));
    return text;
}

std::optional<Micros> TRC_Start_Of(std::string_view text) {
    text = Trim(text);
    const size_t dot = text.find('.');
    const auto days = Number(text.substr(0, dot), 10, 7);
    std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (!days || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
    // At most 15 decimals count: a femtosecond of a day and less.
    const std::string_view counted = fraction.substr(0, 15);
    const auto digits = fraction.empty() ? std::optional<uint64_t>(0) : Number(counted, 10, 15);
    if (!digits || !Number(fraction, 10, fraction.size())) return std::nullopt;
    // fraction / 10^n of a day in microseconds: fraction * 864 * 10^8 / 10^n.
    uint64_t scale = 1;
    // With n decimals the 10^8 is joined with the 10^n: fewer than 8 leave a factor, more leave a
    // divisor, and the other one stays 1. For ".5" the factor is 10^7, and 5 * 864 * 10^7 is
    // 43200000000, half a day. Multiplying 15 decimals by the full 10^8 would overflow; 864 times
    // them fits.
    for (size_t k = counted.size(); k < 8; ++k)
        scale *= 10;
    uint64_t divisor = 1;
    for (size_t k = 8; k < counted.size(); ++k)
        divisor *= 10;
    const uint64_t micros = (*digits * 864 * scale + divisor / 2) / divisor;
    // The subtraction is unsigned, so days before 1970 wrap there and the cast makes them negative
    // again.
    const int64_t total = static_cast<int64_t>(*days - OLE_Days_Before_1970) * Micros_Per_Day +
                          static_cast<int64_t>(micros);
    // Rounds down also below zero, where plain division would round towards zero. A total of -1
    // gives day -1 and leaves 86399999999 microseconds of that day, so of_day is never negative.
    const int64_t day =
        total >= 0 ? total / Micros_Per_Day : -((-total + Micros_Per_Day - 1) / Micros_Per_Day);
    const int64_t of_day = total - day * Micros_Per_Day;
    Civil_Time local = Civil_From_Days(day);
    local.Hour = static_cast<unsigned>(of_day / 3600000000);
    local.Minute = static_cast<unsigned>(of_day / 60000000 % 60);
    local.Second = static_cast<unsigned>(of_day / 1000000 % 60);
    // The date is local time, so it may lie a little before 1970 and still name a moment after it;
    // the range is tested only once the zone is applied.
    return Local_Moment(local, of_day % 1000000);
}

// For people only: TRC_Line drops these comment lines and takes its columns from $COLUMNS or the
// version.
constexpr const char* TRC_Header_Lines[] = {
    ";-------------------------------------------------------------------------------",
    ";   Message   Time    Type    ID     Rx/Tx",
    ";   Number    Offset  |  Bus  [hex]  |  Reserved",
    ";   |         [ms]    |  |    |      |  |  Data Length Code",
    ";   |         |       |  |    |      |  |  |    Data [hex] ...",
    ";   |         |       |  |    |      |  |  |    |",
    ";---+-- ------+------ +- +- --+----- +- +- +--- +- -- -- -- -- -- -- --",
};

// The types of TRC lines that are frames this program does not keep.
constexpr std::pair<const char*, const char*> TRC_Frames_Not_Kept[] = {
    {"RR", "a remote frame"}, {"ER", "an error frame"}, {"FD", "a CAN FD frame"},
    {"FB", "a CAN FD frame"}, {"FE", "a CAN FD frame"}, {"BI", "a CAN FD frame"},
};

std::string Hex_Bytes(const Can_Frame& frame, const char* separator) {
    std::string text;
    char pair[4];
    // Stops at 8 bytes even if Length says more, as Add does for the length it prints, so that the
    // two agree.
    for (size_t k = 0; k < frame.Length && k < 8; ++k) {
        std::snprintf(pair, sizeof pair, "%02X", unsigned(frame.Data[k]));
        if (k > 0) text += separator;
        text += pair;
    }
    return text;
}

std::optional<Direction> Direction_Of(std::string_view word) {
    if (Same_Words(word, "Rx")) return Direction::Received;
    if (Same_Words(word, "Tx")) return Direction::Sent;
    return std::nullopt;
}

} // namespace

const char* Trace_Format_Name(Trace_Format format) {
    return Format_Names[static_cast<size_t>(format)];
}

std::optional<Trace_Format> Trace_Format_Named(std::string_view name) {
    for (Trace_Format format : Trace_Formats) {
        if (Same_Words(name, Trace_Format_Name(format))) return format;
    }
    return std::nullopt;
}

const char* Trace_Format_Extension(Trace_Format format) {
    return Format_Extensions[static_cast<size_t>(format)];
}

std::optional<Trace_Format> Trace_Format_Of_Path(const std::filesystem::path& path) {
    // The extension comes with its dot, as the table has it, and case does not matter: "bus.LOG"
    // is a candump log.
    const std::string extension = path.extension().string();
    for (Trace_Format format : Trace_Formats) {
        if (Same_Words(extension, Trace_Format_Extension(format))) return format;
    }
    return std::nullopt;
}

// The first line that is not blank decides, by its beginning alone, so a text cut off in the
// middle of a line will do.
std::optional<Trace_Format> Trace_Format_Of_Text(std::string_view start) {
    while (!start.empty()) {
        const size_t end = start.find('\n');
        const std::string_view line = Trim(start.substr(0, end));
        if (!line.empty()) {
            if (line.front() == '(') return Trace_Format::Candump;
            if (line.front() == ';') return Trace_Format::TRC;
            if (Starts_With(line, "date") || Starts_With(line, "base")) return Trace_Format::ASC;
            return std::nullopt;
        }
        // Without this, end + 1 would wrap to 0, nothing would be removed and the loop would not
        // end.
        if (end == std::string_view::npos) break;
        start.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// --- writing ----------------------------------------------------------------------

Trace_Writer::Trace_Writer(Trace_Format format, Micros earliest)
    : format_(format), start_(Start_At(earliest).Time) {
    Header();
}

// start_ is already cut to the millisecond, so working it out again gives the same moment, now
// with its local fields.
void Trace_Writer::Header() {
    const Start start = Start_At(start_);
    switch (format_) {
    case Trace_Format::Candump:
        break;
    case Trace_Format::ASC:
        // ASC_Line reads these lines back: the date twice, "base hex" for the numbers and
        // "absolute" for the offsets. The line at 0.000000 has no channel number and counts as an
        // event there.
        text_ += "date " + ASC_Date(start) +
                 "\r\nbase hex  timestamps absolute\r\n"
                 "internal events logged\r\nBegin Triggerblock " +
                 ASC_Date(start) + "\r\n   0.000000 Start of measurement\r\n";
        break;
    case Trace_Format::TRC: {
        char started[64];
        std::snprintf(started, sizeof started, "%02u.%02u.%d %02u:%02u:%02u.%03u.0",
                      start.Local.Day, start.Local.Month, start.Local.Year, start.Local.Hour,
                      start.Local.Minute, start.Local.Second, start.Millisecond);
        // The column letters give the order in which Add writes a TRC line; the two have to change
        // together, as the reader finds each word by its letter.
        text_ += ";$FILEVERSION=2.1\r\n;$STARTTIME=" + TRC_Start_Time(start) +
                 "\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n;\r\n;   Start time: " + started +
                 "\r\n;   Generated by Lumarsel\r\n";
        for (const char* line : TRC_Header_Lines)
            text_ += std::string(line) + "\r\n";
        break;
    }
    }
}

void Trace_Writer::Add(const Trace_Frame& frame) {
    const Can_Frame& f = frame.Frame;
    const bool sent = frame.Way == Direction::Sent;
    const size_t length = std::min<size_t>(f.Length, 8);
    char line[160];
    switch (format_) {
    case Trace_Format::Candump:
        // The width of the identifier carries its kind: the reader takes more than three digits as
        // extended, so 0x12 extended has to be written as 00000012.
        std::snprintf(line, sizeof line,
                      f.Extended ? "(%s) can0 %08X#%s %c\n" : "(%s) can0 %03X#%s %c\n",
                      Seconds_Text(frame.Time).c_str(), unsigned(f.Id), Hex_Bytes(f, "").c_str(),
                      sent ? 'T' : 'R');
        break;
    case Trace_Format::ASC: {
        char id[16];
        // ASC marks an extended identifier with an x at its end, which ASC_Line takes off again.
        std::snprintf(id, sizeof id, f.Extended ? "%Xx" : "%X", unsigned(f.Id));
        std::snprintf(line, sizeof line, "%11s 1  %-15s %-4s d %zu %s\r\n",
                      Fraction((frame.Time - start_).count(), 6).c_str(), id, sent ? "Tx" : "Rx",
                      length, Hex_Bytes(f, " ").c_str());
        break;
    }
    case Trace_Format::TRC: {
        char id[16];
        // Four digits or eight, since TRC_Line takes more than four as extended.
        std::snprintf(id, sizeof id, f.Extended ? "%08X" : "%04X", unsigned(f.Id));
        // Offsets are milliseconds with three decimals, so no microsecond is lost: 1.5 s after the
        // start is "1500.000". Lines are numbered from 1.
        std::snprintf(line, sizeof line, "%7llu %13s DT %2d %8s %2s -  %-4zu %s\r\n",
                      static_cast<unsigned long long>(count_ + 1),
                      Fraction((frame.Time - start_).count(), 3).c_str(), 1, id, sent ? "Tx" : "Rx",
                      length, Hex_Bytes(f, " ").c_str());
        break;
    }
    }
    text_ += line;
    ++count_;
}

std::string Trace_Writer::Take() {
    // Closes the block the header opened, so for ASC this belongs after the last Add and is called
    // once.
    if (format_ == Trace_Format::ASC) text_ += "End TriggerBlock\r\n";
    return std::move(text_);
}

std::string Trace_Writer::Take_Lines() {
    std::string lines = std::move(text_);
    // A string moved from holds an unspecified value; clearing it lets the next Add start from
    // nothing. No closing line is added, so the writer can go on.
    text_.clear();
    return lines;
}

std::string Trace_File_Text(Trace_Format format, const std::vector<Trace_Frame>& frames) {
    // Frames need not be in order of time, so the least time is looked for; a later start would
    // give some offsets a minus sign.
    Micros earliest = frames.empty() ? Micros(0) : frames.front().Time;
    for (const Trace_Frame& frame : frames)
        earliest = std::min(earliest, frame.Time);
    Trace_Writer writer(format, earliest);
    for (const Trace_Frame& frame : frames)
        writer.Add(frame);
    return writer.Take();
}

// --- reading ----------------------------------------------------------------------

Trace_Reader::Trace_Reader(Trace_Format format) : format_(format) {}

void Trace_Reader::Pass_Over(const char* why) {
    // Only the first reason is kept; the later ones are just counted. line_ has to be that of the
    // line in hand already.
    if (passed_over_++ == 0) first_passed_over_ = "line " + std::to_string(line_) + ": " + why;
}

void Trace_Reader::Too_Long() {
    // The line counts although nothing reads it, so that the numbers of later lines stay true.
    ++line_;
    Pass_Over("too long");
}

std::optional<Trace_Frame> Trace_Reader::Line(std::string_view line) {
    // Counted before the line is read, so that a reason names this line, with the first one as 1.
    ++line_;
    std::optional<Trace_Frame> frame;
    switch (format_) {
    case Trace_Format::Candump:
        frame = Candump_Line(line);
        break;
    case Trace_Format::ASC:
        frame = ASC_Line(line);
        break;
    case Trace_Format::TRC:
        frame = TRC_Line(line);
        break;
    }
    if (frame) ++frames_;
    return frame;
}

std::optional<Trace_Frame> Trace_Reader::Candump_Line(std::string_view line) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) return std::nullopt;
    // Time, interface, frame and, in some logs, a direction. The interface is not looked at.
    if (words.size() != 3 && words.size() != 4) {
        Pass_Over("not a line of a candump log");
        return std::nullopt;
    }
    const std::string_view stamp = words[0];
    const auto time = stamp.size() > 2 && stamp.front() == '(' && stamp.back() == ')'
                          ? Decimal_Units(stamp.substr(1, stamp.size() - 2), 6)
                          : std::nullopt;
    Trace_Frame frame;
    if (!time || !Within_Range(*time)) {
        Pass_Over("no time stamp");
        return std::nullopt;
    }
    frame.Time = Micros(*time);
    const size_t hash = words[2].find('#');
    const std::string_view id = words[2].substr(0, hash);
    const std::string_view data =
        hash == std::string_view::npos ? std::string_view() : words[2].substr(hash + 1);
    const auto value = Number(id, 16, 8);
    if (hash == std::string_view::npos || !value) {
        Pass_Over("no identifier");
        return std::nullopt;
    }
    // More than three digits make an extended identifier, as candump writes it.
    frame.Frame.Extended = id.size() > 3;
    // This flag lies above the 29 bits of an identifier, so it is tested before the range;
    // otherwise the reason given would be the general one.
    if (frame.Frame.Extended && (*value & 0x20000000) != 0) {
        Pass_Over("an error frame");
        return std::nullopt;
    }
    // A second '#' marks CAN FD and an R a remote frame. Both come before the tests of the digits,
    // to give the closer reason.
    if (!data.empty() && (data.front() == '#' || data.front() == 'R' || data.front() == 'r')) {
        Pass_Over(data.front() == '#' ? "a CAN FD frame" : "a remote frame");
        return std::nullopt;
    }
    // An even count of at most 16 digits makes whole bytes, 8 at most, which the loop below relies
    // on when it fills Data.
    if (*value > (frame.Frame.Extended ? 0x1FFFFFFFu : 0x7FFu) || data.size() % 2 != 0 ||
        data.size() > 16) {
        Pass_Over("not a CAN frame");
        return std::nullopt;
    }
    frame.Frame.Id = static_cast<uint32_t>(*value);
    for (size_t k = 0; k < data.size(); k += 2) {
        const auto byte = Number(data.substr(k, 2), 16, 2);
        if (!byte) {
            Pass_Over("data that is not hexadecimal");
            return std::nullopt;
        }
        frame.Frame.Data[frame.Frame.Length++] = static_cast<uint8_t>(*byte);
    }
    // A log without the direction word leaves the frame as received.
    if (words.size() == 4) {
        if (Same_Words(words[3], "T")) {
            frame.Way = Direction::Sent;
        } else if (!Same_Words(words[3], "R")) {
            Pass_Over("a direction other than R or T");
            return std::nullopt;
        }
    }
    return frame;
}

std::optional<Trace_Frame> Trace_Reader::ASC_Line(std::string_view line) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) return std::nullopt;
    if (Same_Words(words[0], "date")) {
        // Index 2 steps over "date" and the weekday. A date that does not read leaves the start as
        // it was; one that does also restarts relative times.
        if (const auto date = ASC_Date_Of(words, 2)) start_ = last_ = *date;
        return std::nullopt;
    }
    if (Same_Words(words[0], "base") && words.size() >= 2) {
        // Any base but "dec" counts as hexadecimal, and times are absolute unless the line says
        // "timestamps relative".
        hexadecimal_ = !Same_Words(words[1], "dec");
        relative_ = words.size() >= 4 && Same_Words(words[2], "timestamps") &&
                    Same_Words(words[3], "relative");
        return std::nullopt;
    }
    if (words.size() >= 2 && Same_Words(words[0], "begin") &&
        Same_Words(words[1], "triggerblock")) {
        // Two words and the weekday come before the month here. This date takes the place of one
        // from the "date" line.
        if (const auto date = ASC_Date_Of(words, 3)) start_ = last_ = *date;
        return std::nullopt;
    }
    // Every other line but the timed ones is a comment or an event.
    const auto offset = Decimal_Units(words[0], 6);
    // A time has to have a dot, so a line that merely begins with a whole number is not taken as
    // timed.
    if (!offset || words[0].find('.') == std::string_view::npos || *offset < 0 || words.size() < 2)
        return std::nullopt;
    const Micros time = (relative_ ? last_ : start_) + Micros(*offset);
    // Moved on by events and frames passed over too, since a relative time counts from the timed
    // line before it: 0.5 and then 0.25 put the second at 0.75 s after the start.
    last_ = time;
    if (Same_Words(words[1], "CANFD")) {
        Pass_Over("a CAN FD frame");
        return std::nullopt;
    }
    if (!Number(words[1], 10, 3) || words.size() < 3) return std::nullopt; // no channel: an event
    if (Same_Words(words[2], "ErrorFrame")) {
        Pass_Over("an error frame");
        return std::nullopt;
    }
    const unsigned base = hexadecimal_ ? 16 : 10;
    std::string_view id = words[2];
    Trace_Frame frame;
    frame.Frame.Extended = id.size() > 1 && (id.back() == 'x' || id.back() == 'X');
    if (frame.Frame.Extended) id.remove_suffix(1);
    // The largest extended identifier, 0x1FFFFFFF, is 536870911 in decimal: eight digits in one
    // base, nine in the other.
    const auto value = Number(id, base, hexadecimal_ ? 8 : 9);
    const auto way = words.size() >= 4 ? Direction_Of(words[3]) : std::nullopt;
    if (!value || !way) return std::nullopt; // a channel's event, not a frame
    if (words.size() >= 5 && Same_Words(words[4], "r")) {
        Pass_Over("a remote frame");
        return std::nullopt;
    }
    const auto length =
        words.size() >= 6 && Same_Words(words[4], "d") ? Number(words[5], base, 2) : std::nullopt;
    // Time, channel, identifier, direction, "d" and length come first, so the data begins at word
    // 6. Words after the data are allowed, as some files add more.
    if (!length || *length > 8 || words.size() < 6 + *length ||
        *value > (frame.Frame.Extended ? 0x1FFFFFFFu : 0x7FFu) || !Within_Range(time.count())) {
        Pass_Over("not a CAN frame");
        return std::nullopt;
    }
    frame.Time = time;
    frame.Way = *way;
    frame.Frame.Id = static_cast<uint32_t>(*value);
    for (size_t k = 0; k < *length; ++k) {
        const auto byte = Number(words[6 + k], base, hexadecimal_ ? 2 : 3);
        // Three decimal digits reach 999, so the value needs its own bound.
        if (!byte || *byte > 0xFF) {
            Pass_Over("data that is not a byte");
            return std::nullopt;
        }
        frame.Frame.Data[frame.Frame.Length++] = static_cast<uint8_t>(*byte);
    }
    return frame;
}

std::optional<Trace_Frame> Trace_Reader::TRC_Line(std::string_view line) {
    line = Trim(line);
    if (line.empty()) return std::nullopt;
    if (line.front() == ';') {
        const auto value = [&](std::string_view key) { return Trim(line.substr(key.size())); };
        if (Starts_With(line, ";$FILEVERSION=")) {
            const std::string_view version = value(";$FILEVERSION=");
            version_2_ = version == "2.0" || version == "2.1";
            // The version gives the columns only until a $COLUMNS line has been read, so that line
            // wins whichever of the two comes first.
            if (!columns_read_) columns_ = version == "2.0" ? "NOTIdLD" : "NOTBIdRLD";
        } else if (Starts_With(line, ";$STARTTIME=")) {
            if (const auto start = TRC_Start_Of(value(";$STARTTIME="))) start_ = *start;
        } else if (Starts_With(line, ";$COLUMNS=")) {
            columns_.clear();
            for (char c : value(";$COLUMNS=")) {
                if (c != ',' && c != ' ' && columns_.size() < 32) columns_ += c;
            }
            columns_read_ = true;
        }
        return std::nullopt;
    }
    // Holds until a version line is seen, so frames ahead of it are passed over as well.
    if (!version_2_) {
        Pass_Over("a TRC version other than 2.0 or 2.1");
        return std::nullopt;
    }
    const std::vector<std::string_view> words = Words(line);
    const auto column = [&](char letter) -> std::optional<size_t> {
        const size_t at = columns_.find(letter);
        if (at == std::string::npos || at >= words.size()) return std::nullopt;
        return at;
    };
    const auto type = column('T');
    if (!type) {
        Pass_Over("not a line of a TRC file");
        return std::nullopt;
    }
    for (const auto& [kind, why] : TRC_Frames_Not_Kept) {
        if (words[*type] == kind) {
            Pass_Over(why);
            return std::nullopt;
        }
    }
    if (words[*type] != "DT") return std::nullopt; // an event or a status
    const auto offset_at = column('O');
    const auto id_at = column('I');
    const auto length_at = column('L');
    // Looked up in the columns alone, not through column(): a frame without data has no word
    // there, and column() would take it as missing.
    const auto data_at = columns_.find('D');
    // Sentinels where a column is missing or does not read: each fails a test below.
    const int64_t offset = offset_at ? Decimal_Units(words[*offset_at], 3).value_or(-1) : -1;
    const uint64_t id = id_at ? Number(words[*id_at], 16, 8).value_or(UINT64_MAX) : UINT64_MAX;
    const uint64_t length = length_at ? Number(words[*length_at], 10, 2).value_or(99) : 99;
    // Without a direction column the frame counts as received; a direction that does not read
    // refuses the line.
    const auto way = column('d') ? Direction_Of(words[*column('d')]) : Direction::Received;
    Trace_Frame frame;
    frame.Frame.Extended = id_at && words[*id_at].size() > 4;
    // The word count has to fit exactly, so the data has to be the last column. With data at 8 and
    // length 3, a line has 11 words; this also keeps the reads below within the line.
    if (offset < 0 || length > 8 || !way || data_at == std::string::npos ||
        words.size() != data_at + length || id > (frame.Frame.Extended ? 0x1FFFFFFFu : 0x7FFu) ||
        !Within_Range((start_ + Micros(offset)).count())) {
        Pass_Over("not a CAN frame");
        return std::nullopt;
    }
    frame.Time = start_ + Micros(offset);
    frame.Way = *way;
    frame.Frame.Id = static_cast<uint32_t>(id);
    for (size_t k = 0; k < length; ++k) {
        const auto byte = Number(words[data_at + k], 16, 2);
        if (!byte) {
            Pass_Over("data that is not hexadecimal");
            return std::nullopt;
        }
        frame.Frame.Data[frame.Frame.Length++] = static_cast<uint8_t>(*byte);
    }
    return frame;
}

namespace {

Trace_Read_Result Result_Of(const Trace_Reader& reader) {
    return {reader.Frames(), reader.Passed_Over(), reader.First_Passed_Over()};
}

// Hands the reader one line, without its line end.
void Feed(Trace_Reader& reader, std::string_view line, const Frame_Sink& take,
          const Trace_Read_Limits& limits) {
    // The CR goes before the length is tested, so a line counts the same with either line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > limits.Max_Line) {
        reader.Too_Long();
    } else if (const auto frame = reader.Line(line)) {
        take(*frame);
    }
}

} // namespace

Trace_Read_Result Read_Trace_Text(std::string_view text, Trace_Format format,
                                  const Frame_Sink& take, const Trace_Read_Limits& limits) {
    Trace_Reader reader(format);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        Feed(reader, text.substr(0, end), take, limits);
        // The last line may lack its line end; a text that ends with one gives no empty line after
        // it.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return Result_Of(reader);
}

Trace_Read_Result Read_Trace_File(const std::filesystem::path& path,
                                  std::optional<Trace_Format> format, const Frame_Sink& take,
                                  const Trace_Read_Limits& limits) {
    // A format given wins, then the extension; the file's first 4096 bytes are looked at only if
    // neither settles it.
    if (!format) format = Trace_Format_Of_Path(path);
    if (!format) format = Trace_Format_Of_Text(Read_File_Start(path, 4096));
    if (!format)
        throw Error(Path_Text(path) + ": neither a candump log, nor an ASC nor a TRC file.");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(Path_Text(path) + ": cannot be opened.");
    Trace_Reader reader(*format);
    // The line so far: a line longer than the bound (and its CR) is dropped
    // as it comes, so that memory stays within the bound.
    std::string line;
    // Stays set across blocks until the line's end comes, so a long line is counted once however
    // many blocks it fills.
    bool too_long = false;
    const auto end_line = [&] {
        if (too_long)
            reader.Too_Long();
        else
            Feed(reader, line, take, limits);
        line.clear();
        too_long = false;
    };
    std::vector<char> block(65536);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually falls short and fails the stream, yet gcount still tells how many
        // bytes came, and they are handled before the loop ends.
        const std::string_view bytes(block.data(), static_cast<size_t>(in.gcount()));
        for (size_t at = 0; at < bytes.size();) {
            const size_t end = bytes.find('\n', at);
            // Without a line end in the block, the count is far too large and substr cuts it to
            // what is left.
            const std::string_view piece = bytes.substr(at, end - at);
            // One byte over the bound is let through because it may be the CR; Feed takes that off
            // and applies the exact bound.
            if (!too_long && line.size() + piece.size() > limits.Max_Line + 1) {
                too_long = true;
                line.clear();
            } else if (!too_long) {
                line.append(piece);
            }
            if (end == std::string_view::npos) break;
            end_line();
            at = end + 1;
        }
    }
    // Reaching the end also fails the stream, so only bad(), a true read error, counts here.
    if (in.bad()) throw Error(Path_Text(path) + ": cannot be read.");
    // A last line without a line end is still waiting here; after a final line end nothing is, and
    // no empty line is counted.
    if (too_long || !line.empty()) end_line();
    return Result_Of(reader);
}

void Save_Trace(const std::filesystem::path& path, Trace_Format format, const Trace& trace,
                const Trace_View* view) {
    const size_t count = view != nullptr ? view->Size() : trace.Size();
    const auto number = [&](size_t k) {
        return view != nullptr ? view->Number(k) : trace.First() + k;
    };
    // The writer needs its start before the first line, so the frames are gone through twice.
    Micros earliest{0};
    size_t held = 0;
    for (size_t k = 0; k < count; ++k) {
        // A view may name frames the ring has since replaced. At may be asked only for held ones,
        // so both loops test for that.
        if (!trace.Holds(number(k))) continue;
        const Micros time = trace.At(number(k)).Time;
        // The first held frame sets the value; compared with the initial 0, no later time would
        // ever win.
        earliest = held++ == 0 ? time : std::min(earliest, time);
    }
    Trace_Writer writer(format, earliest);
    for (size_t k = 0; k < count; ++k) {
        if (trace.Holds(number(k))) writer.Add(trace.At(number(k)));
    }
    Write_File_Whole(path, writer.Take());
}

} // namespace lumarsel::monitor
