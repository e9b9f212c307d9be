/*
 * Builds the mapping sheet from a configuration's saved tables and gives it out as Markdown or
 * CSV, to a file or to standard output.
 */
#include "Commands.h"

#include "analysis/MappingSheet.h"
#include "cli/Configurations.h"
#include "cli/Invocation.h"
#include "common/FileIo.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

// The sheet names the configuration by its folder, as the configurator does.
int Doc(const Invocation& call) {
    const auto conf_path = Configuration_Folder(call, call.Operands[0]);
    const auto files = conf_path ? Configuration_At(*conf_path) : std::nullopt;
    // Nothing is printed here. Past this line conf_path is also known to hold a folder, as files
    // is only set from it.
    if (!files) return Exit_Failed;
    // Made canonical first, so that "." given inside a folder unit3 yields the name unit3 and not
    // a dot.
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

} // namespace

Command Doc_Command() {
    return {"doc",
            "CONFIG",
            {{"--csv"}, {"--output", "FILE"}},
            true,
            "print the mapping sheet of the saved map tables (every mapping and the conflicts) as "
            "Markdown, or CSV with --csv; --output writes it to FILE",
            Guarded<Doc>};
}

} // namespace lumarsel::cli
