#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarsel {

// What a configuration was made into and what each device got from it: every
// compile and every device update appends one line to the history, a text
// file in the configuration's folder. A line holds its fields separated by
// tabs ("-" for an empty one) and, last, its hash: the SHA-256 of the hash of
// the line before (nothing for the first line), a line feed and the line's
// fields. A line changed by hand, or one removed before others, no longer
// matches its hash, and the check names it.
inline constexpr const char* History_File_Name = "History.txt";
// More than a lifetime of compiles and updates.
inline constexpr size_t History_File_Limit = 64 * 1024 * 1024;

struct History_Entry {
    std::string Time;     // UTC, as History_Time_Now writes it
    std::string Action;   // "compile", "update configuration", ...
    std::string Bank1;    // CRC-32 of the image, 8 hexadecimal digits; empty: none
    std::string Bank2;    //
    std::string Firmware; // the firmware file's name and CRC-32; empty: none
    std::string Device;   // the device's address; empty: none
    std::string Result;   // "done", "started", "failed: ..." (one line)
};

inline constexpr const char* History_Compile = "compile";
inline constexpr const char* History_Done = "done";
inline constexpr const char* History_Started = "started";
inline constexpr const char* History_Failed = "failed: ";

// The time now in UTC: "2026-03-07T12:30:05Z".
std::string History_Time_Now();
// "1a2b3c4d": a CRC-32 as the history writes it.
std::string History_Crc(std::string_view bytes);

// The history file of the configuration in `folder`.
std::filesystem::path History_File(const std::filesystem::path& folder);

// `text` (nullopt when there is no history yet) with the entry's line
// appended, chained to the last line there. Tabs, line breaks and other
// control characters in the fields become blanks.
std::string History_With(const std::optional<std::string>& text, const History_Entry& entry);

// Appends the entry to the history of the configuration in `folder`, under
// its lock, replacing the file whole once the new one is on the disk.
// Throws lumarsel::Error as the lock and the writer do.
void Append_History(const std::filesystem::path& folder, const History_Entry& entry);

struct History_Line {
    size_t Number; // from 1
    History_Entry Entry;
};

struct History_Check {
    std::vector<History_Line> Lines; // every line that reads as one, bad ones included
    std::optional<size_t> First_Bad; // the number of the first line that is not as written
    std::string Problem;             // why, for First_Bad
};

// Reads and checks a history text.
History_Check Check_History_Text(std::string_view text);
// Reads and checks the history of the configuration in `folder` under its
// lock; no file gives no lines. Throws lumarsel::Error when it cannot be read.
History_Check Read_History(const std::filesystem::path& folder);

// The last entry of an update (an action that is not a compile), if any.
std::optional<History_Entry> Last_Update(const std::vector<History_Line>& lines);
// The last compile, if any.
std::optional<History_Entry> Last_Compile(const std::vector<History_Line>& lines);

} // namespace lumarsel
