// lumarsel-cli: the configurator's checks and image compiler without windows,
// over the same core, for scripts and continuous integration.

#include "Can.h"
#include "Command.h"
#include "Invocation.h"
#include "PlantCommands.h"
#include "Simulate.h"
#include "analysis/ConfigDiff.h"
#include "analysis/DataArrayMap.h"
#include "analysis/ImageDump.h"
#include "analysis/MapPicture.h"
#include "analysis/MappingSheet.h"
#include "canbus/Transport.h"
#include "canopen_maps/MapTables.h"
#include "common/ConfigurationLock.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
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

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace lumarsel;
using namespace lumarsel::cli;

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

// Prints a file's failure, the text the user would be shown, or its
// warnings; true when it passes.
bool Passes(const fs::path& path, const Table_Check& check) {
    const std::string file = Path_Text(path.filename());
    if (check.Failure) std::printf("%s: %s\n", file.c_str(), check.Failure->c_str());
    for (const std::string& warning : check.Warnings)
        std::printf("%s: %s\n", file.c_str(), warning.c_str());
    return !check.Failure;
}

// The general parameters, then each map table: a failure fails, a warning
// alone is a finding.
int Check(const ConfigurationFiles& files) {
    const Configuration_Lock lock(files.Folder, Lock_Kind::Shared);
    const MessageCatalogue& catalogue = Catalogue();
    bool passed = Passes(files.ParGen, {Check_ParGen(files.ParGen, catalogue), {}});
    bool warned = false;
    for (const Configuration_Table& table : Configuration_Tables) {
        const fs::path& path = files.*table.File;
        const Table_Check check = Check_Table_File(table.Table, path, catalogue);
        passed &= Passes(path, check);
        warned |= !check.Warnings.empty();
    }
    return !passed ? Exit_Failed : warned ? Exit_Findings : Exit_Ok;
}

// The images go into the folder the configurator made with the configuration;
// without it the configuration is incomplete, and that is the error to name.
int Compile(const ConfigurationFiles& files) {
    std::error_code ec;
    if (!fs::is_directory(files.Bin_Dir, ec))
        throw Error(Path_Text(files.Folder) + " has no bin folder for the images");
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

// A folder's files after the same checks every configuration command makes.
std::optional<ConfigurationFiles> Configuration_At(const fs::path& conf_path) {
    std::error_code ec;
    if (!fs::is_directory(conf_path, ec)) {
        std::fprintf(stderr, "lumarsel-cli: %s is not a folder\n", Path_Text(conf_path).c_str());
        return std::nullopt;
    }
    return Configuration_Files_In(conf_path);
}

int Map(const Invocation& call) {
    const auto files = Configuration_At(call.Operand(0));
    if (!files) return Exit_Failed;
    // A configuration the compiler refuses fails here with the same error.
    Compile_Images(*files);
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    const Data_Array_Map map = Build_Data_Array_Map(Read_Configuration_Maps(*files));
    for (const Map_Warning& warning : map.Warnings)
        std::printf("%s\n", Warning_Text(warning, catalogue).c_str());
    if (map.Warnings.empty()) std::printf("%s\n", catalogue[Map_Msg::No_Conflicts].c_str());
    if (const std::string* svg = call.Option("--svg"))
        Write_File_Whole(fs::u8path(*svg), Map_SVG(map, catalogue));
    if (const std::string* png = call.Option("--png"))
        Write_File_Whole(fs::u8path(*png), Map_PNG(map));
    return Has_Warnings(map) ? Exit_Findings : Exit_Ok;
}

int Derive(const Invocation& call) {
    Unit_Values unit{*call.Option("--node-id"), *call.Option("--ip"), {}};
    if (const std::string* dali = call.Option("--dali-from")) unit.DALI_From = fs::u8path(*dali);
    unit.Keep_COB_IDs = call.Option("--keep-cob-ids") != nullptr;
    MessageCatalogue catalogue;
    catalogue.Fill_Default_Language();
    const Derive_Report report = Derive_Unit(call.Operand(0), call.Operand(1), unit, catalogue);
    for (const std::string& line : Report_Lines(report))
        std::printf("%s\n", line.c_str());
    return Exit_Ok;
}

// The sheet names the configuration by its folder, as the configurator does.
int Doc(const Invocation& call) {
    const auto conf_path = Configuration_Folder(call, call.Operands[0]);
    const auto files = conf_path ? Configuration_At(*conf_path) : std::nullopt;
    if (!files) return Exit_Failed;
    const std::string name = Path_Text(fs::weakly_canonical(*conf_path).filename());
    const Mapping_Sheet sheet = Saved_Mapping_Sheet(*files, name, Catalogue());
    const std::string text =
        call.Option("--csv") ? Sheet_CSV(sheet, Catalogue()) : Sheet_Markdown(sheet, Catalogue());
    if (const std::string* output = call.Option("--output"))
        Write_File_Whole(fs::u8path(*output), text);
    else
        std::fwrite(text.data(), 1, text.size(), stdout);
    return Exit_Ok;
}

int Dump(const Invocation& call) {
    const Image_Dump dump = Read_Image_Dump(call.Operand(0));
    const std::string text = call.Option("--json") ? Dump_JSON(dump) : Dump_Text(dump);
    std::fputs(text.c_str(), stdout);
    return dump.Problems.empty() ? Exit_Ok : Exit_Findings;
}

// Two folders compare by their saved values, two images by their decoded
// fields.
int Diff(const Invocation& call) {
    const fs::path a = call.Operand(0), b = call.Operand(1);
    std::error_code ec;
    for (const fs::path& path : {a, b})
        if (!fs::exists(path, ec)) throw Error(Path_Text(path) + " does not exist");
    const bool folders = fs::is_directory(a, ec);
    if (folders != fs::is_directory(b, ec))
        throw Error("compare two configuration folders or two images, not one of each");
    std::vector<std::string> lines;
    if (folders) {
        const ConfigurationFiles files[2] = {Configuration_Files_In(a), Configuration_Files_In(b)};
        for (const ConfigurationFiles& each : files)
            Compile_Images(each);
        lines = Configuration_Differences(files[0], files[1]);
    } else {
        Named_Values values[2];
        const Image_Dump dumps[2] = {Read_Image_Dump(a), Read_Image_Dump(b)};
        // Images of two compiles describe no device: nothing to compare.
        for (const Image_Dump& dump : dumps)
            if (dump.Pair_Fault) throw Error(*dump.Pair_Fault);
        if (dumps[0].Kind != dumps[1].Kind)
            throw Error(Path_Text(a) + " and " + Path_Text(b) + " are not the same kind of image");
        values[0] = Image_Values(dumps[0]);
        values[1] = Image_Values(dumps[1]);
        lines = Differences(values[0], values[1]);
    }
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    if (lines.empty()) std::printf("no differences\n");
    return lines.empty() ? Exit_Ok : Exit_Findings;
}

// A command's exit status on one configuration, and the error's text when it
// ended with one.
struct Outcome {
    int Status = Exit_Ok;
    std::optional<std::string> Error;
};

using Configuration_Command = int (*)(const ConfigurationFiles&, const fs::path& output);

Outcome Run_On(Configuration_Command run, const fs::path& conf_path, const fs::path& output) {
    std::error_code ec;
    if (!fs::is_directory(conf_path, ec))
        return {Exit_Failed, Path_Text(conf_path) + " is not a folder"};
    try {
        return {run(Configuration_Files_In(conf_path), output), {}};
    } catch (const std::exception& error) {
        return {Exit_Failed, std::string(error.what())};
    }
}

// CONFIG, and the file a command writes when it names one.
int On_Configuration(Configuration_Command run, const Invocation& call) {
    const std::optional<fs::path> conf_path = Configuration_Folder(call, call.Operands[0]);
    if (!conf_path) return Exit_Failed;
    const Outcome outcome =
        Run_On(run, *conf_path, call.Operands.size() > 1 ? call.Operand(1) : fs::path());
    if (outcome.Error) std::fprintf(stderr, "lumarsel-cli: %s\n", outcome.Error->c_str());
    return outcome.Status;
}

// With several configurations, one line each in the order given; a failure
// does not stop the others.
int On_Each_Configuration(Configuration_Command run, const Invocation& call) {
    if (call.Operands.size() == 1) return On_Configuration(run, call);
    int status = Exit_Ok;
    for (const std::string& config : call.Operands) {
        const std::optional<fs::path> conf_path = Configuration_Folder(call, config);
        if (!conf_path) return Exit_Failed;
        const Outcome outcome = Run_On(run, *conf_path, fs::path());
        std::printf("%s: %s\n", config.c_str(), outcome.Error ? outcome.Error->c_str() : "OK");
        if (outcome.Status != Exit_Ok) status = Exit_Failed;
    }
    return status;
}

template <Configuration_Command Run> int On_One(const Invocation& call) {
    return On_Configuration(Run, call);
}

int Check_Command(const ConfigurationFiles& files, const fs::path&) {
    return Check(files);
}
int Compile_Command(const ConfigurationFiles& files, const fs::path&) {
    return Compile(files);
}
// A port given on the command line; nullopt when none was.
std::optional<uint16_t> Port_Option(const Invocation& call, const char* name) {
    const std::string* text = call.Option(name);
    if (text == nullptr) return std::nullopt;
    const auto port = Parse_Int32(*text);
    if (!port || *port < 0 || *port > 65535)
        throw Error(std::string(name) + " \"" + *text + "\" is no port from 0 to 65535");
    return static_cast<uint16_t>(*port);
}

// The configurations' folders with their node IDs, refused before anything
// is compiled when two would give one node ID: the second would answer the
// first one's requests on the bus.
struct Simulated_Configuration {
    std::string Named; // as the command line names it
    fs::path Folder;
    uint32_t Node;
};

std::optional<std::vector<Simulated_Configuration>>
Simulated_Configurations(const Invocation& call) {
    std::vector<Simulated_Configuration> found;
    for (const std::string& config : call.Operands) {
        const std::optional<fs::path> conf_path = Configuration_Folder(call, config);
        const auto files = conf_path ? Configuration_At(*conf_path) : std::nullopt;
        if (!files) return std::nullopt;
        const uint32_t node = Read_Commissioning(*files).Node_ID;
        for (const Simulated_Configuration& earlier : found) {
            if (earlier.Node == node)
                throw Error(earlier.Named + " and " + config +
                            " both give their converter node ID " + std::to_string(node) +
                            ": converters on one bus need node IDs of their own");
        }
        found.push_back({config, *conf_path, node});
    }
    return found;
}

// Compiles each configuration, writes its EDS beside its images and runs the
// converters they make on one virtual bus until Ctrl+C.
int Simulate(const Invocation& call) {
    Simulation simulation;
    simulation.Port = Port_Option(call, "--port").value_or(simulation.Port);
    simulation.Control = Port_Option(call, "--control").value_or(simulation.Control);
    if (simulation.Control && simulation.Control + call.Operands.size() - 1 > 65535)
        throw Error("--control " + std::to_string(simulation.Control) + " leaves no port for the " +
                    std::to_string(call.Operands.size()) + " converters (one each, from it on)");
    if (const std::string* bus = call.Option("--bus")) {
        if (call.Option("--port"))
            throw Error("--bus and --port: the converter stands on the bus given, or on a "
                        "virtual bus of its own at the port");
        if (!canbus::Parse_Transport_Address(*bus))
            throw Error("--bus \"" + *bus + "\" is no bus address " + Bus_Address_Forms);
        simulation.Bus = *bus;
    }
    const auto configurations = Simulated_Configurations(call);
    if (!configurations) return Exit_Failed;
    for (const Simulated_Configuration& configuration : *configurations) {
        const ConfigurationFiles files = Configuration_Files_In(configuration.Folder);
        Compile(files);
        Simulated_Converter converter{
            files.Bin_Dir, files.Bin_Dir / (Path_Text(configuration.Folder.filename()) + ".eds"),
            configuration.Node};
        Write_EDS_File(files, converter.Eds);
        simulation.Converters.push_back(converter);
    }
    return Run_Simulation(simulation);
}

int Compile_Each(const Invocation& call) {
    return On_Each_Configuration(Compile_Command, call);
}

// Each command once: its usage, its help and its parsing come from here.
const Command Commands[] = {
    {"compile",
     "CONFIG...",
     {},
     true,
     "compile the configuration's saved files into the device images in CONFIG/bin; with several, "
     "one line per configuration (OK or the error)",
     Compile_Each},
    {"check",
     "CONFIG",
     {},
     true,
     "check the configuration's saved files as the editors do on OK; prints one line per failing "
     "file, and one per object of the SDO server table that no EDS file can describe",
     On_One<Check_Command>},
    {"eds",
     "CONFIG OUTPUT.eds",
     {},
     true,
     "write the configuration's CANopen EDS file to OUTPUT.eds, as step 7 does",
     On_One<Eds>},
    {"dcf",
     "CONFIG OUTPUT.dcf",
     {},
     true,
     "write the EDS file followed by the unit's commissioning section (node ID and bit rate from "
     "its settings)",
     On_One<Dcf>},
    {"derive",
     "TEMPLATE_DIR NEW_DIR",
     {{"--node-id", "N", true},
      {"--ip", "A.B.C.D", true},
      {"--dali-from", "FILE"},
      {"--keep-cob-ids"}},
     false,
     "make the configuration NEW_DIR from TEMPLATE_DIR with another node ID and IP address and, "
     "with --dali-from, FILE as its DALI list; the PDO COB-IDs and SDO client nodes that follow "
     "the template's node ID in CANopen's predefined connection set move to N (one line each "
     "says which rows moved and which stayed), unless --keep-cob-ids; nothing else changes",
     Guarded<Derive>},
    {"export-csv",
     "CONFIG CSV_DIR",
     {},
     true,
     "write the map tables (one CSV file per page) and the DALI list as CSV files into CSV_DIR",
     On_One<Export_Csv>},
    {"import-csv",
     "CONFIG CSV_DIR",
     {},
     true,
     "read the CSV files in CSV_DIR, check them as the editors do on OK and save them into the "
     "configuration's files",
     On_One<Import_Csv>},
    {"map",
     "CONFIG_DIR",
     {{"--svg", "FILE"}, {"--png", "FILE"}},
     false,
     "print the conflicts between the map tables (positions of the data array, COB-IDs, SDO "
     "objects); --svg and --png also draw the data array's positions into FILE",
     Guarded<Map>},
    {"doc",
     "CONFIG",
     {{"--csv"}, {"--output", "FILE"}},
     true,
     "print the mapping sheet of the saved map tables (every mapping and the conflicts) as "
     "Markdown, or CSV with --csv; --output writes it to FILE",
     Guarded<Doc>},
    {"dump",
     "IMAGE",
     {{"--json"}},
     false,
     "decode bank1.bin or bank2.bin into readable text, or JSON with --json",
     Guarded<Dump>},
    {"diff",
     "A B",
     {},
     false,
     "compare two configuration folders or two images, one line per field that differs",
     Guarded<Diff>},
    {"update",
     "CONFIG",
     {{"--ip", "A.B.C.D", true},
      {"--type", "configuration|firmware|both"},
      {"--read-back"},
      {"--firmware", "FILE"}},
     true,
     "update the device at A.B.C.D from the configuration: its images when they come from one "
     "compile (compiled first when missing), the firmware FILE (or the workspace's "
     "MASTER/Sim40718.sim) for the types that send it; the updater runs without a window, its "
     "progress on stderr, and the exit status is its result; the configuration's history gets "
     "the update's lines",
     Guarded<Update_Device>},
    {"history",
     "CONFIG",
     {{"--verify"}},
     true,
     "print the configuration's history: every compile and update with the CRC of each image, "
     "the device and the result; --verify checks each line against its hash and exits with 1 "
     "naming the first line changed or out of its order",
     Guarded<Show_History>},
    {"plant",
     "",
     {},
     false,
     "the units of a plant: a plant file of configurations and their devices, the check of units "
     "on one bus, the update of every device",
     nullptr,
     {
         {"list",
          "DIR...",
          {},
          false,
          "print a plant file for the configurations in DIR (a configuration, a folder of them or "
          "a "
          "workspace): one line a unit, its folder and the address its configuration gives its "
          "device",
          Guarded<Plant_List_Command>},
         {"check",
          "DIR...",
          {},
          false,
          "check the configurations in DIR as units on one CAN bus: two units with one node ID, an "
          "identifier sent by two units, an identifier a unit takes as a receive PDO that another "
          "unit sends though it is not that unit's own",
          Guarded<Plant_Check_Command>},
         {"update",
          "PLANT.csv",
          {{"--parallel", "N"},
           {"--retries", "N"},
           {"--report", "FILE.md|.csv|.json"},
           {"--type", "configuration|firmware|both"},
           {"--read-back"},
           {"--firmware", "FILE"}},
          false,
          "update the device of each line of PLANT.csv (from plant list) from its configuration, N "
          "at "
          "once (4), trying a unit that failed on the device's side N more times (1), a line per "
          "unit "
          "as it ends; Ctrl+C starts no further unit and lets the running ones finish; --report "
          "writes "
          "each unit's address, node ID, CRCs, result, attempts and seconds",
          Guarded<Plant_Update_Command>},
     }},
    {"read-device",
     "OUT_DIR",
     {{"--ip", "A.B.C.D", true}, {"--like", "DIR"}},
     false,
     "read both images from the device at A.B.C.D and make OUT_DIR the configuration they come "
     "from, the images in its bin folder; what the images do not carry (mnemonics) comes from "
     "the configuration DIR; exit status 3 when compiling it gives other images than the device's",
     Guarded<Read_Device>},
    {"simulate",
     "CONFIG...",
     {{"--port", "N"}, {"--bus", "ADDRESS"}, {"--control", "N"}},
     true,
     "compile each configuration, write its EDS into CONFIG/bin and run the converters they make "
     "(node IDs of their own) on one virtual CAN bus on 127.0.0.1 (port 29536, or N; 0 takes a "
     "free one) until Ctrl+C, or on the bus ADDRESS (HOST:PORT[/BUS] of a socketcand server, "
     "slcan:PORT, PLUGIN:INTERFACE); prints how to join the bus and each converter's port that "
     "plays its DALI side (--control N: N, N+1, ...)",
     Guarded<Simulate>},
    {"can",
     "",
     {},
     false,
     "a CANopen master on the bus BUS (HOST:PORT[/BUS] of a socketcand server, slcan:PORT, "
     "PLUGIN:INTERFACE); @BITRATE at its end or --bit-rate RATE sets an adapter's rate, else "
     "the configuration's of --config DIR; --eds FILE or --config DIR name and type the objects",
     nullptr,
     Can_Commands()},
};

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// `text` from column `column` on, wrapped before column 78 with later lines
// indented to `indent`.
std::string Wrapped(std::string_view text, size_t column, size_t indent) {
    std::string out;
    for (const std::string& word : Words(text)) {
        if (column > indent && column + 1 + word.size() > 78) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent || !out.empty()) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

// An operand word of a command's table entry: "NAME", "[NAME]", "NAME...".
struct Operand_Word {
    std::string Name;
    bool Optional = false;
    bool Many = false;
};

std::vector<Operand_Word> Operand_Words(const Command& command) {
    std::vector<Operand_Word> words;
    for (std::string word : Words(command.Operands)) {
        Operand_Word w;
        if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
            w.Optional = true;
            word = word.substr(1, word.size() - 2);
        }
        if (word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0) {
            w.Many = true;
            word.resize(word.size() - 3);
        }
        w.Name = word;
        words.push_back(w);
    }
    return words;
}

// `path` names the command: "compile", "can read".
std::string Usage_Line(const Command& command, const std::string& path) {
    std::string line = "lumarsel-cli ";
    if (command.Takes_Workspace) line += "[--workspace DIR] ";
    line += path;
    if (!command.Subcommands.empty()) {
        std::string names;
        for (const Command& sub : command.Subcommands)
            names += (names.empty() ? " " : "|") + std::string(sub.Name);
        return line + names + " ...";
    }
    for (const Command_Option& option : command.Options) {
        std::string text = option.Name;
        if (option.Value) text += std::string(" ") + option.Value;
        line += option.Required ? " " + text : " [" + text + "]";
    }
    return line + " [--] " + command.Operands;
}

// Every command that runs, with the words that name it, in the table's order.
std::vector<std::pair<const Command*, std::string>> Runnable_Commands() {
    std::vector<std::pair<const Command*, std::string>> found;
    for (const Command& command : Commands) {
        if (command.Subcommands.empty()) found.emplace_back(&command, command.Name);
        for (const Command& sub : command.Subcommands)
            found.emplace_back(&sub, std::string(command.Name) + " " + sub.Name);
    }
    return found;
}

std::string Described(const std::string& path, const char* description) {
    std::string name = "  " + path;
    name.resize(std::max<size_t>(name.size() + 1, 14), ' ');
    return name + Wrapped(description, name.size(), 14) + "\n";
}

std::string Help() {
    std::string help = "usage: lumarsel-cli [--workspace DIR] COMMAND [--] CONFIG\n";
    for (const auto& [command, path] : Runnable_Commands())
        help += "       " + Wrapped(Usage_Line(*command, path), 7, 20) + "\n";
    help += "\n" + Wrapped("CONFIG is the configuration's folder; with --workspace it is the name "
                           "of a configuration in the workspace DIR (DIR/PROJECTS/CONFIG), and "
                           "the texts follow the language saved in that workspace.",
                           0, 0);
    help += "\n\nCommands:\n";
    for (const Command& command : Commands) {
        help += Described(command.Name, command.Description);
        for (const Command& sub : command.Subcommands)
            help += Described(std::string(command.Name) + " " + sub.Name, sub.Description);
    }
    help += "\n"
            "Options:\n"
            "  -h, --help        show this help\n"
            "  --workspace DIR   the configurator's workspace folder\n"
            "  --                end of options: what follows is not an option,\n"
            "                    even when it begins with -\n"
            "\n"
            "Exit status: 0 success, 1 failure (can: an SDO abort, a node that does not\n"
            "answer), 2 wrong usage, 3 findings (check and map: warnings, dump: a damaged\n"
            "image, diff: differences).\n";
    return help;
}

// A command as the parser holds it: its entry, the words that name it, its
// CLI11 subcommand and what it parsed into.
struct Parsed_Entry {
    const Command* Which;
    std::string Path;
    CLI::App* App;
    Invocation Call;
};

// A wrong usage: what was wrong in one line, and the command's usage.
struct Usage_Error {
    std::string Reason;
    const Parsed_Entry* Of = nullptr;
};

int Report(const Usage_Error& error) {
    if (error.Of) {
        std::fprintf(stderr, "lumarsel-cli %s: %s\nusage: %s\n", error.Of->Path.c_str(),
                     error.Reason.c_str(), Usage_Line(*error.Of->Which, error.Of->Path).c_str());
    } else {
        std::fprintf(stderr, "lumarsel-cli: %s (lumarsel-cli --help lists the commands)\n",
                     error.Reason.c_str());
    }
    return Exit_Usage;
}

struct Help_Asked {};

struct Parsed_Command {
    const Parsed_Entry* Which;
    Invocation Call;
};

// An empty value names nothing: a folder "" would be the current one.
const CLI::Validator Not_Empty(
    [](const std::string& value) { return value.empty() ? std::string("empty value") : ""; }, "",
    "not empty");

// The operands given, in order, placed on a command's words: the optional
// words are taken first to last as far as the operands go beyond the
// required ones. Else the first required word missing: "VALUE is required".
std::variant<std::vector<std::string>, std::string>
Placed_Operands(const std::vector<Operand_Word>& words, const std::vector<std::string>& given) {
    size_t required = 0;
    for (const Operand_Word& word : words)
        required += word.Optional ? 0 : 1;
    size_t optional_taken = given.size() > required ? given.size() - required : 0;
    std::vector<std::string> placed(words.size());
    size_t next = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].Optional && optional_taken == 0) continue;
        if (next == given.size()) return words[i].Name + " is required";
        if (words[i].Optional) --optional_taken;
        placed[i] = given[next++];
    }
    return placed;
}

// The program's command line as CLI11 parses it, from the table above.
struct Parser {
    CLI::App App{"", "lumarsel-cli"};
    std::string Workspace;
    std::deque<Parsed_Entry> Entries; // stable: the options keep addresses in them

    Parser() {
        App.allow_windows_style_options(false); // "/path" is an operand on Windows too
        App.require_subcommand(0, 1);           // a second command word is an operand
        App.allow_extras();                     // reported below, naming the command
        App.add_option("--workspace", Workspace)->check(Not_Empty);
        for (const Command& command : Commands)
            Add(command, App, command.Name);
    }

    void Add(const Command& command, CLI::App& parent, const std::string& path) {
        CLI::App* sub = parent.add_subcommand(command.Name);
        sub->fallthrough(); // --workspace may follow the command
        Invocation& call = Entries.emplace_back(Parsed_Entry{&command, path, sub, {}}).Call;
        if (!command.Subcommands.empty()) {
            sub->require_subcommand(1);
            for (const Command& child : command.Subcommands)
                Add(child, *sub, path + " " + child.Name);
            return;
        }
        for (const Command_Option& option : command.Options) {
            CLI::Option* added =
                option.Value
                    ? sub->add_option(option.Name, call.Options[option.Name])->check(Not_Empty)
                    : sub->add_flag(option.Name);
            added->required(option.Required);
        }
        const std::vector<Operand_Word> words = Operand_Words(command);
        if (!words.empty() && words.back().Many) {
            sub->add_option(words.back().Name, call.Operands)->required()->expected(1, -1);
            return;
        }
        const bool any_optional = std::any_of(words.begin(), words.end(),
                                              [](const Operand_Word& w) { return w.Optional; });
        call.Operands.resize(words.size()); // no growth later: the options keep addresses
        for (size_t i = 0; i < words.size(); ++i)
            sub->add_option(words[i].Name, call.Operands[i])->required(!any_optional);
    }

    // The command the arguments name with its invocation, help, or what was wrong.
    std::variant<Help_Asked, Usage_Error, Parsed_Command> Parse(std::vector<std::string> arguments);

    // The deepest command parsed, when any was.
    const Parsed_Entry* Parsed() const {
        const Parsed_Entry* found = nullptr;
        for (const Parsed_Entry& entry : Entries)
            if (entry.App->parsed() && (!found || entry.Path.size() > found->Path.size()))
                found = &entry;
        return found;
    }
};

std::variant<Help_Asked, Usage_Error, Parsed_Command>
Parser::Parse(std::vector<std::string> arguments) {
    // CLI11 would take the next argument as the value of "--name=".
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        if (argument.size() > 3 && argument.compare(0, 2, "--") == 0 && argument.back() == '=')
            return Usage_Error{argument.substr(0, argument.size() - 1) + " needs a value"};
    }
    // "--" before the command: the command is still the first operand.
    if (!arguments.empty() && arguments[0] == "--" && arguments.size() > 1)
        std::swap(arguments[0], arguments[1]);
    const std::vector<std::string> given = arguments;
    std::reverse(arguments.begin(), arguments.end()); // CLI11 takes them from the back
    try {
        App.parse(arguments); // taking them
    } catch (const CLI::CallForHelp&) {
        return Help_Asked{};
    } catch (const CLI::RequiredError& error) {
        const Parsed_Entry* entry = Parsed();
        if (entry && !entry->Which->Subcommands.empty()) {
            const auto group = std::find(given.begin(), given.end(), entry->Which->Name);
            if (group != given.end() && group + 1 != given.end() && (group + 1)->rfind('-', 0) != 0)
                return Usage_Error{"\"" + *(group + 1) + "\" is not a command of " + entry->Path,
                                   entry};
            std::string names;
            for (const Command& sub : entry->Which->Subcommands)
                names += (names.empty() ? "" : ", ") + std::string(sub.Name);
            return Usage_Error{"a command is required: " + names, entry};
        }
        return Usage_Error{error.what(), entry};
    } catch (const CLI::ParseError& error) {
        return Usage_Error{error.what(), Parsed()};
    }
    const Parsed_Entry* entry = Parsed();
    const std::vector<std::string> extras = App.remaining();
    if (!entry) {
        return Usage_Error{extras.empty() ? "no command given"
                                          : "\"" + extras[0] + "\" is not a command"};
    }
    if (!extras.empty()) return Usage_Error{"\"" + extras[0] + "\" was not expected", entry};
    const Command* command = entry->Which;
    if (!Workspace.empty() && !command->Takes_Workspace)
        return Usage_Error{"--workspace is not an option of " + entry->Path, entry};
    Invocation call = entry->Call;
    for (const Command_Option& option : command->Options) {
        if (entry->App->get_option(option.Name)->count() == 0)
            call.Options.erase(option.Name);
        else if (!option.Value)
            call.Options[option.Name] = "";
    }
    const std::vector<Operand_Word> words = Operand_Words(*command);
    if (words.empty() || !words.back().Many) {
        std::vector<std::string> given;
        for (size_t i = 0; i < words.size(); ++i)
            if (entry->App->get_option(words[i].Name)->count() != 0)
                given.push_back(call.Operands[i]);
        auto placed = Placed_Operands(words, given);
        if (const auto* missing = std::get_if<std::string>(&placed))
            return Usage_Error{*missing, entry};
        call.Operands = std::get<std::vector<std::string>>(std::move(placed));
    }
    if (!Workspace.empty()) call.Workspace = Workspace;
    return Parsed_Command{entry, std::move(call)};
}

} // namespace

int main(int argc, char** argv) {
    Use_UTF8_Console();
    Parser parser;
    const auto parsed = parser.Parse(Program_Arguments(argc, argv));
    if (std::holds_alternative<Help_Asked>(parsed)) {
        std::fputs(Help().c_str(), stdout);
        return Exit_Ok;
    }
    if (const auto* error = std::get_if<Usage_Error>(&parsed)) return Report(*error);
    const Parsed_Command& command = std::get<Parsed_Command>(parsed);
    try {
        return command.Which->Which->Run(command.Call);
    } catch (const Usage_Failure& failure) {
        return Report({failure.Reason, command.Which});
    }
}
