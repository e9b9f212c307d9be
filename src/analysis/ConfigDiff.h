#pragma once

#include "analysis/ImageDump.h"
#include "shell/ProgramState.h"

#include <string>
#include <vector>

namespace lumarsel {

// A configuration or an image as a list of named values, so that two of them
// can be compared field by field.
struct Named_Value {
    std::string Name;
    std::string Value;
};
using Named_Values = std::vector<Named_Value>;

// Every saved value of the settings of a configuration folder through the
// readers of its files: each ParGen key, each DALI element (named by file
// and element, so a DALI device by its number). Throws lumarsel::Error as
// the readers do.
Named_Values Configuration_Values(const ConfigurationFiles& files);

// What differs between two configuration folders: the lines of Differences
// for the settings, then the rows of each page of the map tables, matched
// by their key (the node, index and sub-index of an SDO row, the COB-ID of a
// PDO: the values, however typed), the n-th row of a key in A with the n-th
// of that key in B. A row only A has is one line, "deleted", one only B has
// "added"; a matched row out of the order of the others "moved"; a cell of
// a matched row that differs one line as Differences writes it, the row
// named by its place in A and its key. Throws lumarsel::Error as the
// readers do.
std::vector<std::string> Configuration_Differences(const ConfigurationFiles& a,
                                                   const ConfigurationFiles& b);
// Every decoded field of an image, named by section and field; the image's
// length and problems are values too.
Named_Values Image_Values(const Image_Dump& dump);

// One line per name whose value differs, in the order of `a` (then the names
// only `b` has): NAME: "A" -> "B", (none) standing for a missing value.
std::vector<std::string> Differences(const Named_Values& a, const Named_Values& b);

} // namespace lumarsel
