#pragma once

#include "localisation/MessageCatalogue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

// A plant has many converters that differ only in node ID, IP address and
// DALI list: each unit's configuration is made from a template folder.

struct Unit_Values {
    std::string Node_ID;    // CANopen_IDDev, as typed
    std::string IP_Address; // dotted, MTCPs_IP1..4 as typed
    // A DALI_Access.xml to use in place of the template's, copied as it is.
    std::optional<std::filesystem::path> DALI_From;
    // Leaves every identifier as the template has it, those that follow its
    // node ID too.
    bool Keep_COB_IDs = false;
};

// A map row's identifier that may follow the node ID: a PDO's COB-ID, or
// the node an SDO client row talks to.
struct Identifier_Row {
    const char* File;
    const char* List;
    size_t Row; // from 1
    const char* Attribute;
    std::string From;
    std::string To; // as From when it stays
    enum class Why { Moved, Not_Node_Based, Asked_To_Keep, Same_Node } Reason;
};

struct Derive_Report {
    int32_t Template_Node = 0; // as the images take the template's node ID
    int32_t Unit_Node = 0;
    std::vector<Identifier_Row> Rows;
};

// One line per identifier: which rows moved with the node ID, which stayed
// and why.
std::vector<std::string> Report_Lines(const Derive_Report& report);

// Makes the configuration folder `new_dir` from `template_dir`: its five
// configuration files byte for byte and an empty bin folder, except that
// ParGen.xml gets the unit's node ID and IP address (rewritten by the
// editor's writer) and, when given, DALI_Access.xml is DALI_From's bytes;
// and that the identifiers that follow the template's node ID in CANopen's
// predefined connection set move to the unit's node ID (unless Keep_COB_IDs):
// a PDO COB-ID of 0x180, 0x200, 0x280, 0x300, 0x380, 0x400, 0x480 or 0x500
// plus the template's node, and an SDO client row naming the template's own
// node (whose SDO identifiers are 0x580 and 0x600 plus that node). A table
// with a moved row is written by the tables' writer, the others are copied.
// Everything is checked before anything is written: the template's ParGen.xml
// must exist and hold all its keys (so that the rewrite changes no other
// value the images see), the unit's record must pass the editor's checks
// (their message, from `catalogue`, is the error), and DALI_From must read
// as a DALI list. `new_dir` must not exist, or hold none of a
// configuration's files (an empty folder, or a new configuration's with an
// empty bin folder); it gets all its files or none, an existing folder under
// its lock. Throws lumarsel::Error.
Derive_Report Derive_Unit(const std::filesystem::path& template_dir,
                          const std::filesystem::path& new_dir, const Unit_Values& unit,
                          const MessageCatalogue& catalogue);

} // namespace lumarsel
