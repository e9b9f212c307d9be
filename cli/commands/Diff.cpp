/*
 * Compares two configuration folders or two images and prints one line per difference. Both
 * operands must be of the same sort; each sort has its own way to a list of lines, and the
 * printing and the exit code after that are shared.
 */
#include "Commands.h"

#include "analysis/ConfigDiff.h"
#include "analysis/ImageDump.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "images/ImageCompiler.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

namespace fs = std::filesystem;

// Two folders compare by their saved values, two images by their decoded
// fields.
int Diff(const Invocation& call) {
    const fs::path a = call.Operand(0), b = call.Operand(1);
    std::error_code ec;
    // With the error code given, exists returns false instead of throwing, so a path that cannot
    // be examined is also reported as not existing.
    for (const fs::path& path : {a, b})
        if (!fs::exists(path, ec)) throw Error(Path_Text(path) + " does not exist");
    const bool folders = fs::is_directory(a, ec);
    if (folders != fs::is_directory(b, ec))
        throw Error("compare two configuration folders or two images, not one of each");
    std::vector<std::string> lines;
    if (folders) {
        const ConfigurationFiles files[2] = {Configuration_Files_In(a), Configuration_Files_In(b)};
        // Both folders must compile before they are compared: one that the compiler refuses ends
        // the command here, and the images themselves are not used.
        for (const ConfigurationFiles& each : files)
            Compile_Images(each);
        lines = Configuration_Differences(files[0], files[1]);
    } else {
        Named_Values values[2];
        const Image_Dump dumps[2] = {Read_Image_Dump(a), Read_Image_Dump(b)};
        // Images of two compiles describe no device: nothing to compare.
        for (const Image_Dump& dump : dumps)
            if (dump.Pair_Fault) throw Error(*dump.Pair_Fault);
        // Checked before the values are taken, as the fields of a bank1 image and a bank2 image do
        // not correspond.
        if (dumps[0].Kind != dumps[1].Kind)
            throw Error(Path_Text(a) + " and " + Path_Text(b) + " are not the same kind of image");
        values[0] = Image_Values(dumps[0]);
        values[1] = Image_Values(dumps[1]);
        lines = Differences(values[0], values[1]);
    }
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    if (lines.empty()) std::printf("no differences\n");
    // A difference is a finding, not a failure, so a script can tell unequal inputs from a
    // comparison that could not be made.
    return lines.empty() ? Exit_Ok : Exit_Findings;
}

} // namespace

Command Diff_Command() {
    return {"diff",
            "A B",
            {},
            false,
            "compare two configuration folders or two images, one line per field that differs",
            Guarded<Diff>};
}

} // namespace lumarsel::cli
