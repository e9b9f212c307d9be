/*
 * Decodes one image and prints it as text or JSON.
 */
#include "Commands.h"

#include "analysis/ImageDump.h"

#include <cstdio>

namespace lumarsel::cli {
namespace {

int Dump(const Invocation& call) {
    const Image_Dump dump = Read_Image_Dump(call.Operand(0));
    const std::string text = call.Option("--json") ? Dump_JSON(dump) : Dump_Text(dump);
    std::fputs(text.c_str(), stdout);
    // Problems found while decoding do not hold back the output: the dump is printed in full
    // first, and the exit code then reports them as findings.
    return dump.Problems.empty() ? Exit_Ok : Exit_Findings;
}

} // namespace

Command Dump_Command() {
    return {"dump",
            "IMAGE",
            {{"--json"}},
            false,
            "decode bank1.bin or bank2.bin into readable text, or JSON with --json",
            Guarded<Dump>};
}

} // namespace lumarsel::cli
