/*
 * Resolves the CONFIG operand of a command to a folder and runs the command on it, once or for
 * several configurations in turn. Run_On turns a missing folder or a thrown exception into an
 * Outcome, so its callers decide where the error goes: to stderr for one configuration, on that
 * configuration's own line of stdout for several.
 */
#include "Configurations.h"

#include "cli/Invocation.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/ImageCompiler.h"

#include <cstdio>
#include <exception>
#include <string>

namespace lumarsel::cli {

namespace fs = std::filesystem;

namespace {

// A command's exit status on one configuration, and the error's text when it
// ended with one.
struct Outcome {
    int Status = Exit_Ok;
    std::optional<std::string> Error;
};

Outcome Run_On(Configuration_Command run, const fs::path& conf_path, const fs::path& output) {
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be queried is reported like a
    // missing folder.
    if (!fs::is_directory(conf_path, ec))
        return {Exit_Failed, Path_Text(conf_path) + " is not a folder"};
    try {
        return {run(Configuration_Files_In(conf_path), output), {}};
    } catch (const std::exception& error) {
        return {Exit_Failed, std::string(error.what())};
    }
}

} // namespace

std::optional<ConfigurationFiles> Configuration_At(const fs::path& conf_path) {
    std::error_code ec;
    if (!fs::is_directory(conf_path, ec)) {
        std::fprintf(stderr, "lumarsel-cli: %s is not a folder\n", Path_Text(conf_path).c_str());
        return std::nullopt;
    }
    return Configuration_Files_In(conf_path);
}

void Compile_Into_Bin(const ConfigurationFiles& files) {
    std::error_code ec;
    if (!fs::is_directory(files.Bin_Dir, ec))
        throw Error(Path_Text(files.Folder) + " has no bin folder for the images");
    Build_Images(files);
}

int On_Configuration(Configuration_Command run, const Invocation& call) {
    const std::optional<fs::path> conf_path = Configuration_Folder(call, call.Operands[0]);
    if (!conf_path) return Exit_Failed;
    // A command with a single operand word gets an empty output path here.
    const Outcome outcome =
        Run_On(run, *conf_path, call.Operands.size() > 1 ? call.Operand(1) : fs::path());
    if (outcome.Error) std::fprintf(stderr, "lumarsel-cli: %s\n", outcome.Error->c_str());
    return outcome.Status;
}

int On_Each_Configuration(Configuration_Command run, const Invocation& call) {
    // One configuration keeps the command's own status, such as 3 for findings; with several, each
    // status but 0 becomes 1.
    if (call.Operands.size() == 1) return On_Configuration(run, call);
    int status = Exit_Ok;
    for (const std::string& config : call.Operands) {
        const std::optional<fs::path> conf_path = Configuration_Folder(call, config);
        // Configuration_Folder gives nullopt only for an unusable workspace, which the remaining
        // configurations share, so the loop ends here.
        if (!conf_path) return Exit_Failed;
        const Outcome outcome = Run_On(run, *conf_path, fs::path());
        std::printf("%s: %s\n", config.c_str(), outcome.Error ? outcome.Error->c_str() : "OK");
        if (outcome.Status != Exit_Ok) status = Exit_Failed;
    }
    return status;
}

} // namespace lumarsel::cli
