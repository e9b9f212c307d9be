/*
 * Turns a device's two images back into configuration files, and lists where two image pairs
 * differ. Each writer first works out the bytes the `like` file gives and compares them with the
 * device's: where they agree the file is copied byte for byte, or left out if `like` has none, and
 * otherwise the parts that differ are decoded from the images. The record counts in bank1 tell how
 * many records of each bank2 table are read, so the two images have to belong together. No state
 * is kept between calls.
 */
#include "ImageRebuild.h"

#include "Bank2.h"
#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Xml.h"
#include "dali/DaliAccess.h"
#include "general_parameters/ParGen.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace lumarsel {
namespace {

// Reads a little-endian number byte by byte, so `at` needs no alignment and the host's byte order
// does not matter: 10 27 00 00 gives 0x2710, which is 10000. `width` may be at most 4, as a 32-bit
// value cannot be shifted further.
uint32_t Load(const uint8_t* at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint32_t{at[i]} << (8 * i);
    return value;
}

// Both vectors must reach offset + width; their lengths are not checked here.
bool Same_Bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t offset,
                size_t width) {
    return std::equal(a.begin() + long(offset), a.begin() + long(offset + width),
                      b.begin() + long(offset));
}

// --- ParGen.xml --------------------------------------------------------------

ParGen_File File_Of(const Par_Gen& record) {
    // The parameter block is compiled from a ParGen_File, so the record is wrapped as one. Exists
    // has to be set, as a missing file stands for the initial values and not for these keys.
    ParGen_File file;
    file.Exists = true;
    for (size_t k = 0; k < ParGen_Key_Count; ++k)
        file.Values[k] = record.Values[k];
    return file;
}

// The text of a key whose integer times `scale`, cut to 32 bits and then to
// the field, is `value`: 1000 = 8 x 125, so a value divisible by 8 has one
// such integer below 2^29 (125 is odd, hence invertible modulo 2^32).
std::optional<std::string> Scaled_Text(uint32_t value, uint32_t scale, size_t width) {
    // Without a scale the number is the value itself. A full-width field is printed as signed, so
    // 0xFFFFFFFF becomes -1; a narrower one is printed unsigned.
    if (scale == 1) return width == 4 ? std::to_string(int32_t(value)) : std::to_string(value);
    // Splits the scale into an odd part and a power of two, 1000 into 125 and 8. The scale must
    // not be 0, or this loop would not end.
    uint32_t odd = scale, twos = 1;
    while (odd % 2 == 0) {
        odd /= 2;
        twos *= 2;
    }
    // A narrower field has lost upper bits of the product, and a product of the scale is always
    // divisible by `twos`. 1500 with scale 1000 leaves 4 when divided by 8, so no integer gives it
    // and the caller keeps the key's present text.
    if (width != 4 || value % twos != 0) return std::nullopt;
    // An odd number is its own inverse modulo 8, so the start has 3 correct bits and the steps
    // make them 6, 12, 24 and then more than the 32 needed.
    uint32_t inverse = odd; // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    // Dividing by `twos` leaves that many fewer values to tell apart, so the mask picks the
    // smallest integer. For value 10000 and scale 1000, 10000 / 8 is 1250, and 1250 times the
    // inverse of 125 is 10, below the mask 0x1FFFFFFF.
    const uint32_t modulus_mask = twos == 1 ? 0xFFFFFFFF : (0xFFFFFFFFu / twos);
    return std::to_string((value / twos) * inverse & modulus_mask);
}

// Sets the keys of `field` to the texts that give the device's `value`.
void Decode_Field(const Bank1_Field& field, uint32_t value, Par_Gen& record) {
    switch (field.Rule) {
    case Fill::Integer:
        if (const auto text = Scaled_Text(value, field.Scale, field.Width))
            record[field.Keys[0].Key] = *text;
        break;
    case Fill::Octets:
        // A switched-off group leaves the initial value in the image, so any other value shows
        // that the flag was on. When it is off the octets in `record` are left alone, because the
        // image says nothing about them.
        if (field.Only_When) {
            const bool enabled = value != field.Initial;
            record[*field.Only_When] = enabled ? "1" : "0";
            if (!enabled) break;
        }
        // The first key is the lowest byte: 0x0100A8C0 gives 192, 168, 0 and 1.
        for (size_t i = 0; i < field.Keys.size(); ++i)
            record[field.Keys[i].Key] = std::to_string(value >> (8 * i) & 0xFF);
        break;
    case Fill::Bit_Rate:
        // The lowest index that gives the rate wins; a rate that no index gives leaves the key as
        // it was.
        for (int32_t index = 0; index <= Compiled_Baud_Rate_Fall_Back; ++index) {
            if (Baud_Rate_Bits(index) != value) continue;
            record[field.Keys[0].Key] = std::to_string(index);
            break;
        }
        break;
    case Fill::Flag:
        record[field.Keys[0].Key] = value & field.Bit ? "1" : "0";
        break;
    case Fill::Fixed:
    case Fill::Record_Count:
    case Fill::Checksum:
        break;
    }
}

// Compiling `like` with the device's own counts keeps a difference in the map files from looking
// like a difference in ParGen.xml.
Used_Counts Counts_Of(const Images& images) {
    Used_Counts counts{};
    for (size_t t = 0; t < Map_Table_Count; ++t)
        counts[t] = Load(images.Bank1.data() + Map_Table_Layouts[t].Count_Field, 4);
    return counts;
}

void Write_ParGen_From(const Images& images, const std::optional<ConfigurationFiles>& like,
                       const fs::path& folder) {
    const Used_Counts counts = Counts_Of(images);
    const ParGen_File like_file = like ? Read_ParGen(like->ParGen) : ParGen_File{};
    const fs::path target = Configuration_Files_In(folder).ParGen;
    // The whole block is compared, checksum included. An absent `like` file can match too, when
    // the device holds the initial values, and then no file is written.
    if (like && Compile_Parameter_Block(like_file, counts) == images.Bank1) {
        if (like_file.Exists) Write_File_Whole(target, Read_File(like->ParGen, Max_Xml_File_Size));
        return;
    }
    Par_Gen record = like_file.Exists ? With_Editor_Defaults(like_file) : Editor_Defaults();
    // Compiled once, before any key changes, so that each field is judged against the starting
    // record and not against one already half decoded.
    const std::vector<uint8_t> kept = Compile_Parameter_Block(File_Of(record), counts);
    for (const Bank1_Field& field : Bank1_Fields()) {
        // Fields without keys, such as the checksum and the record counts, have nothing to write
        // back. A field whose bytes already agree keeps its text, which decoding would replace
        // with a newly printed number.
        if (field.Keys.empty() || Same_Bytes(kept, images.Bank1, field.Offset, field.Width))
            continue;
        Decode_Field(field, Field_Value(field, images.Bank1), record);
    }
    // The flags of one word are decided one by one: a flag that differs
    // changes only its own key.
    Write_ParGen(target, record);
}

// --- DALI_Access.xml ------------------------------------------------------------

uint16_t Word_Of(const Images& images, size_t device) {
    // `device` counts from 0 and must stay below DALI_Word_Count.
    return uint16_t(Load(images.Bank2.data() + DALI_Words_Offset + 2 * device, 2));
}

// The device as its word says, the options of `like` kept where they give
// the same bits.
DALI_Device Device_From(uint16_t word, const DALI_Device& like) {
    DALI_Device device = like;
    device.Enabled = word & 0x8000;
    // The word 0x8005 gives an enabled device with "Start Break" and the min-max text "1", and no
    // bit for Recall_Level.
    for (size_t o = 0; o < DALI_Option_Count; ++o) {
        const auto option = static_cast<DALI_Option>(o);
        std::optional<std::string> text;
        // Where two bits of one option are set, the first in DALI_Bits wins. The enabled entry has
        // no option, so it never matches here and its null text is never used.
        for (const DALI_Bit& bit : DALI_Bits)
            if (bit.Option == option && (word & bit.Bit) && !text) text = bit.Text;
        // No bit of the option is set: a text that sets none stays.
        bool like_sets_none = true;
        for (const DALI_Bit& bit : DALI_Bits)
            if (bit.Option == option && like.Option(option) == bit.Text) like_sets_none = false;
        // A set bit's text comes first, then a text of `like` that sets no bit. A `like` text
        // whose bit the device has clear is dropped, as keeping it would set that bit at the next
        // compile.
        device.Options[o] = text ? text : like_sets_none ? like.Option(option) : std::nullopt;
    }
    return device;
}

void Write_DALI_From(const Images& images, const std::optional<ConfigurationFiles>& like,
                     const fs::path& folder) {
    const DALI_Access like_record = like ? Read_DALI_Access(like->DALI_Access) : DALI_Access{};
    bool same = true;
    // Words are compared, not texts, so an option text that sets no bit does not count as a
    // difference.
    for (size_t n = 0; n < like_record.Devices.size(); ++n)
        same &= DALI_Device_Word(like_record.Devices[n]) == Word_Of(images, n);
    const fs::path target = Configuration_Files_In(folder).DALI_Access;
    // The test for `like` matters: without it, words equal to those of a default record would
    // leave the folder without this file.
    if (like && same) {
        if (like_record.Exists)
            Write_File_Whole(target, Read_File(like->DALI_Access, Max_Xml_File_Size));
        return;
    }
    DALI_Access record = like_record;
    record.Exists = true;
    for (size_t n = 0; n < record.Devices.size(); ++n) {
        const uint16_t word = Word_Of(images, n);
        if (DALI_Device_Word(record.Devices[n]) != word)
            record.Devices[n] = Device_From(word, like_record.Devices[n]);
    }
    Write_File_Whole(target, DALI_Access_Text(record));
}

// --- The map files ------------------------------------------------------------

std::string Hex_Text(uint32_t value, size_t width) {
    // A u16 index gets four digits and a COB-ID at least three, as in 0x6040 and 0x181; larger
    // values are printed in full.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", int(width == 2 ? 4 : 3), unsigned(value));
    return text;
}

// A row of the page in its columns' order from a used record.
std::vector<std::string> Row_From(const Map_Table_Layout& table, const uint8_t* record) {
    const std::vector<ColumnDesc>& columns = table.Page_Desc().Columns;
    // The first column has no cell, so column `col` stands in cell col - 1. A cell that no field,
    // slot or mode fills stays empty, as the mnemonic does.
    std::vector<std::string> cells(columns.size() - 1);
    const uint32_t size = record[table.Size().Offset];
    for (size_t col = 1; col < columns.size(); ++col) {
        const char* attribute = columns[col].Attribute;
        std::string& cell = cells[col - 1];
        for (const Record_Field& field : table.Fields) {
            if (std::strcmp(field.Attribute, attribute) != 0) continue;
            const uint32_t value = Load(record + field.Offset, field.Width);
            cell = field.Hex ? Hex_Text(value, field.Width) : std::to_string(value);
        }
        // The data size decides which slots count. An SDO record of size 2 fills the first two
        // addresses from slots 5 and 6, at offsets 20 and 22; slots 7 and 8 need size 4, so their
        // cells stay empty instead of showing 0.
        for (size_t byte = 0; byte < table.Slots.size(); ++byte) {
            const Slot_Take& take = table.Slots[byte];
            if (std::strcmp(Address_Attributes[byte], attribute) == 0 && Carried(take, size))
                cell = std::to_string(Load(record + Slot_Offset(take.Slot), Slot_Width));
        }
        if (table.Mode == Mode_Rule::On_Change && std::strcmp(attribute, On_Change_Attribute) == 0)
            cell = record[Mode_Offset] == Mode_Byte(Mode_Rule::On_Change, true) ? "Y" : "N";
    }
    return cells;
}

// Compares the stored bytes of the key fields, so records that differ only in size, slots, times
// or mode count as the same entry.
bool Same_Key(const Map_Table_Layout& table, const uint8_t* a, const uint8_t* b) {
    for (const Record_Field& field : table.Fields)
        if (Is_Key_Attribute(field.Attribute) &&
            std::memcmp(a + field.Offset, b + field.Offset, field.Width) != 0)
            return false;
    return true;
}

// Gives a cell number, one less than the column's. Without a mnemonic column the result lies past
// the last cell, which the caller's bound test turns away.
size_t Mnemonic_Cell(const Map_Table_Layout& table) {
    const std::vector<ColumnDesc>& columns = table.Page_Desc().Columns;
    for (size_t col = 1; col < columns.size(); ++col)
        if (columns[col].Kind == ColumnKind::Mnemonic) return col - 1;
    return columns.size();
}

// The page's rows from the device's records; true when every one is the
// like page's row at its place.
bool Rebuild_Page(size_t t, const Images& images, const TableRows& like_rows, TableRows& rows) {
    const Map_Table_Layout& table = Map_Table_Layouts[t];
    const uint32_t used = Load(images.Bank1.data() + table.Count_Field, 4);
    // Rows are compared as compiled records. A `like` row that makes no record keeps an empty
    // place here, so positions in both lists agree, and it matches nothing.
    std::vector<std::optional<Map_Record>> like_records;
    for (const auto& row : like_rows)
        like_records.push_back(Row_Record(t, row));
    // The counts have to agree as well, or a `like` page with rows beyond the device's last one
    // would pass as the same.
    bool as_like = used == like_rows.size();
    for (uint32_t r = 0; r < used; ++r) {
        // `used` must not exceed the table's Records, or this would read on into the next table.
        const uint8_t* record = images.Bank2.data() + Map_Table_Offset(t) + r * Map_Record_Size;
        const auto is_device_record = [&](size_t l) {
            return like_records[l] &&
                   std::memcmp(like_records[l]->data(), record, Map_Record_Size) == 0;
        };
        // The bound test goes first because is_device_record indexes like_records directly.
        if (r < like_rows.size() && is_device_record(r)) {
            rows.push_back(like_rows[r]);
            continue;
        }
        as_like = false;
        std::optional<size_t> same_key;
        // An equal record beats an equal key, so the search goes on after the first key match.
        // With `like` rows A, B, C and device records A, C, the second record is not B, but the
        // search finds C and takes its row whole.
        for (size_t l = 0; l < like_rows.size(); ++l) {
            if (is_device_record(l)) {
                same_key = l;
                break;
            }
            if (!same_key && like_records[l] && Same_Key(table, like_records[l]->data(), record))
                same_key = l;
        }
        if (same_key && is_device_record(*same_key)) {
            rows.push_back(like_rows[*same_key]);
            continue;
        }
        std::vector<std::string> row = Row_From(table, record);
        const size_t mnemonic = Mnemonic_Cell(table);
        if (same_key && mnemonic < row.size() && mnemonic < like_rows[*same_key].size())
            row[mnemonic] = like_rows[*same_key][mnemonic];
        rows.push_back(std::move(row));
    }
    return as_like;
}

void Write_Table_From(size_t table_index, const Images& images,
                      const std::optional<ConfigurationFiles>& like, const fs::path& folder) {
    const Configuration_Table& table = Configuration_Tables[table_index];
    // File is a pointer to member that picks this table's path, so one function serves every map
    // file.
    const fs::path like_path = like ? (*like).*table.File : fs::path();
    const TablePages like_pages = like ? Read_Table_Rows(table.Table, like_path) : TablePages{};
    TablePages pages;
    bool as_like = true;
    // A short-circuiting && would skip the later pages once one differs, and their rows would be
    // missing from the new file.
    for (size_t page = 0; page < pages.size(); ++page)
        as_like &=
            Rebuild_Page(Map_Table_Of(table_index, page), images, like_pages[page], pages[page]);
    const fs::path target = Configuration_Files_In(folder).*table.File;
    if (like && as_like) {
        // With no `like` file and no used records the pages also agree, and then nothing is
        // written.
        if (const auto bytes = Read_File_If_Present(like_path, Max_Xml_File_Size))
            Write_File_Whole(target, *bytes);
        return;
    }
    Write_File_Whole(target, Table_File_Text(table.Table, pages));
}

std::string Hex_Offset(size_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%04zX", offset);
    return text;
}

// What the byte at `offset` of bank1 belongs to.
std::string Bank1_Place(size_t offset) {
    // Where several fields cover the byte, as the flags of one word do, the first in the list
    // gives the name.
    for (const Bank1_Field& field : Bank1_Fields())
        if (offset >= field.Offset && offset < field.Offset + field.Width)
            return Hex_Offset(field.Offset) + " (" + field.Name + ")";
    return Hex_Offset(offset);
}

std::string Bank2_Place(size_t offset) {
    for (size_t t = 0; t < Map_Table_Count; ++t) {
        const size_t start = Map_Table_Offset(t);
        const size_t end = start + Map_Table_Layouts[t].Records * Map_Record_Size;
        if (offset < start || offset >= end) continue;
        // Records are counted from 1. Offset 0x4020 lies 32 bytes into the second table, which
        // starts at 512 x 32 = 0x4000, so it is in record 2 there.
        return Hex_Offset(offset) + " (" + Map_Table_Layouts[t].Name() + ", record " +
               std::to_string((offset - start) / Map_Record_Size + 1) + ")";
    }
    return Hex_Offset(offset) + " (" + DALI_Table_Name + " table)";
}

} // namespace

// The steps do not depend on each other, but errors pass straight through, so files written before
// a failure stay in `folder`.
void Write_Rebuilt_Configuration(const Images& images,
                                 const std::optional<ConfigurationFiles>& like,
                                 const fs::path& folder) {
    Write_ParGen_From(images, like, folder);
    Write_DALI_From(images, like, folder);
    for (size_t t = 0; t < Configuration_Tables.size(); ++t)
        Write_Table_From(t, images, like, folder);
}

std::vector<std::string> Image_Differences(const Images& a, const Images& b, size_t limit) {
    std::vector<std::string> lines;
    const std::pair<const char*, const std::vector<uint8_t> Images::*> banks[] = {
        {"bank1.bin", &Images::Bank1}, {"bank2.bin", &Images::Bank2}};
    for (const auto& [name, bank] : banks) {
        const std::vector<uint8_t>& x = a.*bank;
        const std::vector<uint8_t>& y = b.*bank;
        // Images of different lengths get this one line and no comparison by byte, which would run
        // past the end of the shorter.
        if (x.size() != y.size()) {
            lines.push_back(std::string(name) + ": " + std::to_string(x.size()) + " -> " +
                            std::to_string(y.size()) + " bytes");
            continue;
        }
        std::string last;
        // The limit counts the lines of both banks together.
        for (size_t i = 0; i < x.size() && lines.size() < limit; ++i) {
            if (x[i] == y[i]) continue;
            const std::string place = bank == &Images::Bank1 ? Bank1_Place(i) : Bank2_Place(i);
            // The bytes of one bank1 field share a place, so its first differing byte speaks for
            // it. A bank2 place holds the byte's own offset, so there each differing byte gets a
            // line.
            if (place == last) continue;
            last = place;
            char bytes[32];
            std::snprintf(bytes, sizeof bytes, ": 0x%02X -> 0x%02X", x[i], y[i]);
            lines.push_back(std::string(name) + " " + place + bytes);
        }
    }
    return lines;
}

} // namespace lumarsel
