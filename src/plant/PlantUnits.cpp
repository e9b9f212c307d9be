/*
 * Finds the configuration folders a list of paths stands for, and sums up what each gives its
 * device. A path is tried as a configuration itself, then for its PROJECTS folder, then as a plain
 * folder of configurations, and the results are merged without repeats. Recognising a
 * configuration only looks for names on disk, whereas a summary compiles the images and reads the
 * history, so it costs far more.
 */
#include "PlantUnits.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/ImageCompiler.h"
#include "images/ImageLayout.h"
#include "shell/ProgramState.h"

#include <algorithm>
#include <set>

namespace lumarsel {
namespace {

// Pointers to members, so one loop can test each path of a ConfigurationFiles. One entry that
// exists is enough to make a folder a configuration.
constexpr fs::path ConfigurationFiles::*Configuration_Entries[] = {
    &ConfigurationFiles::ParGen,
    &ConfigurationFiles::DALI_Access,
    &ConfigurationFiles::SDO_Server_CANopen,
    &ConfigurationFiles::SDO_Client_CANopen,
    &ConfigurationFiles::PDO_CANopen,
    &ConfigurationFiles::Bin_Dir};

std::vector<fs::path> Configurations_In(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code, a folder that cannot be opened or read on ends the walk without
    // throwing, and what was found so far is returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && Is_Configuration_Folder(it->path()))
            found.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the list the same from run to run.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> Configurations_Named_By(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw Error(Path_Text(dir) + " is not a folder");
    // Tested first, so a configuration is never searched for others inside it.
    if (Is_Configuration_Folder(dir)) return {dir};
    const fs::path projects = dir / "PROJECTS";
    std::vector<fs::path> found =
        Configurations_In(fs::is_directory(projects, ec) ? projects : dir);
    if (found.empty())
        throw Error(Path_Text(dir) + " holds no configuration: name a configuration's folder, a "
                                     "folder of configurations or a workspace");
    return found;
}

} // namespace

// Images and history are read in separate try blocks, so a unit that does not compile still shows
// its history, and the other way round.
Unit_Summary Summarize_Unit(const Plant_Unit& unit) {
    Unit_Summary summary;
    try {
        const Images images = Compile_Images(Configuration_Files_In(unit.Folder));
        summary.Node_ID = Field_Value(Bank1_Field_Of(ParGenKey::CANopen_IDDev), images.Bank1);
        const uint32_t ip = Field_Value(Bank1_Field_Of(ParGenKey::MTCPs_IP1), images.Bank1);
        summary.Address = std::to_string(ip & 0xFF) + "." + std::to_string(ip >> 8 & 0xFF) + "." +
                          std::to_string(ip >> 16 & 0xFF) + "." + std::to_string(ip >> 24);
    } catch (const std::exception&) {
        // The list shows the unit without them; the check names the error.
    }
    try {
        const History_Check history = Read_History(unit.Folder);
        summary.Last_Compile = Last_Compile(history.Lines);
        summary.Last_Update = Last_Update(history.Lines);
    } catch (const std::exception&) {
        // An unreadable history shows as none; `history` says why.
    }
    return summary;
}

bool Is_Configuration_Folder(const fs::path& folder) {
    const ConfigurationFiles files = Configuration_Files_In(folder);
    std::error_code ec;
    for (const auto entry : Configuration_Entries)
        if (fs::exists(files.*entry, ec)) return true;
    return false;
}

std::vector<Plant_Unit> Plant_Units(const std::vector<fs::path>& dirs) {
    std::vector<Plant_Unit> units;
    std::set<fs::path> seen;
    for (const fs::path& dir : dirs) {
        for (const fs::path& folder : Configurations_Named_By(dir)) {
            std::error_code ec;
            // Resolving links and ".." makes two spellings of one folder count once. When that
            // fails, the path as given is compared instead.
            const fs::path same = fs::weakly_canonical(folder, ec);
            if (!seen.insert(ec ? folder : same).second) continue;
            // The name comes from the resolved path, so "." shows the real folder's name, while
            // Folder keeps the path as given.
            const fs::path name = (ec ? folder : same).filename();
            units.push_back({folder, Path_Text(name)});
        }
    }
    return units;
}

} // namespace lumarsel
