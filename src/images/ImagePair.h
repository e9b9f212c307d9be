#pragma once

#include "images/ImageCompiler.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumarsel {

// The file beside the images that ties them to the compile that wrote them:
// the CRC-32 of each, written after both. A compile interrupted between its
// renames leaves it naming at least one image that is not there.
inline constexpr const char* Image_Sums_Name = "images.crc";

std::string Image_Sums_Text(const std::string& bank1, const std::string& bank2);

// Why two images cannot go to a device together: a wrong length, record
// counts in bank1 that bank2's tables do not hold, or CRCs other than the
// ones their compile wrote (when `sums` is given); nullopt when they belong
// together.
std::optional<std::string> Image_Pair_Fault(const std::string& bank1, const std::string& bank2,
                                            const std::optional<std::string>& sums);

// Reads a bin folder's two images and its sums file, if any, and throws
// lumarsel::Error saying to compile again when they do not belong together
// (or cannot be read).
void Check_Image_Pair(const std::filesystem::path& bin_dir);

} // namespace lumarsel
