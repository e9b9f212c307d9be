/*
 * Makes a new unit's configuration from a template folder. Derive collects the unit's own values
 * from the options, leaves the work to Derive_Unit and prints its report line by line.
 */
#include "Commands.h"

#include "localisation/MessageCatalogue.h"
#include "plant/Derive.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

int Derive(const Invocation& call) {
    // Dereferenced without a check because the command's entry marks both options as required with
    // true; dropping that mark would make this a null dereference.
    Unit_Values unit{*call.Option("--node-id"), *call.Option("--ip"), {}};
    // Without the option DALI_From stays an empty path.
    if (const std::string* dali = call.Option("--dali-from")) unit.DALI_From = fs::u8path(*dali);
    unit.Keep_COB_IDs = call.Option("--keep-cob-ids") != nullptr;
    MessageCatalogue catalogue;
    // Filled before Derive_Unit gets it, since a new catalogue is given its texts by this call.
    catalogue.Fill_Default_Language();
    const Derive_Report report = Derive_Unit(call.Operand(0), call.Operand(1), unit, catalogue);
    for (const std::string& line : Report_Lines(report))
        std::printf("%s\n", line.c_str());
    return Exit_Ok;
}

} // namespace

Command Derive_Command() {
    return {"derive",
            "TEMPLATE_DIR NEW_DIR",
            {{"--node-id", "N", true},
             {"--ip", "A.B.C.D", true},
             {"--dali-from", "FILE"},
             {"--keep-cob-ids"}},
            false,
            "make the configuration NEW_DIR from TEMPLATE_DIR with another node ID and IP address "
            "and, with --dali-from, FILE as its DALI list; the PDO COB-IDs and SDO client nodes "
            "that follow the template's node ID in CANopen's predefined connection set move to N "
            "(one line each says which rows moved and which stayed), unless --keep-cob-ids; "
            "nothing else changes",
            Guarded<Derive>};
}

} // namespace lumarsel::cli
