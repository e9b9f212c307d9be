/*
 * Formats addresses for the job file and derives the paths of the job file and its result file.
 */
#include "JobSchema.h"

#include <cstdio>

namespace lumarsel {

std::string Address_Text(uint32_t address) {
    // "0xFFFFFFFF", the longest text, needs 11 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%05X", unsigned(address));
    return text;
}

std::filesystem::path Job_File_Path(const std::filesystem::path& folder) {
    return folder / "Ethernet_Update.xml";
}

std::filesystem::path Result_File_For(const std::filesystem::path& job_file) {
    std::filesystem::path result = job_file;
    return result.replace_extension(".result");
}

} // namespace lumarsel
