/*
 * Writes a configuration's DCF file to the path given as second operand; On_One turns the operands
 * into the files and the path that Dcf receives.
 */
#include "Commands.h"

#include "cli/Configurations.h"
#include "description_files/Dcf.h"

namespace lumarsel::cli {
namespace {

int Dcf(const ConfigurationFiles& files, const std::filesystem::path& output) {
    Write_DCF_File(files, output);
    return Exit_Ok;
}

} // namespace

Command Dcf_Command() {
    return {"dcf",
            "CONFIG OUTPUT.dcf",
            {},
            true,
            "write the EDS file followed by the unit's commissioning section (node ID and bit "
            "rate from its settings)",
            On_One<Dcf>};
}

} // namespace lumarsel::cli
