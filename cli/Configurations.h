#pragma once

// What the commands on a configuration share: its folder checked, and one
// configuration or several in turn.

#include "cli/Command.h"
#include "shell/ProgramState.h"

#include <filesystem>
#include <optional>

namespace lumarsel::cli {

// A folder's files after the same checks every configuration command makes;
// nullopt, said on stderr, when it is not a folder.
std::optional<ConfigurationFiles> Configuration_At(const std::filesystem::path& conf_path);

// Compiles the configuration into its bin folder, which the configurator made
// with it: without it the configuration is incomplete, and that is the error.
void Compile_Into_Bin(const ConfigurationFiles& files);

// A command on one configuration, with the file it writes when it names one.
using Configuration_Command = int (*)(const ConfigurationFiles&,
                                      const std::filesystem::path& output);

// CONFIG, and the file a command writes when it names one (the second operand).
int On_Configuration(Configuration_Command run, const Invocation& call);

// With several configurations, one line each in the order given; a failure
// does not stop the others.
int On_Each_Configuration(Configuration_Command run, const Invocation& call);

template <Configuration_Command Run> int On_One(const Invocation& call) {
    return On_Configuration(Run, call);
}

} // namespace lumarsel::cli
