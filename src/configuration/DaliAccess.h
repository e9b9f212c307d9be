#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace lumarsel {

// The DALI bus addresses up to 64 control gears by their short addresses.
constexpr int DALI_Device_Count = 64;

// The three optional per-device settings of DALI_Access.xml; the image
// compiler reads them, the editor keeps them as they are.
enum class DALI_Option { Dimming_Mode, Min_Max_Value, Recall_Level };
constexpr size_t DALI_Option_Count = 3;

struct DALI_Device {
    bool Enabled = false;
    // The texts of the optional elements as the file holds them; nullopt
    // when the element is missing (normal dimming, flag clear, no recall).
    std::array<std::optional<std::string>, DALI_Option_Count> Options;

    const std::optional<std::string>& Option(DALI_Option option) const {
        return Options[static_cast<size_t>(option)];
    }
};

struct DALI_Access {
    bool Exists = false;
    std::array<DALI_Device, DALI_Device_Count> Devices;
};

// "DALI_ID_DEVICE_5" for device 5 without an option; with one, the name of
// that option's element ("DALI_ID_DEVICE_5_RECALL_LEVEL").
std::string DALI_Element_Name(int device, std::optional<DALI_Option> option = std::nullopt);

// Reads DALI_Access.xml: a missing file gives every device disabled and
// without options; an enable element counts only when it holds exactly "1";
// the first occurrence of a name counts. Throws lumarsel::Error with the
// parser's message when the file is not well-formed XML.
DALI_Access Read_DALI_Access(const std::filesystem::path& path);

// Writes the whole file: the 64 enable elements in device order ("1" or
// "0"), then every option the record holds, as it holds it, then the
// version comment. Throws lumarsel::Error when it cannot be written.
void Write_DALI_Access(const std::filesystem::path& path, const DALI_Access& record);

// The bytes Write_DALI_Access writes for the record.
std::string DALI_Access_Text(const DALI_Access& record);

} // namespace lumarsel
