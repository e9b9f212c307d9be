#pragma once

#include "plant/PlantRunner.h"
#include "plant/PlantUnits.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumarsel {

// The plant file: one line a unit, its configuration's folder and its
// device's address, comma-separated (or as a spreadsheet saves it), after a
// header line "configuration,address". A relative folder is taken from the
// plant file's own folder.
struct Plant_Line {
    size_t Line; // in the file, from 1
    Plant_Unit Unit;
    std::string Address;
};

// Throws lumarsel::Error naming the file and line when it cannot be read,
// when a line does not hold two fields or names no configuration folder,
// and when two lines name one device address.
std::vector<Plant_Line> Read_Plant_File(const std::filesystem::path& path);

// A plant file for the units, each with the address its configuration gives
// its device (empty when the configuration does not compile): the template
// to fill in.
std::string Plant_File_Text(const std::vector<Plant_Unit>& units);

// The report of a plant update as Markdown, CSV or JSON: each unit with its
// address, node ID, the CRC of each image sent, its result with the
// reason, its attempts and seconds.
enum class Report_Format { Markdown, Csv, Json };
// By the file's extension: .csv, .json, else Markdown.
Report_Format Report_Format_Of(const std::filesystem::path& path);
std::string Plant_Report(const std::vector<Unit_Report>& units, Report_Format format);

} // namespace lumarsel
