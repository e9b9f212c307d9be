#pragma once

#include "localisation/MessageCatalogue.h"
#include "plant/PlantUnits.h"

#include <string>
#include <vector>

namespace lumarsel {

// Catalogue numbers of the plant's texts: its window, its check and the
// states of its units.
namespace Plant_Msg {
constexpr int Open_Button = 1850, Open_Hint = 1851, Caption = 1852, Title = 1853;
constexpr int Folder = 1854, Load = 1855, Load_Hint = 1856;
constexpr int Columns = 1857; // Unit, Node ID, Address, Last compile, Last update, Result, Progress
constexpr int Compile = 1864, Compile_Hint = 1865, Update = 1866, Update_Hint = 1867;
constexpr int Stop = 1868, Stop_Hint = 1869, Close = 1870, Close_Hint = 1871;
constexpr int Parallel = 1872, Check_Title = 1873, No_Shared_Identifier = 1874;
constexpr int Shared_Node = 1875, Sent_By_Several = 1876, Received_Not_Meant = 1877;
constexpr int Heartbeat = 1878, Emergency = 1879, SDO_Answer = 1880, Does_Not_Compile = 1881;
constexpr int Waiting = 1882, Compiling = 1883, Updating = 1884, Done = 1885, Failed = 1886;
constexpr int Not_Started = 1887, Never = 1888, Choose_Units = 1889, Summary = 1890;
constexpr int Same_Address = 1891, Interrupted = 1892, Started = 1893, Address_Hint = 1894;
constexpr int Unit_Hint = 1895, Receives_Others = 1897;
} // namespace Plant_Msg

// What stands in the way of the units sharing one CAN bus, each in a
// sentence that names the units and rows.
struct Plant_Check {
    // Two units with one node ID; an identifier sent by more than one unit
    // (a PDO, an SDO client request, a node's own heartbeat, emergency or SDO
    // answer); an identifier a unit takes as a receive PDO that another
    // unit sends, when it is not one of the sender's own transmit PDO
    // identifiers of the predefined connection set (0x180, 0x280, 0x380,
    // 0x480 plus its node ID) but another node's: a frame it was not meant
    // to take; and a receive PDO on an identifier that the predefined
    // connection set gives to another unit's receive PDOs (0x200, 0x300,
    // 0x400, 0x500 plus its node ID), a frame meant for that unit.
    std::vector<std::string> Warnings;
    // The units the image compiler refuses, with its error.
    std::vector<std::string> Failures;
};

// Checks the units as their compiled images make the devices act.
Plant_Check Check_Plant(const std::vector<Plant_Unit>& units, const MessageCatalogue& catalogue);

} // namespace lumarsel
