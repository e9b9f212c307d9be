/*
 * Turns history entries into hash-chained, tab-separated lines and checks such a text again.
 * Appending takes the hash at the end of the old text and hashes it together with the new fields;
 * checking walks the lines from the top and recomputes each hash from the line's own bytes. Both
 * directions share one field order and one hash function, so a change to either affects every
 * history already on disk. The text functions touch no files; the folder functions wrap them in
 * the configuration's lock, exclusive for appending and shared for reading.
 */
#include "History.h"

#include "Sha256.h"
#include "common/Checksum.h"
#include "common/ConfigurationLock.h"
#include "common/FileIo.h"
#include "common/Text.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace lumarsel {
namespace {

constexpr char Separator = '\t';
constexpr const char* Empty_Field = "-";
constexpr size_t Field_Count = 7;
constexpr size_t Hash_Size = 64;

// The entry's fields in the order of the line.
template <typename Entry> auto Fields_Of(Entry& entry) {
    // A const entry gives pointers the writer reads from, a mutable one pointers the checker
    // fills. This order is the file format: after a swap, old lines would still match their hashes
    // but read into the wrong fields.
    return std::array{&entry.Time,     &entry.Action, &entry.Bank1, &entry.Bank2,
                      &entry.Firmware, &entry.Device, &entry.Result};
}
static_assert(std::tuple_size_v<decltype(Fields_Of(std::declval<History_Entry&>()))> ==
              Field_Count);

// Replacing tabs and line feeds keeps a value inside its own field and line. A value that is blank
// after trimming becomes "-", so the result is never empty; a value of "-" itself therefore reads
// back as empty.
std::string Field_Text(const std::string& value) {
    std::string text;
    for (const char c : value)
        text += Is_Blank_Or_Control(c) ? ' ' : c;
    const std::string_view trimmed = Trim(text);
    return trimmed.empty() ? Empty_Field : std::string(trimmed);
}

std::string Line_Hash(std::string_view previous_hash, std::string_view fields) {
    return Sha256_Hex(std::string(previous_hash) + "\n" + std::string(fields));
}

// Empty parts are kept, so two tabs in a row give an empty part between them. Even an empty line
// gives one part, which is why callers may use back() unchecked.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = line.find(Separator, start);
        parts.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The lines of a text, without their line feeds; a last line without one
// counts too.
std::vector<std::string_view> Lines_Of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The hash the last line carries: what the next line chains to.
std::string Last_Hash(std::string_view text) {
    const std::vector<std::string_view> lines = Lines_Of(text);
    if (lines.empty()) return {};
    // The last part is taken even from a damaged line. Check_History_Text goes on from the same
    // part, so a line appended after the damage still matches.
    const std::vector<std::string_view> parts = Split(lines.back());
    return std::string(parts.back());
}

std::optional<History_Entry> Last_Where(const std::vector<History_Line>& lines, bool compile) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if ((line->Entry.Action == History_Compile) == compile) return line->Entry;
    }
    return std::nullopt;
}

} // namespace

std::string History_Time_Now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string History_Crc(std::string_view bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(Crc32(bytes)));
    return text;
}

std::filesystem::path History_File(const std::filesystem::path& folder) {
    return folder / History_File_Name;
}

std::string History_With(const std::optional<std::string>& text, const History_Entry& entry) {
    std::string fields;
    for (const std::string* field : Fields_Of(entry)) {
        // Field_Text never returns an empty text, so this is empty only before the first field.
        if (!fields.empty()) fields += Separator;
        fields += Field_Text(*field);
    }
    std::string out = text.value_or("");
    // Without this, the new entry would run on from an unfinished last line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + fields + Separator + Line_Hash(Last_Hash(out), fields) + "\n";
}

void Append_History(const std::filesystem::path& folder, const History_Entry& entry) {
    // Held from the read to the write: two appends at once could otherwise chain to the same line,
    // and the later one would drop the other's.
    const Configuration_Lock lock(folder, Lock_Kind::Exclusive);
    const std::filesystem::path file = History_File(folder);
    Write_File_Whole(file, History_With(Read_File_If_Present(file, History_File_Limit), entry));
}

History_Check Check_History_Text(std::string_view text) {
    History_Check check;
    std::string previous_hash;
    const std::vector<std::string_view> lines = Lines_Of(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::vector<std::string_view> parts = Split(lines[n]);
        const auto bad = [&](const std::string& problem) {
            // Only the first problem is kept; later lines are still read.
            if (check.First_Bad) return;
            check.First_Bad = n + 1;
            check.Problem = problem;
        };
        if (parts.size() != Field_Count + 1 || parts.back().size() != Hash_Size) {
            bad("it is not a line of the history");
            previous_hash = parts.back();
            continue;
        }
        History_Entry entry;
        const auto fields = Fields_Of(entry);
        for (size_t f = 0; f < Field_Count; ++f)
            *fields[f] = parts[f] == Empty_Field ? std::string_view() : parts[f];
        check.Lines.push_back({n + 1, entry});
        // Cuts off the 64 digits and the tab before them. The part count checked above guarantees
        // that the tab is there.
        const std::string_view own = lines[n].substr(0, lines[n].size() - Hash_Size - 1);
        if (Line_Hash(previous_hash, own) != parts.back())
            bad(n == 0 ? "it was changed" : "it was changed, or a line before it was removed");
        // The chain goes on from the hash the line carries, not the recomputed one, so an edited
        // field spoils its own line and not the ones after it.
        previous_hash = parts.back();
    }
    return check;
}

History_Check Read_History(const std::filesystem::path& folder) {
    const Configuration_Lock lock(folder, Lock_Kind::Shared);
    const auto text = Read_File_If_Present(History_File(folder), History_File_Limit);
    return text ? Check_History_Text(*text) : History_Check{};
}

std::optional<History_Entry> Last_Update(const std::vector<History_Line>& lines) {
    return Last_Where(lines, false);
}

std::optional<History_Entry> Last_Compile(const std::vector<History_Line>& lines) {
    return Last_Where(lines, true);
}

} // namespace lumarsel
