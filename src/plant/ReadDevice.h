#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// What a converter found in the field holds, read back into a configuration.
struct Device_Read {
    std::string Address;                       // of the device
    std::filesystem::path Out;                 // the configuration folder to make
    std::optional<std::filesystem::path> Like; // a configuration for what the images do not carry
    std::filesystem::path Updater;
};

// Reads both images from the device with the updater's READ (a job of its
// own, the updater without a window), then makes `Out` - which must not
// exist, or be an empty folder - a configuration: the five files rebuilt
// from the images (ImageRebuild.h), the images read in its bin folder.
// Returns where compiling the rebuilt files gives other images than the
// device holds (a device given images no compile makes); empty when they
// are the same byte for byte. Images that do not belong together are
// refused: they are left in Out's bin folder for `dump`, and nothing else
// is made. Throws lumarsel::Error naming what failed.
std::vector<std::string> Read_Device_Configuration(const Device_Read& read);

} // namespace lumarsel
