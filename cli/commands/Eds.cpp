/*
 * Writes a configuration's EDS file to the path given as second operand; On_One resolves the
 * operands, and Write_EDS_File does the writing.
 */
#include "Commands.h"

#include "cli/Configurations.h"
#include "description_files/Eds.h"

namespace lumarsel::cli {
namespace {

int Eds(const ConfigurationFiles& files, const std::filesystem::path& output) {
    Write_EDS_File(files, output);
    return Exit_Ok;
}

} // namespace

Command Eds_Command() {
    return {"eds",
            "CONFIG OUTPUT.eds",
            {},
            true,
            "write the configuration's CANopen EDS file to OUTPUT.eds, as step 7 does",
            On_One<Eds>};
}

} // namespace lumarsel::cli
