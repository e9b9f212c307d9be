#pragma once

#include "canopen/ConverterDictionary.h"
#include "shell/ProgramState.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel {

// The CANopen electronic data sheet (CiA 306, version 4.0) of the converter:
// its object dictionary (canopen/ConverterDictionary.h) built from the saved
// PDO table and SDO server table, and written as the file's sections.

using canopen::PDO_Entry;
using canopen::SDO_Index;
using canopen::SDO_Sub_Type;
// The tables as the EDS reads them from the configuration's files.
using EDS_Data = canopen::Dictionary_Tables;

// The moment written as creation and modification time (local clock).
struct EDS_Time {
    int Year = 2000;
    int Month = 1; // 1..12
    int Day = 1;   // 1..31
    int Hour = 0;  // 0..23
    int Minute = 0;
};

EDS_Time Local_Time_Now();

// MM-DD-YYYY.
std::string EDS_Date_Text(const EDS_Time& time);
// The 12-hour clock of CiA 306: hh:mmAM / hh:mmPM with hours 01..12.
std::string EDS_Time_Text(const EDS_Time& time);

// Reads the PDOs and manufacturer objects from the configuration's saved
// PDO_CANopen.xml and SDO_Server_CANopen.xml (a missing file holds none).
// Throws lumarsel::Error with the parser's message for a file that is not
// well-formed, naming the file and row for an SDO server row whose Index,
// SubIndex or NByte is not a number of its field's width or a PDO row whose
// Dimension is not 1 to 8, with Over_Full_Text for a list with more rows
// than a page of its table, and naming the object and its rows for the first
// object rule the SDO server rows break (TableRules.h): so no entry has
// sub-index 255, and an object with an entry for sub-index 0 has no other.
// An object on both pages with one size is one read-write entry; one on
// the write page alone is write-only (which the EDS lists rw).
EDS_Data Gather_EDS_Data(const ConfigurationFiles& files);

// The whole file's text: ASCII, CR LF line ends. An object whose one entry
// is sub-index 0 is written as a variable (ObjectType 0x7, no sub-entries);
// any other as a record with "Largest Sub-Index supported" at sub-index 0.
std::string Build_EDS_Text(const EDS_Data& data, const EDS_Time& time);

// Gathers the data and replaces `target` with the whole EDS file; on any
// failure (lumarsel::Error) nothing is written and an existing file stays as
// it was.
void Write_EDS_File(const ConfigurationFiles& files, const std::filesystem::path& target,
                    const EDS_Time& time);
void Write_EDS_File(const ConfigurationFiles& files, const std::filesystem::path& target);

} // namespace lumarsel
