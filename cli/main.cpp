// lumarsel-cli: the configurator's checks and image compiler without windows,
// over the same core, for scripts and continuous integration.

#include "analysis/ConfigDiff.h"
#include "analysis/DataArrayMap.h"
#include "analysis/ImageDump.h"
#include "analysis/MapPicture.h"
#include "analysis/MappingSheet.h"
#include "canopen_maps/MapTables.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/ProgramArguments.h"
#include "description_files/Dcf.h"
#include "description_files/Eds.h"
#include "general_parameters/ParGen.h"
#include "images/ImageCompiler.h"
#include "localisation/MessageCatalogue.h"
#include "plant/Derive.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "spreadsheet/TableCsv.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace lumarsel;

constexpr int Exit_Ok = 0;
constexpr int Exit_Failed = 1;
constexpr int Exit_Usage = 2;
// The command ran and found something: conflicts, differences, a damaged image.
constexpr int Exit_Findings = 3;

constexpr const char* Usage =
    "usage: lumarsel-cli [--workspace DIR] COMMAND [--] CONFIG\n"
    "       lumarsel-cli [--workspace DIR] compile [--] CONFIG...\n"
    "       lumarsel-cli [--workspace DIR] eds [--] CONFIG OUTPUT.eds\n"
    "       lumarsel-cli [--workspace DIR] dcf [--] CONFIG OUTPUT.dcf\n"
    "       lumarsel-cli derive --node-id N --ip A.B.C.D [--dali-from FILE]\n"
    "                    [--] TEMPLATE_DIR NEW_DIR\n"
    "       lumarsel-cli [--workspace DIR] export-csv|import-csv [--] CONFIG CSV_DIR\n"
    "       lumarsel-cli map [--svg FILE] [--png FILE] [--] CONFIG_DIR\n"
    "       lumarsel-cli [--workspace DIR] doc [--csv] [--output FILE] [--] CONFIG\n"
    "       lumarsel-cli dump [--json] [--] IMAGE\n"
    "       lumarsel-cli diff [--] A B\n"
    "\n"
    "CONFIG is the configuration's folder; with --workspace it is the\n"
    "name of a configuration in the workspace DIR (DIR/PROJECTS/CONFIG),\n"
    "and check speaks the language saved in that workspace.\n"
    "\n"
    "Commands:\n"
    "  compile   compile the configuration's saved files into the\n"
    "            device images in CONFIG/bin; with several, one line\n"
    "            per configuration (OK or the error)\n"
    "  check     check the configuration's saved files as the editors\n"
    "            do on OK; prints one line per failing file\n"
    "  eds       write the configuration's CANopen EDS file to\n"
    "            OUTPUT.eds, as step 7 does\n"
    "  dcf       write the EDS file followed by the unit's commissioning\n"
    "            section (node ID and bit rate from its settings)\n"
    "  derive    make the configuration NEW_DIR from TEMPLATE_DIR with\n"
    "            another node ID and IP address and, with --dali-from,\n"
    "            FILE as its DALI list; nothing else changes\n"
    "  export-csv  write the map tables (one CSV file per page) and\n"
    "              the DALI list as CSV files into CSV_DIR\n"
    "  import-csv  read the CSV files in CSV_DIR, check them as the\n"
    "              editors do on OK and save them into the\n"
    "              configuration's files\n"
    "  map       print the conflicts between the map tables (positions\n"
    "            of the data array, COB-IDs, SDO objects); --svg and\n"
    "            --png also draw the data array's positions into FILE\n"
    "  doc       print the mapping sheet of the saved map tables (every\n"
    "            mapping and the conflicts) as Markdown, or CSV with\n"
    "            --csv; --output writes it to FILE\n"
    "  dump      decode bank1.bin or bank2.bin into readable text, or\n"
    "            JSON with --json\n"
    "  diff      compare two configuration folders or two images,\n"
    "            one line per field that differs\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this help\n"
    "  --workspace DIR   the configurator's workspace folder\n"
    "  --                end of options: what follows is not an option,\n"
    "                    even when it begins with -\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage, 3 findings (map:\n"
    "warnings, dump: a damaged image, diff: differences).\n";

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

// The texts check prints: the built-in English, or the language saved in the
// workspace that --workspace names.
MessageCatalogue& Catalogue() {
    static MessageCatalogue catalogue;
    return catalogue;
}

// Prints a file's failure, the text the user would be shown; true when it
// passes.
bool Passes(const fs::path& path, const std::optional<std::string>& failure) {
    if (failure) std::printf("%s: %s\n", Path_Text(path.filename()).c_str(), failure->c_str());
    return !failure;
}

// The general parameters, then each map table.
int Check(const ConfigurationFiles& files) {
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    const MessageCatalogue& catalogue = Catalogue();
    bool passed = Passes(files.ParGen, Check_ParGen(files.ParGen, catalogue));
    for (const Configuration_Table& table : Configuration_Tables) {
        const fs::path& path = files.*table.File;
        passed &= Passes(path, Check_Table_File(table.Table, path, catalogue));
    }
    return passed ? Exit_Ok : Exit_Failed;
}

int Compile(const ConfigurationFiles& files) {
    Build_Images(files);
    return Exit_Ok;
}

int Eds(const ConfigurationFiles& files, const fs::path& output) {
    Write_EDS_File(files, output);
    return Exit_Ok;
}

int Dcf(const ConfigurationFiles& files, const fs::path& output) {
    Write_DCF_File(files, output);
    return Exit_Ok;
}

int Export_Csv(const ConfigurationFiles& files, const fs::path& folder) {
    Export_Configuration_Csv(files, folder, Catalogue());
    return Exit_Ok;
}

int Import_Csv(const ConfigurationFiles& files, const fs::path& folder) {
    Import_Configuration_Csv(files, folder, Catalogue());
    return Exit_Ok;
}

// Options that take a value consume the argument after them.
struct Option_Spec {
    std::string_view Name;
    bool Takes_Value;
};
const Option_Spec Option_Specs[] = {
    {"--svg", true},     {"--png", true},       {"--json", false},
    {"--csv", false},    {"--output", true},    {"--workspace", true},
    {"--node-id", true}, {"--dali-from", true}, {"--ip", true}};
// Every command that takes a configuration takes it by name in a workspace.
constexpr std::string_view Workspace_Option = "--workspace";

struct Arguments {
    bool Help = false;
    bool Bad_Option = false; // an option without its value, or with an empty one
    std::vector<std::string_view> Operands;
    std::map<std::string_view, std::string_view> Options;
};

// A folder's files after the same checks every configuration command makes.
std::optional<ConfigurationFiles> Configuration_At(const fs::path& conf_path) {
    std::error_code ec;
    if (!fs::is_directory(conf_path, ec)) {
        std::fprintf(stderr, "lumarsel-cli: %s is not a folder\n", Path_Text(conf_path).c_str());
        return std::nullopt;
    }
    return Configuration_Files_In(conf_path);
}

int Map(const Arguments& arguments) {
    const auto files = Configuration_At(fs::u8path(arguments.Operands[1]));
    if (!files) return Exit_Failed;
    // A configuration the compiler refuses fails here with the same error.
    Compile_Images(*files);
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    const Data_Array_Map map = Build_Data_Array_Map(Read_Configuration_Maps(*files));
    for (const Map_Warning& warning : map.Warnings)
        std::printf("%s\n", Warning_Text(warning, catalogue).c_str());
    if (map.Warnings.empty()) std::printf("%s\n", catalogue[Map_Msg::No_Conflicts].c_str());
    const auto& options = arguments.Options;
    if (const auto svg = options.find("--svg"); svg != options.end())
        Write_File_Whole(fs::u8path(svg->second), Map_SVG(map, catalogue));
    if (const auto png = options.find("--png"); png != options.end())
        Write_File_Whole(fs::u8path(png->second), Map_PNG(map));
    return Has_Warnings(map) ? Exit_Findings : Exit_Ok;
}

int Derive(const Arguments& arguments) {
    const auto& options = arguments.Options;
    Unit_Values unit{std::string(options.at("--node-id")), std::string(options.at("--ip")), {}};
    if (const auto dali = options.find("--dali-from"); dali != options.end())
        unit.DALI_From = fs::u8path(dali->second);
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    Derive_Unit(fs::u8path(arguments.Operands[1]), fs::u8path(arguments.Operands[2]), unit,
                catalogue);
    return Exit_Ok;
}

std::optional<fs::path> Configuration_Folder(const Arguments& arguments, std::string_view config);

// The sheet names the configuration by its folder, as the configurator does.
int Doc(const Arguments& arguments) {
    const auto conf_path = Configuration_Folder(arguments, arguments.Operands[1]);
    const auto files = conf_path ? Configuration_At(*conf_path) : std::nullopt;
    if (!files) return Exit_Failed;
    const std::string name = Path_Text(fs::weakly_canonical(*conf_path).filename());
    const Mapping_Sheet sheet = Saved_Mapping_Sheet(*files, name, Catalogue());
    const std::string text = arguments.Options.count("--csv") ? Sheet_CSV(sheet, Catalogue())
                                                              : Sheet_Markdown(sheet, Catalogue());
    if (const auto output = arguments.Options.find("--output"); output != arguments.Options.end())
        Write_File_Whole(fs::u8path(output->second), text);
    else
        std::fwrite(text.data(), 1, text.size(), stdout);
    return Exit_Ok;
}

int Dump(const Arguments& arguments) {
    const Image_Dump dump = Read_Image_Dump(fs::u8path(arguments.Operands[1]));
    const std::string text = arguments.Options.count("--json") ? Dump_JSON(dump) : Dump_Text(dump);
    std::fputs(text.c_str(), stdout);
    return dump.Problems.empty() ? Exit_Ok : Exit_Findings;
}

// Two folders compare by their saved values, two images by their decoded
// fields.
int Diff(const Arguments& arguments) {
    const fs::path a = fs::u8path(arguments.Operands[1]), b = fs::u8path(arguments.Operands[2]);
    std::error_code ec;
    const bool folders = fs::is_directory(a, ec);
    if (folders != fs::is_directory(b, ec))
        throw Error("compare two configuration folders or two images, not one of each");
    Named_Values values[2];
    if (folders) {
        for (size_t i = 0; i < 2; ++i) {
            const ConfigurationFiles files = Configuration_Files_In(i == 0 ? a : b);
            Compile_Images(files);
            values[i] = Configuration_Values(files);
        }
    } else {
        const Image_Dump dumps[2] = {Read_Image_Dump(a), Read_Image_Dump(b)};
        // Images of two compiles describe no device: nothing to compare.
        for (const Image_Dump& dump : dumps)
            if (dump.Pair_Fault) throw Error(*dump.Pair_Fault);
        if (dumps[0].Kind != dumps[1].Kind)
            throw Error(Path_Text(a) + " and " + Path_Text(b) + " are not the same kind of image");
        values[0] = Image_Values(dumps[0]);
        values[1] = Image_Values(dumps[1]);
    }
    const std::vector<std::string> lines = Differences(values[0], values[1]);
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    if (lines.empty()) std::printf("no differences\n");
    return lines.empty() ? Exit_Ok : Exit_Findings;
}

struct Command {
    std::string_view Name;
    int (*Run)(const ConfigurationFiles&);
    // A command that writes one named file takes its path after CONFIG_DIR.
    int (*Run_To)(const ConfigurationFiles&, const fs::path&) = nullptr;
    // A command that reads its own operands (and options) takes this many.
    int (*Run_Arguments)(const Arguments&) = nullptr;
    size_t Operand_Count = 0;
    std::vector<std::string_view> Allowed_Options{};
    std::vector<std::string_view> Required_Options{};
    // Takes one or more configurations and runs on each.
    bool Each = false;
};

const Command Commands[] = {
    {"compile", Compile, nullptr, nullptr, 0, {}, {}, true},
    {"check", Check},
    {"eds", nullptr, Eds},
    {"dcf", nullptr, Dcf},
    {"derive",
     nullptr,
     nullptr,
     Derive,
     2,
     {"--node-id", "--ip", "--dali-from"},
     {"--node-id", "--ip"}},
    {"export-csv", nullptr, Export_Csv},
    {"import-csv", nullptr, Import_Csv},
    {"map", nullptr, nullptr, Map, 1, {"--svg", "--png"}},
    {"doc", nullptr, nullptr, Doc, 1, {"--csv", "--output", "--workspace"}},
    {"dump", nullptr, nullptr, Dump, 1, {"--json"}},
    {"diff", nullptr, nullptr, Diff, 2},
};

const Command* Find_Command(std::string_view name) {
    for (const Command& command : Commands) {
        if (command.Name == name) return &command;
    }
    return nullptr;
}

const Option_Spec* Find_Option(std::string_view name) {
    for (const Option_Spec& known : Option_Specs) {
        if (known.Name == name) return &known;
    }
    return nullptr;
}

// Options may stand anywhere before "--"; everything after it is an operand.
// The views point into `argv`, which outlives them.
Arguments Parse_Arguments(const std::vector<std::string>& argv) {
    Arguments arguments;
    bool options_ended = false;
    const size_t argc = argv.size();
    for (size_t i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> joined_value; // "--name=value"
        if (const size_t equals = arg.find('='); arg.substr(0, 2) == "--" && equals != arg.npos) {
            joined_value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        const Option_Spec* option = options_ended ? nullptr : Find_Option(arg);
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && (arg == "-h" || arg == "--help")) {
            arguments.Help = true;
        } else if (option != nullptr && (option->Takes_Value || !joined_value)) {
            std::string_view value;
            if (joined_value)
                value = *joined_value;
            else if (option->Takes_Value && i + 1 < argc)
                value = argv[++i];
            if (option->Takes_Value && value.empty()) arguments.Bad_Option = true;
            arguments.Options[arg] = value;
        } else {
            arguments.Operands.push_back(argv[i]);
        }
    }
    return arguments;
}

bool Usage_Fits(const Command& command, const Arguments& arguments) {
    const size_t operands =
        command.Run_Arguments ? command.Operand_Count : (command.Run_To ? 2u : 1u);
    const size_t given = arguments.Operands.size() - 1;
    if (arguments.Bad_Option || given < operands || (given > operands && !command.Each))
        return false;
    for (const std::string_view required : command.Required_Options) {
        if (arguments.Options.count(required) == 0) return false;
    }
    for (const auto& option : arguments.Options) {
        const auto& allowed = command.Allowed_Options;
        if (option.first == Workspace_Option && !command.Run_Arguments) continue;
        if (std::find(allowed.begin(), allowed.end(), option.first) == allowed.end()) return false;
    }
    return true;
}

int Run_Guarded(const Command& command, const Arguments& arguments) {
    try {
        return command.Run_Arguments(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumarsel-cli: %s\n", error.what());
        return Exit_Failed;
    }
}

// Without a workspace CONFIG is a folder and the texts are English; with one,
// CONFIG names a configuration in its PROJECTS and the texts follow its
// saved language, as the configurator started there would show them.
std::optional<fs::path> Configuration_Folder(const Arguments& arguments, std::string_view config) {
    Catalogue().Fill_Default_Language();
    const auto workspace = arguments.Options.find(Workspace_Option);
    if (workspace == arguments.Options.end()) return fs::u8path(config);
    ProgramState state;
    state.Exe_Dir = fs::u8path(workspace->second);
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

// A command's exit status on one configuration, and the error's text when it
// ended with one.
struct Outcome {
    int Status = Exit_Ok;
    std::optional<std::string> Error;
};

Outcome Run_On(const Command& command, const fs::path& conf_path, const fs::path& output) {
    std::error_code ec;
    if (!fs::is_directory(conf_path, ec))
        return {Exit_Failed, Path_Text(conf_path) + " is not a folder"};
    try {
        const ConfigurationFiles files = Configuration_Files_In(conf_path);
        return {command.Run_To ? command.Run_To(files, output) : command.Run(files), {}};
    } catch (const std::exception& error) {
        return {Exit_Failed, std::string(error.what())};
    }
}

int Run(const Command& command, const fs::path& conf_path, const fs::path& output) {
    const Outcome outcome = Run_On(command, conf_path, output);
    if (outcome.Error) std::fprintf(stderr, "lumarsel-cli: %s\n", outcome.Error->c_str());
    return outcome.Status;
}

// One line per configuration, in the order given; a failure does not stop the
// others.
int Run_Each(const Command& command, const Arguments& arguments) {
    int status = Exit_Ok;
    for (size_t i = 1; i < arguments.Operands.size(); ++i) {
        const std::string config(arguments.Operands[i]);
        const std::optional<fs::path> conf_path = Configuration_Folder(arguments, config);
        if (!conf_path) return Exit_Failed;
        const Outcome outcome = Run_On(command, *conf_path, fs::path());
        std::printf("%s: %s\n", config.c_str(), outcome.Error ? outcome.Error->c_str() : "OK");
        if (outcome.Status != Exit_Ok) status = Exit_Failed;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Use_UTF8_Console();
    const std::vector<std::string> utf8_arguments = Program_Arguments(argc, argv);
    const Arguments arguments = Parse_Arguments(utf8_arguments);
    if (arguments.Help) {
        std::fputs(Usage, stdout);
        return Exit_Ok;
    }
    const auto& operands = arguments.Operands;
    const Command* command = operands.empty() ? nullptr : Find_Command(operands[0]);
    if (command == nullptr || !Usage_Fits(*command, arguments)) {
        std::fputs(Usage, stderr);
        return Exit_Usage;
    }
    if (command->Run_Arguments) return Run_Guarded(*command, arguments);
    if (command->Each && operands.size() > 2) return Run_Each(*command, arguments);
    const std::optional<fs::path> conf_path = Configuration_Folder(arguments, operands[1]);
    if (!conf_path) return Exit_Failed;
    return Run(*command, *conf_path, operands.size() == 3 ? fs::u8path(operands[2]) : fs::path());
}
