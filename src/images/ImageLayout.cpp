/*
 * Describes the parameter block as a single table: where each field lies, how wide it is, its
 * initial value and the rule that fills it. The fixed settings and the ParGen.xml fields are
 * listed by hand, while the table addresses and counts are derived from bank2's layout.
 * Bank1_Fields joins them with the checksum and sorts them by offset, once. The compiler walks the
 * result to write a block, and Field_Value uses an entry to read a value back from an image.
 */
#include "ImageLayout.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace lumarsel {
namespace {

using K = ParGenKey;

// Four octets as the block stores them, the first in the lowest byte.
constexpr uint32_t Octets(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

// The value is the field's initial value, and the Fixed rule never replaces it, with or without a
// ParGen.xml.
Bank1_Field Fixed(size_t offset, size_t width, uint32_t value, Shown shown = Shown::Number) {
    return {"fixed", offset, width, shown, Fill::Fixed, value};
}

// `initial` is what the block holds when there is no ParGen.xml; the key's fall-back belongs to a
// file that exists. The scale applies to the file's value only, so `initial` is given in the
// device's unit.
Bank1_Field Integer(const char* name, size_t offset, size_t width, Key_Fall_Back key,
                    uint32_t initial = 0, uint32_t scale = 1) {
    return {name, offset, width, Shown::Number, Fill::Integer, initial, {key}, std::nullopt, scale};
}

// `bit` is a mask, not a bit number. The field covers the whole four-byte word, so flags of one
// word have the same offset and are told apart by their masks.
Bank1_Field Flag(const char* name, size_t offset, uint32_t bit, ParGenKey key) {
    return {name, offset, 4, Shown::Flag, Fill::Flag, 0, {{key}}, std::nullopt, 1, bit};
}

// The device's fixed settings and the fields ParGen.xml fills.
std::vector<Bank1_Field> Setting_Fields() {
    return {
        {"CANopen bit rate (bit/s)",
         0x000,
         4,
         Shown::Number,
         Fill::Bit_Rate,
         125000,
         {{K::CANopen_BAUDRATE, Compiled_Baud_Rate_Fall_Back}}},
        Fixed(0x004, 4, 125000),
        Fixed(0x00C, 4, 9600),
        Fixed(0x010, 2, 8),
        {"IP address",
         0x028,
         4,
         Shown::IPv4,
         Fill::Octets,
         Octets(192, 168, 2, 205),
         {{K::MTCPs_IP1, 192}, {K::MTCPs_IP2, 168}, {K::MTCPs_IP3, 0}, {K::MTCPs_IP4, 10}}},
        {"subnet mask",
         0x02C,
         4,
         Shown::IPv4,
         Fill::Octets,
         Octets(255, 255, 255, 0),
         {{K::MTCPs_SUB1, 255}, {K::MTCPs_SUB2, 255}, {K::MTCPs_SUB3, 255}, {K::MTCPs_SUB4, 0}}},
        // All bits set: no default gateway.
        {"default gateway",
         0x030,
         4,
         Shown::IPv4,
         Fill::Octets,
         0xFFFFFFFF,
         {{K::MTCPs_GAT1, 192}, {K::MTCPs_GAT2, 168}, {K::MTCPs_GAT3, 0}, {K::MTCPs_GAT4, 1}},
         K::MTCPs_EN_GAT},
        Fixed(0x034, 2, 10000),
        Fixed(0x036, 2, 10001),
        Integer("DALI Console port", 0x038, 2, {K::DALI_CONSOLE_PORT, 10001}, 10001),
        Integer("CANopen node ID", 0x09C, 4, {K::CANopen_IDDev, 1}),
        Flag("Operational state at start-up", 0x0A0, 1u << 0, K::CANopen_Set_Operational),
        Flag("start the network at start-up", 0x0A0, 1u << 1, K::CANopen_Network_Start),
        // Seconds in the file, ms on the device.
        Integer("network-start delay (ms)", 0x0A4, 4, {K::CANopen_Delay, 10}, 0, 1000),
        Integer("SDO client time-out (1/10 ms)", 0x0A8, 4, {K::CANopen_SDO_TimeOut, 10000}),
        Fixed(0x194, 4, 38400),
        Fixed(0x1AF, 1, 1),
        Fixed(0x1B4, 4, 0x08080808, Shown::Hex), // 8 in each of eight bytes
        Fixed(0x1B8, 4, 0x08080808, Shown::Hex),
        Fixed(0x1CC, 2, 3671),
        Fixed(0x1D4, 2, 50000),
        Fixed(0x1D6, 2, 50001),
        Fixed(0x1D8, 2, 50002),
        Fixed(0x1DE, 2, 512),
        Flag("DALI scan switched off", 0x764, 1u << 16, K::DALI_DISABLE_SCAN),
        Flag("DALI-2 protocol", 0x764, 1u << 17, K::DALI_ENABLE_DALI_2),
        Fixed(0x768, 4, 6000),
        Fixed(0x76C, 4, 100),
    };
}

// What bank2's layout puts into the block: where the updater puts each table
// in device memory, and each mapping table's count of used records.
std::vector<Bank1_Field> Table_Fields() {
    std::vector<Bank1_Field> fields;
    // An address follows from the layout alone, so it is a Fixed field with the address as its
    // initial value.
    const auto address = [&fields](const std::string& name, size_t field, size_t offset) {
        fields.push_back({"address of the " + name + " table", field, 4, Shown::Hex, Fill::Fixed,
                          static_cast<uint32_t>(Bank2_Device_Address + offset)});
    };
    for (size_t t = 0; t < Map_Table_Count; ++t) {
        const Map_Table_Layout& table = Map_Table_Layouts[t];
        // The last member, t, ties the field to its table: the compiler stores counts[t] here, so
        // Used_Counts must keep the order of Map_Table_Layouts.
        fields.push_back({std::string("used records, ") + table.Name(),
                          table.Count_Field,
                          4,
                          Shown::Number,
                          Fill::Record_Count,
                          0,
                          {},
                          std::nullopt,
                          1,
                          0,
                          t});
        address(table.Name(), table.Address_Field, Map_Table_Offset(t));
    }
    // The DALI device table gets an address but no count field.
    address(DALI_Table_Name, DALI_Address_Field, DALI_Table_Offset);
    return fields;
}

} // namespace

// Compares the text, not the pointers; `attribute` must not be null.
bool Is_Key_Attribute(const char* attribute) {
    for (const char* key : Key_Attributes)
        if (std::string_view(key) == attribute) return true;
    return false;
}

// `record` must have at least as many readable bytes as Unused_Record; a single differing byte
// makes it a used one.
bool Is_Unused_Record(const uint8_t* record) {
    return std::equal(std::begin(Unused_Record), std::end(Unused_Record), record);
}

const std::vector<Bank1_Field>& Bank1_Fields() {
    // Built on the first call and kept until the program ends, so references to its fields, such
    // as Bank1_Field_Of returns, stay valid.
    static const std::vector<Bank1_Field> fields = [] {
        std::vector<Bank1_Field> all = Setting_Fields();
        for (Bank1_Field& field : Table_Fields())
            all.push_back(std::move(field));
        all.push_back({"checksum", Checksum_Offset, 4, Shown::Number, Fill::Checksum});
        // Stable, so that fields at the same offset keep their listed order: at 0x0A0, bit 0 stays
        // before bit 1.
        std::stable_sort(all.begin(), all.end(), [](const Bank1_Field& a, const Bank1_Field& b) {
            return a.Offset < b.Offset;
        });
        return all;
    }();
    return fields;
}

const Bank1_Field& Bank1_Field_Of(ParGenKey key) {
    for (const Bank1_Field& field : Bank1_Fields()) {
        // A key that only switches a field counts as belonging to it: MTCPs_EN_GAT finds the
        // default gateway. A field without a switch never matches here.
        if (field.Only_When == key) return field;
        for (const Key_Fall_Back& used : field.Keys)
            if (used.Key == key) return field;
    }
    // Every key fills a field: a key without one is a fault of the table above.
    throw std::logic_error(std::string("no field for ") + Key_Name(key));
}

// Reads the bytes in the order the compiler stores them. The image must reach to the field's end,
// as the index is not checked. For a flag this is the whole word, so the caller still has to apply
// the field's Bit.
uint32_t Field_Value(const Bank1_Field& field, const std::vector<uint8_t>& bank1) {
    uint32_t value = 0;
    for (size_t i = 0; i < field.Width; ++i)
        value |= uint32_t{bank1[field.Offset + i]} << (8 * i);
    return value;
}

} // namespace lumarsel
