/*
 * Builds the text of a plant file from the folders named on the command line and writes it to
 * stdout, so that it can be redirected into the file that the plant update reads.
 */
#include "Commands.h"

#include "cli/UpdateChoices.h"
#include "plant/PlantFile.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

int List_Units(const Invocation& call) {
    const std::string text = Plant_File_Text(Plant_Units(Operand_Paths(call)));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return Exit_Ok;
}

} // namespace

Command Plant_List_Command() {
    return {"list",
            "DIR...",
            {},
            false,
            "print a plant file for the configurations in DIR (a configuration, a folder of them "
            "or a workspace): one line a unit, its folder and the address its configuration gives "
            "its device",
            Guarded<List_Units>};
}

} // namespace lumarsel::cli
