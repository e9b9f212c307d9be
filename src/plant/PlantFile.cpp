/*
 * Turns a plant's list of folders and addresses into checked lines and back, and turns unit
 * reports into Markdown, CSV or JSON text. Reading goes from the file's bytes through the CSV
 * parser to one record at a time, and the first faulty record ends it with an error naming its
 * line. The CSV and Markdown reports share one column list and one cell builder, whose orders must
 * agree; JSON names its own fields. The writers return text and leave saving it to the caller.
 */
#include "PlantFile.h"

#include "common/Csv.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "update/Ping.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace lumarsel {
namespace {

constexpr size_t Plant_File_Limit = 16 * 1024 * 1024;
// The first record of a written plant file. Reading compares only its first cell, against
// lower-cased text, so that cell must stay in lower case here.
const std::vector<std::string> Header = {"configuration", "address"};

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char can hold in UTF-8 text.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// No node ID gives an empty cell here, where the JSON report writes null.
std::string Node_Text(const Unit_Report& unit) {
    return unit.Node_ID ? std::to_string(*unit.Node_ID) : "";
}

// A failed unit with the reason "no answer" and the history failure "disk full" reads "failed: no
// answer (history not written: disk full)".
std::string Result_Text(const Unit_Report& unit) {
    std::string text = Unit_State_Name(unit.State);
    if (!unit.Reason.empty()) text += ": " + unit.Reason;
    if (!unit.History_Failure.empty())
        text += " (history not written: " + unit.History_Failure + ")";
    return text;
}

// Two decimals, so 3.14159 becomes "3.14"; snprintf cuts at the buffer's size rather than writing
// past it.
std::string Seconds_Text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// The nine cells stand in the order of Report_Columns: a cell added or moved here needs the same
// change there, or values land under the wrong heading.
std::vector<std::string> Cells_Of(const Unit_Report& unit) {
    return {unit.Name,
            unit.Address,
            Node_Text(unit),
            unit.Bank1_Crc,
            unit.Bank2_Crc,
            unit.Firmware_Crc,
            Result_Text(unit),
            std::to_string(unit.Attempts),
            Seconds_Text(unit.Seconds)};
}

const std::vector<std::string> Report_Columns = {"unit",      "address",   "node ID",
                                                 "bank1 CRC", "bank2 CRC", "firmware CRC",
                                                 "result",    "attempts",  "seconds"};

// Backslashes keep the text from being read as markup, so "a|b_c" becomes "a\|b\_c". A line break
// in a reason turns into a space, as it would otherwise end the table row.
std::string Markdown_Cell(const std::string& text) {
    std::string cell;
    for (const char c : text) {
        if (c == '|' || c == '\\' || c == '*' || c == '_' || c == '`') cell += '\\';
        cell += Is_Blank_Or_Control(c) ? ' ' : c;
    }
    return cell;
}

std::string Json_String(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // The escape takes six characters and the closing zero, so eight bytes hold it.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Markdown_Report(const std::vector<Unit_Report>& units) {
    size_t done = 0;
    for (const Unit_Report& unit : units)
        done += unit.State == Unit_State::Done;
    std::string text = "# Plant update\n\n" + std::to_string(done) + " of " +
                       std::to_string(units.size()) + " units done.\n\n|";
    for (const std::string& column : Report_Columns)
        text += " " + column + " |";
    text += "\n|";
    // Markdown needs this row of dashes, one group per column, to take the lines around it as a
    // table.
    for (size_t i = 0; i < Report_Columns.size(); ++i)
        text += "---|";
    text += "\n";
    for (const Unit_Report& unit : units) {
        text += "|";
        for (const std::string& cell : Cells_Of(unit))
            text += " " + Markdown_Cell(cell) + " |";
        text += "\n";
    }
    return text;
}

std::string Json_Report(const std::vector<Unit_Report>& units) {
    std::string text = "[\n";
    for (size_t u = 0; u < units.size(); ++u) {
        const Unit_Report& unit = units[u];
        // The second of each pair is finished JSON: texts have been through Json_String, while
        // numbers and null go in bare.
        const std::pair<const char*, std::string> fields[] = {
            {"unit", Json_String(unit.Name)},
            {"folder", Json_String(Path_Text(unit.Folder))},
            {"address", Json_String(unit.Address)},
            {"node_id", unit.Node_ID ? std::to_string(*unit.Node_ID) : "null"},
            {"bank1_crc", Json_String(unit.Bank1_Crc)},
            {"bank2_crc", Json_String(unit.Bank2_Crc)},
            {"firmware_crc", Json_String(unit.Firmware_Crc)},
            {"result", Json_String(Unit_State_Name(unit.State))},
            {"reason", Json_String(unit.Reason)},
            {"attempts", std::to_string(unit.Attempts)},
            {"seconds", Seconds_Text(unit.Seconds)},
        };
        text += "  {";
        for (size_t f = 0; f < std::size(fields); ++f)
            text += std::string(f ? ", " : "") + "\"" + fields[f].first + "\": " + fields[f].second;
        // JSON allows no comma after the last element. With no units the loop is skipped and the
        // result is an empty array.
        text += u + 1 < units.size() ? "},\n" : "}\n";
    }
    return text + "]\n";
}

} // namespace

std::vector<Plant_Line> Read_Plant_File(const fs::path& path) {
    const std::string text = Read_File(path, Plant_File_Limit);
    const Csv_Result csv = Read_Csv(text);
    const std::string name = Path_Text(path);
    if (csv.Fault != Csv_Fault::None)
        throw Error(name + ", line " + std::to_string(csv.Fault_Line) + ": not CSV text");
    std::vector<Plant_Line> lines;
    // Keyed by the parsed number, so the check compares addresses and not their spelling; the
    // value is the line that first named it.
    std::map<IPv4_Address, size_t> by_address;
    for (const Csv_Record& record : csv.Text.Records) {
        const auto blank = [](const std::string& field) { return Trim(field).empty(); };
        // all_of is true for an empty range, so a record without fields is skipped like one of
        // blanks.
        if (std::all_of(record.Fields.begin(), record.Fields.end(), blank)) continue;
        const std::string where = name + ", line " + std::to_string(record.Line) + ": ";
        if (record.Fields.size() != 2)
            throw Error(where + "a line holds a configuration folder and a device address");
        // The header is recognised only before the first unit is taken, which lets blank lines
        // precede it. Further down, "configuration" is taken as a folder's name.
        if (lines.empty() && Lower(Trim(record.Fields[0])) == Header[0]) continue;
        fs::path folder = fs::u8path(std::string(Trim(record.Fields[0])));
        // In "plants/north.csv" the folder "unit1" means "plants/unit1", whatever the working
        // directory is.
        if (folder.is_relative()) folder = path.parent_path() / folder;
        if (!Is_Configuration_Folder(folder))
            throw Error(where + Path_Text(folder) + " is no configuration folder");
        const std::string address(Trim(record.Fields[1]));
        if (const auto numeric = Numeric_IPv4(address)) {
            // On a duplicate, emplace leaves the first entry in place and returns it, so the
            // message can name both lines.
            const auto [found, added] = by_address.emplace(*numeric, record.Line);
            if (!added)
                throw Error(where + "the device address " + address + " is on line " +
                            std::to_string(found->second) +
                            " too: one update at a time per device");
        }
        // An address that Numeric_IPv4 does not accept is kept as typed, not refused here.
        lines.push_back({record.Line, {folder, Path_Text(folder.filename())}, address});
    }
    return lines;
}

// Folders are written absolute, so the file can be moved and still be read. Each address comes
// from compiling that unit's images, which makes this slow for a large plant.
std::string Plant_File_Text(const std::vector<Plant_Unit>& units) {
    std::vector<std::vector<std::string>> records = {Header};
    for (const Plant_Unit& unit : units)
        records.push_back({Path_Text(fs::absolute(unit.Folder)), Summarize_Unit(unit).Address});
    return Write_Csv(records);
}

// Case does not matter: ".CSV" gives Csv. A path without an extension gives Markdown.
Report_Format Report_Format_Of(const fs::path& path) {
    const std::string extension = Lower(Path_Text(path.extension()));
    if (extension == ".csv") return Report_Format::Csv;
    if (extension == ".json") return Report_Format::Json;
    return Report_Format::Markdown;
}

std::string Plant_Report(const std::vector<Unit_Report>& units, Report_Format format) {
    switch (format) {
    case Report_Format::Csv: {
        std::vector<std::vector<std::string>> records = {Report_Columns};
        for (const Unit_Report& unit : units)
            records.push_back(Cells_Of(unit));
        return Write_Csv(records);
    }
    case Report_Format::Json:
        return Json_Report(units);
    // Markdown leaves the switch for the return below it, so a value outside the enum would get
    // Markdown too.
    case Report_Format::Markdown:
        break;
    }
    return Markdown_Report(units);
}

} // namespace lumarsel
