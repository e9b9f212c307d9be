#pragma once

#include "support/Files.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace lumarsel::test {

// The system's words for a program that is not there, and for a file that
// cannot be run as one.
#ifdef _WIN32
// The system's own text for an error code, without its closing period (wine
// words them otherwise than Windows); for a code it has no text for, the
// code as Qt then shows it.
inline std::string System_Reason(int code) {
    std::string text = std::system_category().message(code);
    while (!text.empty() && (text.back() == '.' || std::isspace(uint8_t(text.back()))))
        text.pop_back();
    if (text.empty() || text.find("nknown") != std::string::npos) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", unsigned(code));
        return hex;
    }
    return text;
}
inline const std::string No_Such_Program_Reason = System_Reason(2); // ERROR_FILE_NOT_FOUND
inline const std::string Cannot_Run_Reason = System_Reason(193);    // ERROR_BAD_EXE_FORMAT
#else
inline const std::string No_Such_Program_Reason = "No such file";
inline const std::string Cannot_Run_Reason = "denied";
#endif

// Puts the fake program (FakeProgram.cpp) at `path` with the script it runs,
// and returns the path.
inline std::filesystem::path Place_Fake_Program(const std::filesystem::path& path,
                                                const std::string& script) {
    std::filesystem::remove(path);
    std::filesystem::copy_file(LUMARSEL_FAKE_PROGRAM, path);
    Write_Text(std::filesystem::path(path).replace_extension(".script"), script);
    return path;
}

} // namespace lumarsel::test
