// lumarsel-cli: the configurator's checks and image compiler without windows,
// over the same core, for scripts and continuous integration. Each command
// is a file of commands/; this is their table, in the order the help gives.

#include "cli/Parser.h"
#include "commands/Commands.h"
#include "common/ProgramArguments.h"

#include <cstdio>

using namespace lumarsel;
using namespace lumarsel::cli;

namespace {

// The groups plant and can have no handler of their own, hence the nullptr; they carry their
// subcommands in the last field instead. A new command has to be entered here to be reachable.
std::vector<Command> Commands() {
    Command plant{"plant",
                  "",
                  {},
                  false,
                  "the units of a plant: a plant file of configurations and their devices, the "
                  "check of units on one bus, the update of every device",
                  nullptr,
                  {Plant_List_Command(), Plant_Check_Command(), Plant_Update_Command()}};
    Command can{"can",
                "",
                {},
                false,
                "a CANopen master on the bus BUS (HOST:PORT[/BUS] of a socketcand server, "
                "slcan:PORT, PLUGIN:INTERFACE); @BITRATE at its end or --bit-rate RATE sets an "
                "adapter's rate, else the configuration's of --config DIR; --eds FILE or --config "
                "DIR name and type the objects",
                nullptr,
                {Can_Scan_Command(), Can_Read_Command(), Can_Write_Command(), Can_Nmt_Command(),
                 Can_Trace_Command()}};
    return {Compile_Command(),
            Check_Command(),
            Eds_Command(),
            Dcf_Command(),
            Derive_Command(),
            Export_Csv_Command(),
            Import_Csv_Command(),
            Map_Command(),
            Doc_Command(),
            Dump_Command(),
            Diff_Command(),
            Update_Command(),
            History_Command(),
            plant,
            Read_Device_Command(),
            Simulate_Command(),
            can};
}

} // namespace

int main(int argc, char** argv) {
    // Comes before the first output, so that help and usage errors are printed with it in force
    // too.
    Use_UTF8_Console();
    // The table stands in a variable of main, so it lives past the last use of the parser and of
    // the parse result.
    const std::vector<Command> commands = Commands();
    Parser parser(commands);
    const auto parsed = parser.Parse(Program_Arguments(argc, argv));
    if (const auto* help = std::get_if<Help_Asked>(&parsed)) {
        std::fputs(help->Text.c_str(), stdout);
        return Exit_Ok;
    }
    if (const auto* error = std::get_if<Usage_Error>(&parsed)) return Report(*error);
    // Help and usage errors have returned above; std::get would throw for any alternative other
    // than a command.
    const Parsed_Command& command = std::get<Parsed_Command>(parsed);
    // A command can find a usage error that the parser could not. It is reported in the same way
    // as a parse error, together with the command it concerns. Other exceptions are not caught
    // here.
    try {
        return command.Which->Which->Run(command.Call);
    } catch (const Usage_Failure& failure) {
        return Report({failure.Reason, command.Which});
    }
}
