#include "ImageDump.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/Bank2.h"
#include "images/ImageCompiler.h"
#include "images/ImagePair.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace lumarsel {
namespace {

enum class Format { Number, Hex, IPv4, Flag };

// A field of the parameter block. A fixed field holds the same value in
// every image; any other value there is a problem worth naming.
struct Block_Field {
    const char* Name;
    size_t Offset;
    size_t Width;
    Format Shown;
    uint32_t Bit = 0;                   // for flags: the bit's mask
    std::optional<uint32_t> Expected{}; // fixed fields
};

constexpr size_t Checksum_Offset = 0x7FC;

// clang-format off
const Block_Field Block_Fields[] = {
    {"CANopen bit rate (bit/s)", 0x000, 4, Format::Number},
    {"fixed", 0x004, 4, Format::Number, 0, 125000},
    {"fixed", 0x00C, 4, Format::Number, 0, 9600},
    {"fixed", 0x010, 2, Format::Number, 0, 8},
    {"IP address", 0x028, 4, Format::IPv4},
    {"subnet mask", 0x02C, 4, Format::IPv4},
    {"default gateway", 0x030, 4, Format::IPv4},
    {"fixed", 0x034, 2, Format::Number, 0, 10000},
    {"fixed", 0x036, 2, Format::Number, 0, 10001},
    {"DALI Console port", 0x038, 2, Format::Number},
    {"CANopen node ID", 0x09C, 4, Format::Number},
    {"Operational state at start-up", 0x0A0, 4, Format::Flag, 1u << 0},
    {"start the network at start-up", 0x0A0, 4, Format::Flag, 1u << 1},
    {"network-start delay (ms)", 0x0A4, 4, Format::Number},
    {"SDO client time-out (1/10 ms)", 0x0A8, 4, Format::Number},
    {"used records, SDO server read", 0x0AC, 4, Format::Number},
    {"used records, SDO server write", 0x0B0, 4, Format::Number},
    {"used records, SDO client read", 0x0B4, 4, Format::Number},
    {"used records, SDO client write", 0x0B8, 4, Format::Number},
    {"used records, receive PDO", 0x0BC, 4, Format::Number},
    {"used records, transmit PDO", 0x0C0, 4, Format::Number},
    {"address of the SDO server read table", 0x0E0, 4, Format::Hex, 0, 0x80000},
    {"address of the SDO server write table", 0x0E4, 4, Format::Hex, 0, 0x84000},
    {"address of the SDO client read table", 0x0E8, 4, Format::Hex, 0, 0x88000},
    {"address of the SDO client write table", 0x0EC, 4, Format::Hex, 0, 0x8A000},
    {"address of the receive PDO table", 0x0F0, 4, Format::Hex, 0, 0x8C000},
    {"address of the transmit PDO table", 0x0F4, 4, Format::Hex, 0, 0x8D000},
    {"fixed", 0x194, 4, Format::Number, 0, 38400},
    {"fixed", 0x1AF, 1, Format::Number, 0, 1},
    {"fixed", 0x1B4, 4, Format::Hex, 0, 0x08080808},
    {"fixed", 0x1B8, 4, Format::Hex, 0, 0x08080808},
    {"fixed", 0x1CC, 2, Format::Number, 0, 3671},
    {"fixed", 0x1D4, 2, Format::Number, 0, 50000},
    {"fixed", 0x1D6, 2, Format::Number, 0, 50001},
    {"fixed", 0x1D8, 2, Format::Number, 0, 50002},
    {"fixed", 0x1DE, 2, Format::Number, 0, 512},
    {"address of the DALI device table", 0x5FC, 4, Format::Hex, 0, 0x8E000},
    {"DALI scan switched off", 0x764, 4, Format::Flag, 1u << 16},
    {"DALI-2 protocol", 0x764, 4, Format::Flag, 1u << 17},
    {"fixed", 0x768, 4, Format::Number, 0, 6000},
    {"fixed", 0x76C, 4, Format::Number, 0, 100},
    {"checksum", Checksum_Offset, 4, Format::Number},
};
// clang-format on

// A mapping table of bank2 and the record fields that mean something in it,
// named after the attributes of the map file that fill them.
struct Record_Field {
    const char* Name;
    size_t Offset;
    size_t Width;
    bool Hex = false; // shown as the CANopen tools write it
};
struct Table_Layout {
    const char* Name;
    size_t Records;
    std::vector<Record_Field> Fields; // the size field last
    bool Is_PDO;
    bool On_Change;
};

const std::vector<Record_Field> SDO_Server_Fields = {
    {"Index", 4, 2, true}, {"SubIndex", 6, 1}, {"NByte", 28, 1}};
const std::vector<Record_Field> SDO_Client_Fields = {{"Device_ID", 7, 1},
                                                     {"Index", 4, 2, true},
                                                     {"SubIndex", 6, 1},
                                                     {"Poll_Time", 8, 4},
                                                     {"NByte", 28, 1}};
const std::vector<Record_Field> Receive_Fields = {
    {"COB-ID", 0, 4, true}, {"TimeOut", 8, 4}, {"Dimension", 28, 1}};
const std::vector<Record_Field> Transmit_Fields = {
    {"COB-ID", 0, 4, true}, {"Send_Time", 8, 4}, {"Dimension", 28, 1}};

const Table_Layout Table_Layouts[Map_Table_Count] = {
    {"SDO server read", 512, SDO_Server_Fields, false, false},
    {"SDO server write", 512, SDO_Server_Fields, false, false},
    {"SDO client read", 256, SDO_Client_Fields, false, false},
    {"SDO client write", 256, SDO_Client_Fields, false, true},
    {"receive PDO", 128, Receive_Fields, true, false},
    {"transmit PDO", 128, Transmit_Fields, true, true},
};

constexpr size_t Slots_Offset = 12;
constexpr size_t Mode_Offset = 29;
// SDO data bytes 1 to 4 sit in slots 5 to 8; from which size each is carried.
constexpr size_t SDO_First_Slot = 5;
constexpr size_t SDO_Byte_From_Size[] = {0, 2, 4, 4};

const char* const DALI_Bits[] = {"enabled", "dimming mode Start Break", "min-max value",
                                 "recall min-max level for switch",
                                 "recall old value level for switch"};
constexpr uint16_t DALI_Masks[] = {0x8000, 0x0001, 0x0004, 0x0008, 0x0010};
constexpr size_t DALI_Word_Count = 81;
constexpr size_t DALI_Devices = 64;

bool All_Zero(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + width),
                       [](uint8_t byte) { return byte == 0; });
}

// A little-endian number of at most eight bytes.
uint64_t Load(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    return value;
}

std::string Hex(uint64_t value, int digits = 1) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string Field_Text(const Block_Field& field, uint64_t value) {
    switch (field.Shown) {
    case Format::Number:
        return std::to_string(value);
    case Format::Hex:
        return Hex(value);
    case Format::IPv4:
        return std::to_string(value & 0xFF) + "." + std::to_string((value >> 8) & 0xFF) + "." +
               std::to_string((value >> 16) & 0xFF) + "." + std::to_string(value >> 24);
    case Format::Flag:
        return value ? "yes" : "no";
    }
    return {};
}

void Check_Length(Image_Dump& dump, size_t expected, const char* what) {
    if (dump.Length == expected) return;
    dump.Problems.push_back("the image holds " + std::to_string(dump.Length) + " bytes; " + what +
                            " has " + std::to_string(expected) +
                            (dump.Length < expected
                                 ? " (truncated: only the fields within it are shown)"
                                 : " (the bytes beyond it are not shown)"));
}

} // namespace

Image_Dump Dump_Bank1(const std::vector<uint8_t>& bytes) {
    Image_Dump dump{Image_Kind::Bank1, bytes.size(), {}, {}, {}};
    Check_Length(dump, Parameter_Block_Size, "a parameter block");
    Image_Section block{"parameter block", {}};
    std::array<bool, Parameter_Block_Size> named{};
    for (const Block_Field& field : Block_Fields) {
        std::fill_n(named.begin() + static_cast<std::ptrdiff_t>(field.Offset), field.Width, true);
        if (field.Offset + field.Width > bytes.size()) continue;
        uint64_t value = Load(bytes, field.Offset, field.Width);
        if (field.Shown == Format::Flag) value = (value & field.Bit) ? 1 : 0;
        block.Fields.push_back(
            {field.Name, field.Offset, static_cast<int64_t>(value), Field_Text(field, value)});
        if (field.Expected && value != *field.Expected) {
            dump.Problems.push_back("the fixed field at " + Hex(field.Offset, 3) + " holds " +
                                    std::to_string(value) + " in place of " +
                                    std::to_string(*field.Expected));
        }
    }
    const size_t end = std::min(bytes.size(), Parameter_Block_Size);
    for (size_t at = 0; at < end; ++at) {
        if (!named[at] && bytes[at] != 0)
            dump.Problems.push_back("byte " + Hex(at, 3) + " holds " + Hex(bytes[at], 2) +
                                    " where the block holds 0");
    }
    if (bytes.size() >= Parameter_Block_Size) {
        uint32_t sum = 0;
        for (size_t at = 0; at < Checksum_Offset; ++at)
            sum += bytes[at];
        const auto stored = static_cast<uint32_t>(Load(bytes, Checksum_Offset, 4));
        if (sum != stored)
            dump.Problems.push_back("wrong checksum: the block holds " + std::to_string(stored) +
                                    ", its bytes add up to " + std::to_string(sum));
    }
    dump.Sections.push_back(std::move(block));
    return dump;
}

Image_Dump Dump_Bank2(const std::vector<uint8_t>& bytes) {
    Image_Dump dump{Image_Kind::Bank2, bytes.size(), {}, {}, {}};
    Check_Length(dump, Bank2_Size, "bank2");
    size_t table_offset = 0;
    for (const Table_Layout& table : Table_Layouts) {
        for (size_t r = 0; r < table.Records; ++r) {
            const size_t at = table_offset + r * Map_Record_Size;
            if (at + Map_Record_Size > bytes.size()) break;
            const bool unused = All_Zero(bytes, at, 12) && All_Zero(bytes, at + 28, 4) &&
                                std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(at + 28),
                                            [](uint8_t b) { return b == 0xFF; });
            if (unused) continue;
            Image_Section section{std::string(table.Name) + " record " + std::to_string(r + 1), {}};
            auto add = [&](const std::string& name, size_t offset, size_t width, bool hex = false) {
                const uint64_t value = Load(bytes, at + offset, width);
                section.Fields.push_back({name, at + offset, static_cast<int64_t>(value),
                                          hex ? Hex(value, 3) : std::to_string(value)});
                return static_cast<int64_t>(value);
            };
            int64_t size = 0;
            for (const Record_Field& field : table.Fields)
                size = add(field.Name, field.Offset, field.Width, field.Hex);
            const size_t addresses = table.Is_PDO ? 8 : 4;
            for (size_t k = 1; k <= addresses; ++k) {
                const size_t from = table.Is_PDO ? (k == 1 ? 0 : k) : SDO_Byte_From_Size[k - 1];
                if (static_cast<size_t>(size) < from) continue;
                const size_t slot = table.Is_PDO ? k : SDO_First_Slot + k - 1;
                add("Address_B" + std::to_string(k), Slots_Offset + 2 * (slot - 1), 2);
            }
            const int64_t mode = add("mode", Mode_Offset, 1);
            if (table.On_Change) {
                section.Fields.push_back(
                    {"On_Change", at + Mode_Offset, mode == 3 ? 1 : 0, mode == 3 ? "Y" : "N"});
            }
            dump.Sections.push_back(std::move(section));
        }
        table_offset += table.Records * Map_Record_Size;
    }
    const size_t words = DALI_Table_Offset + 4;
    if (bytes.size() >= words && Load(bytes, DALI_Table_Offset, 4) != 0)
        dump.Problems.push_back("the DALI device table's leading field is not 0");
    for (size_t n = 0; n < DALI_Word_Count; ++n) {
        const size_t at = words + 2 * n;
        if (at + 2 > bytes.size()) break;
        const auto word = static_cast<uint16_t>(Load(bytes, at, 2));
        if (word == 0) continue;
        if (n >= DALI_Devices) {
            dump.Problems.push_back("DALI word " + std::to_string(n) + " holds " + Hex(word, 4) +
                                    " where the table holds 0");
            continue;
        }
        Image_Section section{"DALI device " + std::to_string(n), {}};
        for (size_t b = 0; b < std::size(DALI_Masks); ++b) {
            const bool set = (word & DALI_Masks[b]) != 0;
            section.Fields.push_back({DALI_Bits[b], at, set ? 1 : 0, set ? "yes" : "no"});
        }
        dump.Sections.push_back(std::move(section));
    }
    return dump;
}

Image_Kind Image_Kind_Of(const std::filesystem::path& path, size_t length) {
    const std::string name = Path_Text(path.filename());
    if (name.find("bank1") != std::string::npos) return Image_Kind::Bank1;
    if (name.find("bank2") != std::string::npos) return Image_Kind::Bank2;
    return length <= Parameter_Block_Size ? Image_Kind::Bank1 : Image_Kind::Bank2;
}

Image_Dump Read_Image_Dump(const std::filesystem::path& path) {
    // Reads a little beyond bank2, so that an over-long image shows as such.
    const std::string text = Read_File_Start(path, Bank2_Size + 1);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    Image_Dump dump = Image_Kind_Of(path, bytes.size()) == Image_Kind::Bank1 ? Dump_Bank1(bytes)
                                                                             : Dump_Bank2(bytes);
    const std::filesystem::path bin = path.parent_path();
    const std::string name = Path_Text(path.filename());
    std::error_code ec;
    if ((name == "bank1.bin" || name == "bank2.bin") &&
        std::filesystem::is_regular_file(bin / "bank1.bin", ec) &&
        std::filesystem::is_regular_file(bin / "bank2.bin", ec)) {
        try {
            Check_Image_Pair(bin);
        } catch (const Error& error) {
            dump.Pair_Fault = error.what();
            dump.Problems.push_back(*dump.Pair_Fault);
        }
    }
    return dump;
}

namespace {

const char* Kind_Name(Image_Kind kind) {
    return kind == Image_Kind::Bank1 ? "bank1" : "bank2";
}

std::string Json_String(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string Dump_Text(const Image_Dump& dump) {
    std::string text =
        std::string(Kind_Name(dump.Kind)) + ", " + std::to_string(dump.Length) + " bytes\n";
    for (const std::string& problem : dump.Problems)
        text += "problem: " + problem + "\n";
    for (const Image_Section& section : dump.Sections) {
        text += "\n" + section.Name + "\n";
        for (const Image_Field& field : section.Fields)
            text += "  " + Hex(field.Offset, 4) + "  " + field.Name + ": " + field.Text + "\n";
    }
    return text;
}

std::string Dump_JSON(const Image_Dump& dump) {
    std::string json = "{\n  \"image\": " + Json_String(Kind_Name(dump.Kind)) +
                       ",\n  \"length\": " + std::to_string(dump.Length) + ",\n  \"problems\": [";
    for (size_t i = 0; i < dump.Problems.size(); ++i)
        json += (i ? ", " : "") + Json_String(dump.Problems[i]);
    json += "],\n  \"sections\": [";
    for (size_t s = 0; s < dump.Sections.size(); ++s) {
        const Image_Section& section = dump.Sections[s];
        json += std::string(s ? "," : "") + "\n    {\"name\": " + Json_String(section.Name) +
                ", \"fields\": [";
        for (size_t f = 0; f < section.Fields.size(); ++f) {
            const Image_Field& field = section.Fields[f];
            json += std::string(f ? "," : "") + "\n      {\"name\": " + Json_String(field.Name) +
                    ", \"offset\": " + std::to_string(field.Offset) +
                    ", \"value\": " + std::to_string(field.Value) +
                    ", \"text\": " + Json_String(field.Text) + "}";
        }
        json += "]}";
    }
    return json + "\n  ]\n}\n";
}

} // namespace lumarsel
