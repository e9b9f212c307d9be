#pragma once

#include "localisation/MessageCatalogue.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumarsel {

// A plant has many converters that differ only in node ID, IP address and
// DALI list: each unit's configuration is made from a template folder.

struct Unit_Values {
    std::string Node_ID;    // CANopen_IDDev, as typed
    std::string IP_Address; // dotted, MTCPs_IP1..4 as typed
    // A DALI_Access.xml to use in place of the template's, copied as it is.
    std::optional<std::filesystem::path> DALI_From;
};

// Makes the configuration folder `new_dir` from `template_dir`: its five
// configuration files byte for byte and an empty bin folder, except that
// ParGen.xml gets the unit's node ID and IP address (rewritten by the
// editor's writer) and, when given, DALI_Access.xml is DALI_From's bytes.
// Everything is checked before anything is written: the template's ParGen.xml
// must exist and hold all its keys (so that the rewrite changes no other
// value the images see), the unit's record must pass the editor's checks
// (their message, from `catalogue`, is the error), and DALI_From must read
// as a DALI list. `new_dir` must not exist, or hold none of a
// configuration's files (an empty folder, or a new configuration's with an
// empty bin folder); it gets all its files or none, an existing folder under
// its lock. Throws lumarsel::Error.
void Derive_Unit(const std::filesystem::path& template_dir, const std::filesystem::path& new_dir,
                 const Unit_Values& unit, const MessageCatalogue& catalogue);

} // namespace lumarsel
