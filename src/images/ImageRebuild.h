#pragma once

#include "images/ImageCompiler.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// The configuration a device's two images come from, as far as the images
// tell it: the inverse of the compiler, read from the one layout
// (ImageLayout.h). What the images do not carry - the mnemonics, a gateway
// that is switched off, the texts in which numbers were typed - comes from
// `like`, a configuration to take it from where one is given: a value of
// `like` that compiles to the bytes the device holds is kept as it is
// written there, a row of `like` whose record is the device's is taken
// whole, a rebuilt row gets the mnemonic of `like`'s row with its key, and a
// file of `like` that compiles to the device's bytes (or its absence, where
// it has none) is kept as it is.

// Writes ParGen.xml, DALI_Access.xml and the three map files rebuilt from
// the images into `folder` (an existing folder, with no files of its own).
// The images must belong together (Image_Pair_Fault); throws
// lumarsel::Error as the writers and readers do.
void Write_Rebuilt_Configuration(const Images& images,
                                 const std::optional<ConfigurationFiles>& like,
                                 const std::filesystem::path& folder);

// Where two images of one kind differ, a line for each field (at most
// `limit` lines): "bank1.bin 0x0A4 (network-start delay (ms)): 10000 -> 5000".
std::vector<std::string> Image_Differences(const Images& a, const Images& b, size_t limit = 20);

} // namespace lumarsel
