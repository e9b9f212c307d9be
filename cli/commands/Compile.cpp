/*
 * Compiles one or more configurations into their bin folders, handing Compile to
 * On_Each_Configuration to run on each.
 */
#include "Commands.h"

#include "cli/Configurations.h"

namespace lumarsel::cli {
namespace {

// The path goes unused; it is there because the shared runners call routines with this signature.
int Compile(const ConfigurationFiles& files, const std::filesystem::path&) {
    Compile_Into_Bin(files);
    return Exit_Ok;
}

int Compile_Each(const Invocation& call) {
    return On_Each_Configuration(Compile, call);
}

} // namespace

Command Compile_Command() {
    return {"compile",
            "CONFIG...",
            {},
            true,
            "compile the configuration's saved files into the device images in CONFIG/bin; with "
            "several, one line per configuration (OK or the error)",
            Compile_Each};
}

} // namespace lumarsel::cli
