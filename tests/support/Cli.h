#pragma once

// Runs the built lumarsel-cli through the shell, as a user or a script would,
// and captures what it prints.

#include "localisation/ShippedLanguages.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace lumarsel::test {

// The state of a workspace in `folder` whose saved language is German, as
// the configurator leaves it after the user chose German.
inline ProgramState German_Workspace(const std::filesystem::path& folder) {
    ProgramState state;
    state.Exe_Dir = folder;
    Read_Settings(state);
    Install_Shipped_Languages(state.Language_Dir);
    state.Language_Name = "German";
    Save_Setting(state);
    return state;
}

struct Result {
    int Exit_Code;
    std::string Out;
    std::string Err;
};

// Where and how the shell starts lumarsel-cli.
struct Shell {
    std::optional<std::filesystem::path> Folder; // the working folder
    std::string Before;                          // shell commands run first (a memory limit)
};

// The program's text output with LF line ends: on Windows its standard
// streams are in text mode and end each line with CR LF.
inline std::string Text_Lines(std::string text) {
#ifdef _WIN32
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
#endif
    return text;
}

// Runs lumarsel-cli with `args` (each quoted for the shell), capturing both
// output streams in files of a private folder.
inline Result Run_Cli(const std::vector<std::string>& args, const Shell& shell = {}) {
    TempDir capture;
    std::ostringstream command;
#ifdef _WIN32
    // cmd.exe changes drives only with /d.
    if (shell.Folder) command << "cd /d \"" << shell.Folder->string() << "\" && ";
#else
    if (shell.Folder) command << "cd \"" << shell.Folder->string() << "\" && ";
#endif
    command << shell.Before;
    command << '"' << LUMARSEL_CLI << '"';
    for (const std::string& arg : args)
        command << " \"" << arg << '"';
    command << " >\"" << (capture / "out").string() << "\" 2>\"" << (capture / "err").string()
            << '"';
#ifdef _WIN32
    // cmd.exe /c drops the first and the last quote of a line that holds
    // more than two: one more pair keeps the quoted program name whole. The
    // line goes in UTF-16, so names beyond the ANSI code page stay whole.
    const std::string line = "\"" + command.str() + "\"";
    std::wstring wide(
        static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    // -1 with errno set: cmd.exe itself did not start (wine under load, now
    // and then), so nothing ran and it is tried once more; the reason goes
    // with the output when it fails again.
    errno = 0;
    int status = _wsystem(wide.c_str());
    if (status == -1 && errno != 0) {
        errno = 0;
        status = _wsystem(wide.c_str());
    }
    const std::string not_started =
        status == -1 && errno != 0 ? std::string("cmd.exe did not start: ") + std::strerror(errno)
                                   : "";
    const int exit_code = status;
#else
    const int status = std::system(command.str().c_str());
    const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string not_started;
#endif
    return {exit_code, Text_Lines(Read_Text(capture / "out")),
            Text_Lines(Read_Text(capture / "err")) + not_started};
}

} // namespace lumarsel::test
