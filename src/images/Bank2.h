#pragma once

#include "shell/ProgramState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumarsel {

// bank2.bin: the six CANopen mapping tables (32-byte records) and the DALI
// device table, always this long.
constexpr size_t Map_Record_Size = 32;
constexpr size_t Map_Table_Count = 6;
constexpr size_t DALI_Table_Offset = 0xE000;
constexpr size_t Bank2_Size = 57510;

// A mapping table's number of used records and where the parameter block
// keeps it.
struct Record_Count {
    size_t Field; // offset in the parameter block
    uint32_t Count;
};

struct Bank2_Image {
    std::vector<uint8_t> Bytes;
    std::array<Record_Count, Map_Table_Count> Counts{};
};

// Builds bank2 from DALI_Access.xml and the three map files; a missing file
// leaves its tables unused. Throws lumarsel::Error naming the file when one
// is not well-formed XML, when a section holds more rows than its table has
// records, or when an attribute the record needs is missing or not an
// integer (with the section, the row and the attribute).
Bank2_Image Compile_Bank2(const ConfigurationFiles& files);

// The used records of each mapping table of a bank2 image, counted as the
// compiler writes them (the used records first, then unused ones only), with
// the place bank1 keeps each count; nullopt for an image of the wrong length
// or with a used record after an unused one.
std::optional<std::array<Record_Count, Map_Table_Count>>
Used_Record_Counts(const std::vector<uint8_t>& bank2);

} // namespace lumarsel
