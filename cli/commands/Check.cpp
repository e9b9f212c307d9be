#include "Commands.h"

#include "canopen_maps/MapTables.h"
#include "cli/Configurations.h"
#include "cli/Invocation.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "general_parameters/ParGen.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

// The general parameters as the editor would check them on OK: the saved
// values, with the editor's defaults for absent keys.
std::optional<std::string> Check_ParGen(const fs::path& path, const MessageCatalogue& catalogue) {
    try {
        const int message = Controllo_Dati(With_Editor_Defaults(Read_ParGen(path)));
        if (message == 0) return std::nullopt;
        return catalogue[message];
    } catch (const Error& error) {
        return std::string(error.what());
    }
}

// Prints a file's failure, the text the user would be shown, or its
// warnings; true when it passes.
bool Passes(const fs::path& path, const Table_Check& check) {
    const std::string file = Path_Text(path.filename());
    if (check.Failure) std::printf("%s: %s\n", file.c_str(), check.Failure->c_str());
    for (const std::string& warning : check.Warnings)
        std::printf("%s: %s\n", file.c_str(), warning.c_str());
    return !check.Failure;
}

// The general parameters, then each map table: a failure fails, a warning
// alone is a finding.
int Check(const ConfigurationFiles& files, const fs::path&) {
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    const MessageCatalogue& catalogue = Catalogue();
    bool passed = Passes(files.ParGen, {Check_ParGen(files.ParGen, catalogue), {}});
    bool warned = false;
    for (const Configuration_Table& table : Configuration_Tables) {
        const fs::path& path = files.*table.File;
        const Table_Check check = Check_Table_File(table.Table, path, catalogue);
        passed &= Passes(path, check);
        warned |= !check.Warnings.empty();
    }
    return !passed ? Exit_Failed : warned ? Exit_Findings : Exit_Ok;
}

} // namespace

Command Check_Command() {
    return {"check",
            "CONFIG",
            {},
            true,
            "check the configuration's saved files as the editors do on OK; prints one line per "
            "failing file, and one per object of the SDO server table that no EDS file can "
            "describe",
            On_One<Check>};
}

} // namespace lumarsel::cli
