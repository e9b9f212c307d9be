/*
 * Prints the history kept in a configuration's folder and, on request, reports whether it is
 * intact. Read_History reads and checks in one pass; the lines are printed in either case, and
 * --verify only decides whether the outcome of the check counts.
 */
#include "Commands.h"

#include "cli/Invocation.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/History.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

void Print_History_Line(const History_Line& line) {
    const History_Entry& e = line.Entry;
    // A dash keeps an empty field's place, so that the columns do not shift: a line without
    // firmware reads "firmware -  device ...".
    const auto shown = [](const std::string& text) {
        return text.empty() ? std::string("-") : text;
    };
    std::printf("%zu  %s  %s  bank1 %s  bank2 %s  firmware %s  device %s  %s\n", line.Number,
                e.Time.c_str(), e.Action.c_str(), shown(e.Bank1).c_str(), shown(e.Bank2).c_str(),
                shown(e.Firmware).c_str(), shown(e.Device).c_str(), e.Result.c_str());
}

int Show_History(const Invocation& call) {
    const std::optional<fs::path> folder = Configuration_Folder(call, call.Operands[0]);
    if (!folder) return Exit_Failed;
    std::error_code ec;
    // Without this a path that is no folder would go on to Read_History as if it were a
    // configuration.
    if (!fs::is_directory(*folder, ec)) throw Error(Path_Text(*folder) + " is not a folder");
    const History_Check check = Read_History(*folder);
    for (const History_Line& line : check.Lines)
        Print_History_Line(line);
    // A damaged history still exits with Exit_Ok when --verify is not given.
    if (!call.Option("--verify")) return Exit_Ok;
    // The lines are already on standard output by now; the fault goes to standard error, apart
    // from the listing.
    if (check.First_Bad) {
        std::fprintf(stderr, "lumarsel-cli: %s, line %zu: %s\n", History_File_Name,
                     *check.First_Bad, check.Problem.c_str());
        return Exit_Failed;
    }
    std::printf("%s: %zu lines, each as written\n", History_File_Name, check.Lines.size());
    return Exit_Ok;
}

} // namespace

Command History_Command() {
    return {"history",
            "CONFIG",
            {{"--verify"}},
            true,
            "print the configuration's history: every compile and update with the CRC of each "
            "image, the device and the result; --verify checks each line against its hash and "
            "exits with 1 naming the first line changed or out of its order",
            Guarded<Show_History>};
}

} // namespace lumarsel::cli
