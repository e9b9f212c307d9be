#include "ProgramState.h"

#include "canopen_maps/MapTables.h"

namespace lumarsel {

ConfigurationFiles Configuration_Files_In(const fs::path& conf_path) {
    ConfigurationFiles files;
    if (conf_path.empty()) return files;
    files.Folder = conf_path;
    files.ParGen = conf_path / "ParGen.xml";
    files.DALI_Access = conf_path / "DALI_Access.xml";
    for (const Configuration_Table& table : Configuration_Tables)
        files.*table.File = conf_path / table.Table.File_Name;
    files.Bin_Dir = conf_path / "bin";
    files.Bank1 = files.Bin_Dir / "bank1.bin";
    files.Bank2 = files.Bin_Dir / "bank2.bin";
    return files;
}

void ProgramState::Set_Files() {
    Files = Configuration_Files_In(Conf_Path);
}

} // namespace lumarsel
