/*
 * Turns configurations into simulated converters and runs them on one bus. Simulate checks the
 * options first, then the node IDs of all configurations, and compiles only when both hold, so a
 * refused call leaves the bin folders as they were. Each configuration then yields its images, an
 * EDS and one entry in the Simulation, which Run_Simulation takes over until it ends and whose
 * result becomes the exit status.
 */
#include "Commands.h"

#include "canbus/Transport.h"
#include "cli/Configurations.h"
#include "cli/Invocation.h"
#include "cli/Simulation.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/IntegerText.h"
#include "description_files/Dcf.h"
#include "description_files/Eds.h"

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

// A port given on the command line; nullopt when none was.
std::optional<uint16_t> Port_Option(const Invocation& call, const char* name) {
    const std::string* text = call.Option(name);
    if (text == nullptr) return std::nullopt;
    const auto port = Parse_Int32(*text);
    // The range is checked before the cast, which would otherwise turn 65536 into port 0. Both
    // ends, 0 and 65535, are accepted.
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

// Gives nullopt as soon as one operand leads to no configuration; Simulate then ends with
// Exit_Failed and adds no message. A repeated node ID throws instead.
std::optional<std::vector<Simulated_Configuration>>
Simulated_Configurations(const Invocation& call) {
    std::vector<Simulated_Configuration> found;
    for (const std::string& config : call.Operands) {
        const std::optional<fs::path> conf_path = Configuration_Folder(call, config);
        const auto files = conf_path ? Configuration_At(*conf_path) : std::nullopt;
        if (!files) return std::nullopt;
        const uint32_t node = Read_Commissioning(*files).Node_ID;
        // Each configuration is compared with those before it, so the message names the two in the
        // order of the command line.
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
    // Without the option, the default that Simulation brings stays.
    simulation.Port = Port_Option(call, "--port").value_or(simulation.Port);
    simulation.Control = Port_Option(call, "--control").value_or(simulation.Control);
    // The converters take consecutive ports from this one on. From 65534, two converters fit
    // (65534 and 65535), while three would need 65536 and are refused. A control port of 0 skips
    // the check.
    if (simulation.Control && simulation.Control + call.Operands.size() - 1 > 65535)
        throw Error("--control " + std::to_string(simulation.Control) + " leaves no port for the " +
                    std::to_string(call.Operands.size()) + " converters (one each, from it on)");
    if (const std::string* bus = call.Option("--bus")) {
        if (call.Option("--port"))
            throw Error("--bus and --port: the converter stands on the bus given, or on a "
                        "virtual bus of its own at the port");
        // Only the form of the address is tested here, early enough that a typing error costs no
        // compile.
        if (!canbus::Parse_Transport_Address(*bus))
            throw Error("--bus \"" + *bus + "\" is no bus address " + Bus_Address_Forms);
        simulation.Bus = *bus;
    }
    const auto configurations = Simulated_Configurations(call);
    if (!configurations) return Exit_Failed;
    for (const Simulated_Configuration& configuration : *configurations) {
        // The images and the EDS share Bin_Dir, and the EDS is named after the folder: a
        // configuration in Hall gives Hall.eds.
        const ConfigurationFiles files = Configuration_Files_In(configuration.Folder);
        Compile_Into_Bin(files);
        Simulated_Converter converter{
            files.Bin_Dir, files.Bin_Dir / (Path_Text(configuration.Folder.filename()) + ".eds"),
            configuration.Node};
        Write_EDS_File(files, converter.Eds);
        simulation.Converters.push_back(converter);
    }
    return Run_Simulation(simulation);
}

} // namespace

Command Simulate_Command() {
    return {"simulate",
            "CONFIG...",
            {{"--port", "N"}, {"--bus", "ADDRESS"}, {"--control", "N"}},
            true,
            "compile each configuration, write its EDS into CONFIG/bin and run the converters they "
            "make (node IDs of their own) on one virtual CAN bus on 127.0.0.1 (port 29536, or N; 0 "
            "takes a free one) until Ctrl+C, or on the bus ADDRESS (HOST:PORT[/BUS] of a "
            "socketcand server, slcan:PORT, PLUGIN:INTERFACE); prints how to join the bus and "
            "each converter's port that plays its DALI side (--control N: N, N+1, ...)",
            Guarded<Simulate>};
}

} // namespace lumarsel::cli
