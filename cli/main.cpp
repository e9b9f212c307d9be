// lumarsel-cli: the configurator's checks and image compiler without windows,
// over the same core, for scripts and continuous integration.

#include "canopen_maps/MapTables.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "description_files/Eds.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "localisation/MessageCatalogue.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace lumarsel;

constexpr int Exit_Ok = 0;
constexpr int Exit_Failed = 1;
constexpr int Exit_Usage = 2;

constexpr const char* Usage =
    "usage: lumarsel-cli [--workspace DIR] COMMAND [--] CONFIG\n"
    "       lumarsel-cli [--workspace DIR] eds [--] CONFIG OUTPUT.eds\n"
    "\n"
    "CONFIG is the configuration's folder; with --workspace it is the\n"
    "name of a configuration in the workspace DIR (DIR/PROJECTS/CONFIG),\n"
    "and check speaks the language saved in that workspace.\n"
    "\n"
    "Commands:\n"
    "  compile   compile the configuration's saved files into the\n"
    "            device images in CONFIG/bin\n"
    "  check     check the configuration's saved files as the editors\n"
    "            do on OK; prints one line per failing file\n"
    "  eds       write the configuration's CANopen EDS file to\n"
    "            OUTPUT.eds, as step 7 does\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this help\n"
    "  --workspace DIR   the configurator's workspace folder\n"
    "  --                end of options: what follows is not an option,\n"
    "                    even when it begins with -\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage.\n";

// The general parameters as the editor would check them on OK: the saved
// values, with the editor's defaults for absent keys.
std::optional<std::string> Check_ParGen(const fs::path& path, const MessageCatalogue& catalogue) {
    try {
        const int message = Controllo_Dati(With_Editor_Defaults(Read_ParGen(path)));
        if (message == 0) return std::nullopt;
        return catalogue[message];
    } catch (const Error& error) {
        return std::string(error.what());
    }
}

template <const TableDesc& Table>
std::optional<std::string> Check_Map(const fs::path& path, const MessageCatalogue& catalogue) {
    return Check_Table_File(Table, path, catalogue);
}

// One saved file of a configuration and its check: nullopt when it passes,
// otherwise the text the user would be shown.
struct File_Check {
    fs::path ConfigurationFiles::*File;
    std::optional<std::string> (*Check)(const fs::path&, const MessageCatalogue&);
};

const File_Check File_Checks[] = {
    {&ConfigurationFiles::ParGen, Check_ParGen},
    {&ConfigurationFiles::SDO_Server_CANopen, Check_Map<SDO_Server_Table>},
    {&ConfigurationFiles::SDO_Client_CANopen, Check_Map<SDO_Client_Table>},
    {&ConfigurationFiles::PDO_CANopen, Check_Map<PDO_Table>},
};

// The texts check prints: the built-in English, or the language saved in the
// workspace that --workspace names.
MessageCatalogue& Catalogue() {
    static MessageCatalogue catalogue;
    return catalogue;
}

int Check(const ConfigurationFiles& files) {
    const MessageCatalogue& catalogue = Catalogue();
    int status = Exit_Ok;
    for (const File_Check& check : File_Checks) {
        const fs::path& path = files.*check.File;
        if (const auto failure = check.Check(path, catalogue)) {
            std::printf("%s: %s\n", Path_Text(path.filename()).c_str(), failure->c_str());
            status = Exit_Failed;
        }
    }
    return status;
}

int Compile(const ConfigurationFiles& files) {
    Write_Images(files, Compile_Images(files));
    return Exit_Ok;
}

int Eds(const ConfigurationFiles& files, const fs::path& output) {
    Write_EDS_File(files, output);
    return Exit_Ok;
}

struct Command {
    std::string_view Name;
    int (*Run)(const ConfigurationFiles&);
    // A command that writes one named file takes its path after CONFIG_DIR.
    int (*Run_To)(const ConfigurationFiles&, const fs::path&) = nullptr;
};

const Command Commands[] = {
    {"compile", Compile},
    {"check", Check},
    {"eds", nullptr, Eds},
};

const Command* Find_Command(std::string_view name) {
    for (const Command& command : Commands) {
        if (command.Name == name) return &command;
    }
    return nullptr;
}

struct Arguments {
    bool Help = false;
    bool Wrong = false; // an option without its value
    std::optional<std::string_view> Workspace;
    std::vector<std::string_view> Operands;
};

// Options may stand anywhere before "--"; everything after it is an operand.
Arguments Parse_Arguments(int argc, char** argv) {
    Arguments arguments;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && (arg == "-h" || arg == "--help")) {
            arguments.Help = true;
        } else if (!options_ended && arg == "--workspace") {
            if (++i < argc && *argv[i] != '\0')
                arguments.Workspace = argv[i];
            else
                arguments.Wrong = true;
        } else if (!options_ended && arg.substr(0, 12) == "--workspace=") {
            arguments.Workspace = arg.substr(12);
            arguments.Wrong = arguments.Workspace->empty();
        } else {
            arguments.Operands.push_back(arg);
        }
    }
    return arguments;
}

// Without a workspace CONFIG is a folder and the texts are English; with one,
// CONFIG names a configuration in its PROJECTS and the texts follow its
// saved language, as the configurator started there would show them.
std::optional<fs::path> Configuration_Folder(const Arguments& arguments, std::string_view config) {
    Catalogue().Fill_Default_Language();
    if (!arguments.Workspace) return fs::u8path(config);
    ProgramState state;
    state.Exe_Dir = fs::u8path(*arguments.Workspace);
    std::error_code ec;
    if (!fs::is_directory(state.Exe_Dir, ec)) {
        std::fprintf(stderr, "lumarsel-cli: %s is not a folder\n",
                     Path_Text(state.Exe_Dir).c_str());
        return std::nullopt;
    }
    Read_Settings(state);
    Load_Language(Catalogue(), state.Language_Dir, state.Language_Name);
    return state.Projects_Dir / fs::u8path(config);
}

int Run(const Command& command, const fs::path& conf_path, const fs::path& output) {
    std::error_code ec;
    if (!fs::is_directory(conf_path, ec)) {
        std::fprintf(stderr, "lumarsel-cli: %s is not a folder\n", Path_Text(conf_path).c_str());
        return Exit_Failed;
    }
    try {
        const ConfigurationFiles files = Configuration_Files_In(conf_path);
        return command.Run_To ? command.Run_To(files, output) : command.Run(files);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumarsel-cli: %s\n", error.what());
        return Exit_Failed;
    }
}

} // namespace

int main(int argc, char** argv) {
    const Arguments arguments = Parse_Arguments(argc, argv);
    if (arguments.Help) {
        std::fputs(Usage, stdout);
        return Exit_Ok;
    }
    const auto& operands = arguments.Operands;
    const Command* command = operands.empty() ? nullptr : Find_Command(operands[0]);
    if (arguments.Wrong || command == nullptr || operands.size() != (command->Run_To ? 3u : 2u)) {
        std::fputs(Usage, stderr);
        return Exit_Usage;
    }
    const std::optional<fs::path> conf_path = Configuration_Folder(arguments, operands[1]);
    if (!conf_path) return Exit_Failed;
    return Run(*command, *conf_path, operands.size() == 3 ? fs::u8path(operands[2]) : fs::path());
}
