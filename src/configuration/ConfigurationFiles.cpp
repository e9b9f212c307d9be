/*
 * Derives the path of every file of one configuration from its folder by joining fixed names,
 * without touching the disk, so a filled path does not mean that the file is there.
 */
#include "ConfigurationFiles.h"

namespace lumarsel {

ConfigurationFiles Configuration_Files_In(const fs::path& conf_path) {
    ConfigurationFiles files;
    if (conf_path.empty()) return files;
    files.Folder = conf_path;
    files.ParGen = conf_path / ParGen_File_Name;
    files.DALI_Access = conf_path / DALI_Access_File_Name;
    files.SDO_Server_CANopen = conf_path / SDO_Server_File_Name;
    files.SDO_Client_CANopen = conf_path / SDO_Client_File_Name;
    files.PDO_CANopen = conf_path / PDO_File_Name;
    files.Bin_Dir = conf_path / "bin";
    files.Bank1 = files.Bin_Dir / "bank1.bin";
    files.Bank2 = files.Bin_Dir / "bank2.bin";
    return files;
}

} // namespace lumarsel
