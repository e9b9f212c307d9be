/*
 * Decodes a parameter block (bank1) or a bank2 image into named fields and a list of problems, and
 * writes the result as text or JSON. Read_Image_Dump chooses the kind and calls Dump_Bank1 or
 * Dump_Bank2; both check the length first and then decode only what lies within the bytes, so a
 * truncated image still gives a partial dump. What is wrong with the bytes is collected in
 * Problems, not thrown. A bank1 field with a bad value is still shown, whereas a faulty bank2
 * record or DALI word is reported in place of its section.
 */
#include "ImageDump.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/ImageLayout.h"
#include "images/ImagePair.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace lumarsel {
namespace {

// A little-endian number of at most eight bytes.
uint64_t Load(const uint8_t* bytes, size_t width) {
    // The bytes 0x34 0x12 give 0x1234. The cast comes before the shift because a byte would
    // otherwise be shifted as an int, too narrow for the upper bytes of a wide field.
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

// Makes no bounds check of its own: the callers first compare the end of the field with the size
// of the image.
uint64_t Load(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    return Load(bytes.data() + offset, width);
}

std::string Hex(uint64_t value, int digits = 1) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string Field_Text(Shown shown, uint64_t value) {
    switch (shown) {
    case Shown::Number:
        return std::to_string(value);
    case Shown::Hex:
        return Hex(value);
    case Shown::IPv4:
        // The first byte in the image is the lowest of the value and is printed first: 0x04030201
        // starts with 1 and ends with 4. The last part is not masked, so the value must come from
        // a field of at most four bytes.
        return std::to_string(value & 0xFF) + "." + std::to_string((value >> 8) & 0xFF) + "." +
               std::to_string((value >> 16) & 0xFF) + "." + std::to_string(value >> 24);
    case Shown::Flag:
        return value ? "yes" : "no";
    }
    return {};
}

void Check_Length(Image_Dump& dump, size_t expected, const char* what) {
    // Only reports: the caller goes on decoding, and its own bounds checks leave out what a short
    // image lacks.
    if (dump.Length == expected) return;
    dump.Problems.push_back("the image holds " + std::to_string(dump.Length) + " bytes; " + what +
                            " has " + std::to_string(expected) +
                            (dump.Length < expected
                                 ? " (truncated: only the fields within it are shown)"
                                 : " (the bytes beyond it are not shown)"));
}

bool Is_Bit_Rate(uint64_t value) {
    // Tries the bits of each label in turn, so a rate added to Baud_Rate_Labels is accepted here
    // without a change.
    for (size_t index = 0; index < Baud_Rate_Labels.size(); ++index) {
        if (value == Baud_Rate_Bits(static_cast<int32_t>(index))) return true;
    }
    return false;
}

// What is wrong with a field's value where the layout bounds it: a fixed
// value, a count no larger than its table, a rate the device knows. The
// checksum is checked over the whole block.
std::optional<std::string> Field_Problem(const Bank1_Field& field, uint64_t value) {
    const std::string at = Hex(field.Offset, 3);
    switch (field.Rule) {
    case Fill::Fixed:
        if (value == field.Initial) break;
        return "the fixed field at " + at + " holds " + std::to_string(value) + " in place of " +
               std::to_string(field.Initial);
    case Fill::Record_Count: {
        const size_t records = Map_Table_Layouts[field.Table].Records;
        // A count equal to the number of records is a full table and allowed; only one more is a
        // problem.
        if (value <= records) break;
        return "the count at " + at + " holds " + std::to_string(value) + ", more than the " +
               std::to_string(records) + " records of its table";
    }
    case Fill::Bit_Rate:
        if (Is_Bit_Rate(value)) break;
        return "the bit rate at " + at + " holds " + std::to_string(value) +
               ", which is no rate of the device";
    // Nothing to bound in the single field: flags are checked as whole words by Check_Flag_Words,
    // the checksum in Dump_Bank1.
    case Fill::Integer:
    case Fill::Octets:
    case Fill::Flag:
    case Fill::Checksum:
        break;
    }
    return std::nullopt;
}

// The bits of a flag field that its flags name; the others stay 0.
struct Flag_Word {
    // Taken from the first flag met at the offset; flags that share a word are expected to agree
    // on it.
    size_t Width;
    uint32_t Bits;
};

void Check_Flag_Words(const std::vector<uint8_t>& bytes, Image_Dump& dump) {
    std::map<size_t, Flag_Word> words;
    for (const Bank1_Field& field : Bank1_Fields()) {
        if (field.Rule != Fill::Flag) continue;
        // emplace leaves an entry that exists alone, so the flags at one offset gather in one
        // word: bits 0x1 and 0x4 give 0x5, and a stored 0x9 then leaves 0x8 as unnamed.
        Flag_Word& word = words.emplace(field.Offset, Flag_Word{field.Width, 0}).first->second;
        word.Bits |= field.Bit;
    }
    for (const auto& [offset, word] : words) {
        if (offset + word.Width > bytes.size()) continue;
        // The mask is widened before it is inverted; inverted as 32 bits, it would hide stray bits
        // in the upper half of a wider word.
        const uint64_t others = Load(bytes, offset, word.Width) & ~uint64_t{word.Bits};
        if (others != 0)
            dump.Problems.push_back("the flag field at " + Hex(offset, 3) + " holds " +
                                    Hex(others, 8) + " in bits that no flag names");
    }
}

// --- bank2 ------------------------------------------------------------------

// Why a record that is not unused is not one the compiler writes: its first
// byte that differs from what the compiler leaves there (0 outside the fields
// and the slots the data size takes; the table's mode), and how many do.
std::optional<std::string> Record_Fault(const Map_Table_Layout& table, const uint8_t* record,
                                        size_t at) {
    // Marks the bytes that may hold any value. All others must be 0, but for the mode byte.
    std::array<bool, Map_Record_Size> written{};
    const auto mark = [&written](size_t offset, size_t width) {
        std::fill_n(written.begin() + static_cast<std::ptrdiff_t>(offset), width, true);
    };
    for (const Record_Field& field : table.Fields)
        mark(field.Offset, field.Width);
    // The size comes from the record under test, so it decides which slots count: a value left in
    // a slot that this size does not take is stray.
    const auto size = static_cast<int64_t>(Load(record + table.Size().Offset, table.Size().Width));
    for (const Slot_Take& take : table.Slots) {
        if (Carried(take, size)) mark(Slot_Offset(take.Slot), Slot_Width);
    }
    // The mode byte without and with the on-change setting. Where the table's rule makes no
    // difference between them the two are equal, and the message names one value only.
    const uint8_t modes[] = {Mode_Byte(table.Mode, false), Mode_Byte(table.Mode, true)};
    std::optional<std::string> first;
    size_t stray = 0;
    for (size_t b = 0; b < Map_Record_Size; ++b) {
        const bool mode = b == Mode_Offset;
        const bool as_written =
            written[b] || (mode ? record[b] == modes[0] || record[b] == modes[1] : record[b] == 0);
        if (as_written) continue;
        // Only the first stray byte is described, at its offset in the image; the loop goes on to
        // count the rest.
        if (!first) {
            std::string expected = mode ? Hex(modes[0], 2) : Hex(0, 2);
            if (mode && modes[1] != modes[0]) expected += " or " + Hex(modes[1], 2);
            first = "byte " + Hex(at + b, 4) + " holds " + Hex(record[b], 2) + " in place of " +
                    expected;
        }
        ++stray;
    }
    // With more than one stray byte `first` has surely been set. Three of them add "(3 stray bytes
    // in all)", a single one adds nothing.
    if (stray > 1) *first += " (" + std::to_string(stray) + " stray bytes in all)";
    return first;
}

// A used record's fields: those of the map row in the editor's column
// order, the data size last, the array positions the size takes, the mode.
Image_Section Record_Section(const Map_Table_Layout& table, const std::vector<uint8_t>& bytes,
                             size_t at, std::string name) {
    Image_Section section{std::move(name), {}};
    // Appends a field and hands back its number, so that the size and the mode can steer the steps
    // below without being read twice.
    auto add = [&](const std::string& field, size_t offset, size_t width, bool hex) {
        const uint64_t value = Load(bytes, at + offset, width);
        section.Fields.push_back({field, at + offset, static_cast<int64_t>(value),
                                  hex ? Hex(value, 3) : std::to_string(value)});
        return static_cast<int64_t>(value);
    };
    for (const ColumnDesc& column : table.Page_Desc().Columns) {
        // A column with no field in the record gives null and is passed over. The size is held
        // back here because it is added after the loop, just ahead of the positions it selects.
        const Record_Field* field = table.Field_Of(column.Id);
        if (field && field != &table.Size())
            add(Attribute_Of(field->Id), field->Offset, field->Width, field->Hex);
    }
    const int64_t size = add(Attribute_Of(table.Size().Id), table.Size().Offset, table.Size().Width,
                             table.Size().Hex);
    for (size_t k = 0; k < table.Slots.size(); ++k) {
        // The name goes by the data byte k, the offset by the slot that this byte is kept in; the
        // two numbers need not be the same.
        if (Carried(table.Slots[k], size))
            add(Address_Attributes[k], Slot_Offset(table.Slots[k].Slot), Slot_Width, false);
    }
    const int64_t mode = add("mode", Mode_Offset, 1, false);
    // The mode byte then appears twice at one offset, as the raw number and as the Y or N of the
    // editor's column.
    if (table.Mode == Mode_Rule::On_Change) {
        const bool on_change = mode == Mode_Byte(Mode_Rule::On_Change, true);
        section.Fields.push_back({Attribute_Of(Column::On_Change), at + Mode_Offset,
                                  on_change ? 1 : 0, on_change ? "Y" : "N"});
    }
    return section;
}

// Each record of the mapping tables is unused, or a used one as the
// compiler writes it, the used ones first; anything else is a problem.
void Dump_Map_Tables(const std::vector<uint8_t>& bytes, Image_Dump& dump) {
    for (size_t t = 0; t < Map_Table_Count; ++t) {
        const Map_Table_Layout& table = Map_Table_Layouts[t];
        // Starts afresh for each table, since each table has its own run of used records.
        bool unused_before = false;
        for (size_t r = 0; r < table.Records; ++r) {
            const size_t at = Map_Table_Offset(t) + r * Map_Record_Size;
            // A record cut off by the end of the image is not decoded, nor are those after it in
            // the table.
            if (at + Map_Record_Size > bytes.size()) break;
            if (Is_Unused_Record(bytes.data() + at)) {
                unused_before = true;
                continue;
            }
            std::string name = std::string(table.Name()) + " record " + std::to_string(r + 1);
            // A used record ends in just one of three ways: as faulty, as out of order or as a
            // section. In a table that holds used, unused, used, the third record is reported and
            // gets no section; since the flag stays set, so does each later used one.
            if (const auto fault = Record_Fault(table, bytes.data() + at, at)) {
                dump.Problems.push_back(name +
                                        " is neither unused nor a valid used record: " + *fault);
            } else if (unused_before) {
                dump.Problems.push_back(name + " is used after an unused one");
            } else {
                dump.Sections.push_back(Record_Section(table, bytes, at, std::move(name)));
            }
        }
    }
}

// Why a device word within the 64 devices is none the compiler writes.
std::optional<std::string> Device_Word_Fault(uint16_t word) {
    // Gathers every bit that DALI_Bits names; a bit outside this set is a fault whatever the
    // others say.
    uint16_t defined = 0;
    for (const DALI_Bit& bit : DALI_Bits)
        defined |= bit.Bit;
    if ((word & ~defined) != 0) return "bits that mean nothing to the device";
    for (const DALI_Bit& a : DALI_Bits) {
        for (const DALI_Bit& b : DALI_Bits) {
            // Comparing the addresses takes each pair once and never a bit with itself. Bits
            // without an option can stand together; two set bits of the same option contradict
            // each other.
            if (&a < &b && a.Option && a.Option == b.Option && (word & a.Bit) && (word & b.Bit))
                return "two values of one option";
        }
    }
    return std::nullopt;
}

void Dump_DALI_Table(const std::vector<uint8_t>& bytes, Image_Dump& dump) {
    // Read only when the image reaches the first device word, so a shorter image is not read past
    // its end.
    if (bytes.size() >= DALI_Words_Offset && Load(bytes, DALI_Table_Offset, 4) != 0)
        dump.Problems.push_back(std::string("the ") + DALI_Table_Name +
                                " table's leading field is not 0");
    for (size_t n = 0; n < DALI_Word_Count; ++n) {
        // Two bytes a word: word 5 lies 10 bytes after DALI_Words_Offset.
        const size_t at = DALI_Words_Offset + 2 * n;
        if (at + 2 > bytes.size()) break;
        const auto word = static_cast<uint16_t>(Load(bytes, at, 2));
        // A zero word is neither shown nor a problem, so the sections list only devices with some
        // bit set.
        if (word == 0) continue;
        const std::string held = "DALI word " + std::to_string(n) + " holds " + Hex(word, 4);
        // The table has room for more words than there are devices; the words from
        // DALI_Device_Count on must stay 0.
        if (n >= static_cast<size_t>(DALI_Device_Count)) {
            dump.Problems.push_back(held + " where the table holds 0");
            continue;
        }
        if (const auto fault = Device_Word_Fault(word)) {
            dump.Problems.push_back(held + ", with " + *fault);
            continue;
        }
        Image_Section section{std::string(DALI_Table_Name) + " " + std::to_string(n), {}};
        // Lists the bits that are not set too, so that each device shown has the same fields and
        // two dumps can be compared by name.
        for (const DALI_Bit& bit : DALI_Bits) {
            const bool set = (word & bit.Bit) != 0;
            section.Fields.push_back({bit.Name, at, set ? 1 : 0, set ? "yes" : "no"});
        }
        dump.Sections.push_back(std::move(section));
    }
}

} // namespace

Image_Dump Dump_Bank1(const std::vector<uint8_t>& bytes) {
    Image_Dump dump{Image_Kind::Bank1, bytes.size(), {}, {}, {}};
    Check_Length(dump, Parameter_Block_Size, "a parameter block");
    Image_Section block{"parameter block", {}};
    std::array<bool, Parameter_Block_Size> named{};
    for (const Bank1_Field& field : Bank1_Fields()) {
        // Marked before the length check, and from the layout alone: these bytes belong to a field
        // even where the image is too short to show it.
        std::fill_n(named.begin() + static_cast<std::ptrdiff_t>(field.Offset), field.Width, true);
        if (field.Offset + field.Width > bytes.size()) continue;
        uint64_t value = Load(bytes, field.Offset, field.Width);
        // Cuts the word down to the field's own bit: a word of 0x6 gives 1 for bit 0x2 and 0 for
        // bit 0x1. The bits no flag names are left to Check_Flag_Words.
        if (field.Format == Shown::Flag) value = (value & field.Bit) ? 1 : 0;
        block.Fields.push_back({field.Name, field.Offset, static_cast<int64_t>(value),
                                Field_Text(field.Format, value)});
        if (const auto problem = Field_Problem(field, value)) dump.Problems.push_back(*problem);
    }
    Check_Flag_Words(bytes, dump);
    // The smaller of the two lengths keeps the loop inside both `bytes` and `named`, for a short
    // image and for an over-long one.
    const size_t end = std::min(bytes.size(), Parameter_Block_Size);
    for (size_t at = 0; at < end; ++at) {
        if (!named[at] && bytes[at] != 0)
            dump.Problems.push_back("byte " + Hex(at, 3) + " holds " + Hex(bytes[at], 2) +
                                    " where the block holds 0");
    }
    // A truncated block has no complete sum to compare, so only its length is reported.
    if (bytes.size() >= Parameter_Block_Size) {
        uint32_t sum = 0;
        // Adds up the bytes before the checksum, which is not part of its own sum: 1, 2 and 0xFF
        // give 258.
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
    // The map tables come before the DALI words, which fixes the order of both sections and
    // problems.
    Dump_Map_Tables(bytes, dump);
    Dump_DALI_Table(bytes, dump);
    return dump;
}

Image_Kind Image_Kind_Of(const std::filesystem::path& path, size_t length) {
    const std::string name = Path_Text(path.filename());
    // The name decides before the length, so a truncated file with "bank2" in its name is still
    // read as bank2. The match is case-sensitive, and a name holding both words counts as bank1.
    if (name.find("bank1") != std::string::npos) return Image_Kind::Bank1;
    if (name.find("bank2") != std::string::npos) return Image_Kind::Bank2;
    // Without a hint in the name, a file of exactly one parameter block is still bank1.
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
    // The pair is checked only for a file with one of the two exact names and its partner beside
    // it; a copy under another name is judged alone. With `ec`, a failed lookup counts as no file
    // and does not throw.
    if ((name == "bank1.bin" || name == "bank2.bin") &&
        std::filesystem::is_regular_file(bin / "bank1.bin", ec) &&
        std::filesystem::is_regular_file(bin / "bank2.bin", ec)) {
        try {
            // A mismatch arrives as an Error and becomes part of the dump; any other exception
            // leaves this function.
            Check_Image_Pair(bin);
        } catch (const Error& error) {
            dump.Pair_Fault = error.what();
            // Entered among the problems as well, so that both writers show it without looking at
            // Pair_Fault.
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
    // Problems come ahead of the sections, so they are seen first however long the dump is.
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
