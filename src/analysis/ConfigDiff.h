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

// Every saved value of a configuration folder through the readers of its
// files: each ParGen key, each DALI element, each cell of each used map row
// (named by file, section, row and attribute). Throws lumarsel::Error as the
// readers do.
Named_Values Configuration_Values(const ConfigurationFiles& files);
// Every decoded field of an image, named by section and field; the image's
// length and problems are values too.
Named_Values Image_Values(const Image_Dump& dump);

// One line per name whose value differs, in the order of `a` (then the names
// only `b` has): NAME: "A" -> "B", (none) standing for a missing value.
std::vector<std::string> Differences(const Named_Values& a, const Named_Values& b);

} // namespace lumarsel
