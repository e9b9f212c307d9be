#pragma once

#include "images/History.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// One converter of a plant: its configuration's folder.
struct Plant_Unit {
    std::filesystem::path Folder;
    std::string Name; // the folder's name, as the plant's lists show it
};

// The configurations that `dirs` name, each once, in the order given (the
// configurations in a folder by name): a configuration folder itself (one
// holding any of a configuration's files or its bin folder), the
// configurations in a folder (a plant folder that derive filled, a
// workspace's PROJECTS), or those of a workspace (its PROJECTS). Throws
// lumarsel::Error naming a folder that is none of these.
std::vector<Plant_Unit> Plant_Units(const std::vector<std::filesystem::path>& dirs);

// What a plant's list shows of a unit: what its compiled images give its
// device, and the last compile and update of its history.
struct Unit_Summary {
    std::optional<uint32_t> Node_ID; // none when it does not compile
    std::string Address;             // dotted; empty when it does not compile
    std::optional<History_Entry> Last_Compile;
    std::optional<History_Entry> Last_Update;
};
Unit_Summary Summarize_Unit(const Plant_Unit& unit);

// True when the folder holds a configuration's files or its bin folder.
bool Is_Configuration_Folder(const std::filesystem::path& folder);

} // namespace lumarsel
