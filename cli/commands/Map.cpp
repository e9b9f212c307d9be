/*
 * Prints the conflicts between a configuration's map tables and can draw the data array as SVG or
 * PNG. The configuration has to compile first; one map is then built from its saved tables, and
 * the warnings, both pictures and the exit code come from that map, so they agree with each other.
 */
#include "Commands.h"

#include "analysis/DataArrayMap.h"
#include "analysis/MapPicture.h"
#include "cli/Configurations.h"
#include "common/FileIo.h"
#include "images/ImageCompiler.h"
#include "localisation/MessageCatalogue.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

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
    // Says so outright when there is nothing to list, so that empty output is not taken for a
    // result.
    if (map.Warnings.empty()) std::printf("%s\n", catalogue[Map_Msg::No_Conflicts].c_str());
    // The pictures are independent options: both may be given, and conflicts do not prevent them.
    // Only the SVG takes the catalogue.
    if (const std::string* svg = call.Option("--svg"))
        Write_File_Whole(fs::u8path(*svg), Map_SVG(map, catalogue));
    if (const std::string* png = call.Option("--png"))
        Write_File_Whole(fs::u8path(*png), Map_PNG(map));
    return Has_Warnings(map) ? Exit_Findings : Exit_Ok;
}

} // namespace

Command Map_Command() {
    return {"map",
            "CONFIG_DIR",
            {{"--svg", "FILE"}, {"--png", "FILE"}},
            false,
            "print the conflicts between the map tables (positions of the data array, COB-IDs, "
            "SDO objects); --svg and --png also draw the data array's positions into FILE",
            Guarded<Map>};
}

} // namespace lumarsel::cli
