#pragma once

#include "support/Files.h"

#include <filesystem>
#include <string>

namespace lumarsel::test {

// The system's words for a program that is not there, and for a file that
// cannot be run as one.
#ifdef _WIN32
inline const char* const No_Such_Program_Reason = "cannot find the file";
inline const char* const Cannot_Run_Reason = "not a valid";
#else
inline const char* const No_Such_Program_Reason = "No such file";
inline const char* const Cannot_Run_Reason = "denied";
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
