#pragma once

#include "cli/Command.h"
#include "localisation/MessageCatalogue.h"
#include "shell/ProgramState.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel::cli {

// The texts the commands print: the built-in English, or the language saved
// in the workspace that --workspace names.
MessageCatalogue& Catalogue();

// Without a workspace CONFIG is a folder and the texts are English; with one,
// CONFIG names a configuration in its PROJECTS and the texts follow its
// saved language, as the configurator started there would show them.
// nullopt, said on stderr, when the workspace is not a folder.
std::optional<std::filesystem::path> Configuration_Folder(const Invocation& call,
                                                          const std::string& config);

// The settings and folders of the workspace --workspace names; nullopt
// without one. Call after Configuration_Folder.
std::optional<ProgramState> Workspace_State(const Invocation& call);

} // namespace lumarsel::cli
