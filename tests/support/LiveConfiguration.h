#pragma once

// The configuration the Live tests watch: node 5, operational by itself;
// object 0x2000.1 read and written at positions 10 and 11, read-only
// 0x2001.0 at 20, and transmit PDO 0x185 sending 10 and 11 on change.

#include "canopen_maps/MapTables.h"
#include "configuration/ConfigurationFiles.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel::test {

inline void Write_Live_Configuration(const ConfigurationFiles& files) {
    using Row = std::vector<std::string>;
    Par_Gen record = Editor_Defaults();
    record[ParGenKey::CANopen_IDDev] = "5";
    record[ParGenKey::CANopen_Set_Operational] = "1";
    Write_ParGen(files.ParGen, record);
    Write_Table_File(SDO_Server_Table, files.SDO_Server_CANopen,
                     {TableRows{Row{"0x2000", "1", "2", "10", "11", "", "", "Lamp level"},
                                Row{"0x2001", "0", "1", "20", "", "", "", "Status"}},
                      TableRows{Row{"0x2000", "1", "2", "10", "11", "", "", "Set lamp level"}}});
    Write_Table_File(PDO_Table, files.PDO_CANopen,
                     {TableRows{}, TableRows{Row{"0x185", "2", "10", "11", "", "", "", "", "", "",
                                                 "0", "Y", "Levels out"}}});
    std::filesystem::create_directories(files.Bin_Dir);
    Build_Images(files);
}

} // namespace lumarsel::test
