#pragma once

#include "images/ImageLayout.h"
#include "shell/ProgramState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// Each mapping table's number of used records, in the order of
// Map_Table_Layouts.
using Used_Counts = std::array<uint32_t, Map_Table_Count>;

struct Bank2_Image {
    std::vector<uint8_t> Bytes;
    Used_Counts Counts{};
};

// Builds bank2 from DALI_Access.xml and the three map files; a missing file
// leaves its tables unused. Throws lumarsel::Error naming the file when one
// is not well-formed XML, when a section holds more rows than a page of its
// table (Over_Full_Text), when an attribute the record needs is missing or
// not an integer (with the section, the row and the attribute), or when the
// SDO server rows break an object rule that refuses a table (naming the
// object and the rows, as the editor and the EDS writer do).
Bank2_Image Compile_Bank2(const ConfigurationFiles& files);

using Map_Record = std::array<uint8_t, Map_Record_Size>;

// The record a row gives in the bank2 table `table` (in Map_Table_Layouts),
// its cells in the order of its page's columns (as TableRows hold them);
// nullopt when the compiler refuses the row.
std::optional<Map_Record> Row_Record(size_t table, const std::vector<std::string>& cells);

// A DALI device's word in the device table.
uint16_t DALI_Device_Word(const DALI_Device& device);

// The used records of each mapping table of a bank2 image, counted as the
// compiler writes them (the used records first, then unused ones only);
// nullopt for an image of the wrong length or with a used record after an
// unused one.
std::optional<Used_Counts> Used_Record_Counts(const std::vector<uint8_t>& bank2);

} // namespace lumarsel
