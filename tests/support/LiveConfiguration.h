#pragma once

// The configuration the Live tests watch: node 5 (or another), operational
// by itself; object 0x2000.1 read and written at positions 10 and 11,
// read-only 0x2001.0 at 20, transmit PDO 0x180 + node sending 10 and 11 on
// change, and receive PDO 0x200 + node taking position 30.

#include "canopen_maps/MapTables.h"
#include "configuration/ConfigurationFiles.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel::test {

inline std::string Live_Hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

inline void Write_Live_Configuration(const ConfigurationFiles& files, int node = 5) {
    using Row = std::vector<std::string>;
    Par_Gen record = Editor_Defaults();
    record[ParGenKey::CANopen_IDDev] = std::to_string(node);
    record[ParGenKey::CANopen_Set_Operational] = "1";
    Write_ParGen(files.ParGen, record);
    Write_Table_File(SDO_Server_Table, files.SDO_Server_CANopen,
                     {TableRows{Row{"0x2000", "1", "2", "10", "11", "", "", "Lamp level"},
                                Row{"0x2001", "0", "1", "20", "", "", "", "Status"}},
                      TableRows{Row{"0x2000", "1", "2", "10", "11", "", "", "Set lamp level"}}});
    Write_Table_File(PDO_Table, files.PDO_CANopen,
                     {TableRows{Row{Live_Hex(0x200 + node), "1", "30", "", "", "", "", "", "", "",
                                    "0", "Scene in"}},
                      TableRows{Row{Live_Hex(0x180 + node), "2", "10", "11", "", "", "", "", "", "",
                                    "0", "Y", "Levels out"}}});
    std::filesystem::create_directories(files.Bin_Dir);
    Build_Images(files);
}

} // namespace lumarsel::test
