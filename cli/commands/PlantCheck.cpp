/*
 * Checks several configurations as units sharing one CAN bus. The operands become paths,
 * Plant_Units turns these into units, and Check_Plant compares them and returns failures and
 * warnings, which are printed in that order.
 */
#include "Commands.h"

#include "canopen_maps/MapTables.h"
#include "cli/UpdateChoices.h"
#include "localisation/MessageCatalogue.h"
#include "plant/PlantCheck.h"
#include "plant/PlantFile.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

int Check_Units(const Invocation& call) {
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    const Plant_Check check = Check_Plant(Plant_Units(Operand_Paths(call)), catalogue);
    for (const std::string& failure : check.Failures)
        std::printf("%s\n", failure.c_str());
    // Only warnings carry a leading word from the catalogue; failures are printed bare, which
    // tells the two apart in the output.
    for (const std::string& warning : check.Warnings)
        std::printf("%s: %s\n", catalogue[Table_Msg::Warning].c_str(), warning.c_str());
    if (check.Failures.empty() && check.Warnings.empty())
        std::printf("%s\n", catalogue[Plant_Msg::No_Shared_Identifier].c_str());
    // A failure outranks warnings: one failure and two warnings give Exit_Failed, two warnings
    // alone give Exit_Findings.
    return !check.Failures.empty() ? Exit_Failed : check.Warnings.empty() ? Exit_Ok : Exit_Findings;
}

} // namespace

Command Plant_Check_Command() {
    return {"check",
            "DIR...",
            {},
            false,
            "check the configurations in DIR as units on one CAN bus: two units with one node ID, "
            "an identifier sent by two units, an identifier a unit takes as a receive PDO that "
            "another unit sends though it is not that unit's own",
            Guarded<Check_Units>};
}

} // namespace lumarsel::cli
