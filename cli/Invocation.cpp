/*
 * Reads a parsed command's options and turns its CONFIG operand into a folder.
 * Configuration_Folder also fills the shared catalogue the commands print from, so it has to run
 * before a text is taken from there.
 */
#include "Invocation.h"

#include "common/FileIo.h"
#include "shell/Settings.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace lumarsel::cli {

namespace fs = std::filesystem;

const std::string* Invocation::Option(const std::string& name) const {
    // A flag has no value to point to, so its callers get the address of this string; being
    // static, it outlives the call.
    static const std::string flag_given;
    const CLI::Option* option = Parsed ? Parsed->get_option_no_throw(name) : nullptr;
    if (option == nullptr || option->count() == 0) return nullptr;
    if (option->get_type_size() == 0) return &flag_given;
    // The pointer leads into CLI11's own results, so it is good only while the parser lives.
    return &option->results().back();
}

MessageCatalogue& Catalogue() {
    static MessageCatalogue catalogue;
    return catalogue;
}

std::optional<ProgramState> Workspace_State(const Invocation& call) {
    if (!call.Workspace) return std::nullopt;
    ProgramState state;
    state.Exe_Dir = fs::u8path(*call.Workspace);
    Read_Settings(state);
    return state;
}

std::optional<fs::path> Configuration_Folder(const Invocation& call, const std::string& config) {
    Catalogue().Fill_Default_Language();
    if (!call.Workspace) return fs::u8path(config);
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(*call.Workspace), ec)) {
        std::fprintf(stderr, "lumarsel-cli: %s is not a folder\n", call.Workspace->c_str());
        return std::nullopt;
    }
    // The dereference holds because the case without a workspace has returned above.
    ProgramState state = *Workspace_State(call);
    Load_Language(Catalogue(), state.Language_Dir, state.Language_Name);
    return state.Projects_Dir / fs::u8path(config);
}

} // namespace lumarsel::cli
