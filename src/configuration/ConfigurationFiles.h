#pragma once

#include <filesystem>

namespace lumarsel {

namespace fs = std::filesystem;

// The names of a configuration's files in its folder.
inline constexpr const char* ParGen_File_Name = "ParGen.xml";
inline constexpr const char* DALI_Access_File_Name = "DALI_Access.xml";
inline constexpr const char* SDO_Server_File_Name = "SDO_Server_CANopen.xml";
inline constexpr const char* SDO_Client_File_Name = "SDO_Client_CANopen.xml";
inline constexpr const char* PDO_File_Name = "PDO_CANopen.xml";

// Full paths of one configuration's files, derived from its folder.
struct ConfigurationFiles {
    fs::path Folder; // the configuration's folder, which its lock is taken on
    fs::path ParGen;
    fs::path DALI_Access;
    fs::path SDO_Server_CANopen;
    fs::path SDO_Client_CANopen;
    fs::path PDO_CANopen;
    fs::path Bin_Dir;
    fs::path Bank1;
    fs::path Bank2;
};

// The files of the configuration in `conf_path`; all empty for an empty path
// (no configuration open).
ConfigurationFiles Configuration_Files_In(const fs::path& conf_path);

} // namespace lumarsel
