#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/ProgramState.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumarsel {

constexpr int Exit_Ok = 0;
constexpr int Exit_Failed = 1;
constexpr int Exit_Usage = 2;
// The command ran and found something: conflicts, differences, a damaged image.
constexpr int Exit_Findings = 3;

// What the command line asked for, once parsed.
struct Invocation {
    std::vector<std::string> Operands;
    std::map<std::string, std::string> Options; // the options given; a flag's value is empty
    std::optional<std::string> Workspace;

    const std::string* Option(const std::string& name) const {
        const auto found = Options.find(name);
        return found == Options.end() ? nullptr : &found->second;
    }
    std::filesystem::path Operand(size_t i) const { return std::filesystem::u8path(Operands[i]); }
};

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

} // namespace lumarsel
