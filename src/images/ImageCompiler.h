#pragma once

#include "shell/ProgramState.h"

#include <cstdint>
#include <vector>

namespace lumarsel {

constexpr size_t Parameter_Block_Size = 2048;

// The two memory images the device loads, built in memory from the saved
// configuration files.
struct Images {
    std::vector<uint8_t> Bank1; // the 2048-byte parameter block
    std::vector<uint8_t> Bank2; // the mapping tables and the DALI device table
};

// Compiles both images from the configuration's saved files. Throws
// lumarsel::Error when a file exists but cannot be read as XML, or when a map
// file holds a row the device tables cannot take (see Compile_Bank2).
Images Compile_Images(const ConfigurationFiles& files);

// Writes bin/bank1.bin and bin/bank2.bin so that either both files are
// replaced or neither is; throws lumarsel::Error with the system's reason (a
// missing bin folder, a read-only folder, ...).
void Write_Images(const ConfigurationFiles& files, const Images& images);

} // namespace lumarsel
