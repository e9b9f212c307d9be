#pragma once

#include "images/Bank2.h"
#include "images/ImageLayout.h"
#include "shell/ProgramState.h"

#include <cstdint>
#include <vector>

namespace lumarsel {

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

// The parameter block that ParGen.xml's values give with these counts of
// used records (the bank1 image).
std::vector<uint8_t> Compile_Parameter_Block(const ParGen_File& file, const Used_Counts& counts);

// Writes bin/bank1.bin, bin/bank2.bin and the sums that tie them
// (ImagePair.h) so that either all are replaced or none is; throws
// lumarsel::Error with the system's reason (a missing bin folder, a
// read-only folder, ...).
void Write_Images(const ConfigurationFiles& files, const Images& images);

// Compiles the images and writes them, holding the configuration's lock
// throughout, so that they are the images of one state of its files; the
// compile's line of the history (History.h) is written with them, all or
// nothing; a compile that fails writes nothing.
void Build_Images(const ConfigurationFiles& files);

} // namespace lumarsel
