#pragma once

#include "description_files/Eds.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace lumarsel {

// The device configuration file (CiA 306): the EDS exactly as the EDS writer
// makes it, followed by the [DeviceComissioning] section that tells the
// master's tools how this unit is set up.

struct Commissioning {
    uint32_t Node_ID = 0;
    uint32_t Baudrate = 0; // kbit/s
    std::string Node_Name;
};

// The node ID and bit rate the compiled parameter block gives the device
// (the same fall-backs: no ParGen.xml gives node ID 0 and 125 kbit/s, an
// absent or unreadable key node ID 1 and 1000 kbit/s, an index outside the
// bit-rate list 1000 kbit/s), and the configuration folder's name as the
// node's name. Throws lumarsel::Error as Read_ParGen does.
Commissioning Read_Commissioning(const ConfigurationFiles& files);
Commissioning Read_Commissioning(const Configuration& configuration);

// The section's text (CR LF line ends, one empty line after it).
std::string Commissioning_Text(const Commissioning& commissioning);

// The whole file: the EDS text and then the section.
std::string Build_DCF_Text(const EDS_Data& data, const EDS_Time& time,
                           const Commissioning& commissioning);

// Gathers everything first and replaces `target` whole; on any failure
// (lumarsel::Error) nothing is written.
void Write_DCF_File(const ConfigurationFiles& files, const std::filesystem::path& target,
                    const EDS_Time& time);
void Write_DCF_File(const ConfigurationFiles& files, const std::filesystem::path& target);

} // namespace lumarsel
