#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumarsel {

namespace fs = std::filesystem;

// True when a file can be created in `dir` (tried, not read from the mode
// bits, which neither Windows nor root honour).
bool Folder_Writable(const fs::path& dir);

using Writable_Check = std::function<bool(const fs::path&)>;

// The folders the workspace may be in, in order of precedence.
struct Workspace_Candidates {
    fs::path Named;     // --workspace DIR; empty when not given
    fs::path Exe_Dir;   // the executable's folder: a portable program
    fs::path User_Data; // the per-user application data folder: an installed program
};

// True when the executable sits in an installed layout, bin/ beside
// share/lumarsel/ (as the package puts it in /usr): such a folder is never a
// workspace, even for root, who can write it.
bool Installed_Layout(const fs::path& exe_dir);

// The workspace folder (settings file, MASTER, PROJECTS, LANGUAGE, the updater
// and its job file): the named folder; else the executable's folder when it
// can be written and is not an installed layout; else the per-user data
// folder (the executable's folder when there is none). A named or per-user
// folder is created with its parents when missing; a failure surfaces when
// the workspace is used.
fs::path Choose_Workspace(const Workspace_Candidates& candidates,
                          const Writable_Check& writable = Folder_Writable);

// The configurator's command line (the arguments after the program's name):
// nothing, or "--workspace DIR" (also "--workspace=DIR").
struct Workspace_Arguments {
    bool Valid = true;
    fs::path Named;
};
Workspace_Arguments Parse_Workspace_Arguments(const std::vector<std::string>& arguments);

// The usage line the configurator prints for a command line it does not take.
extern const char* const Configurator_Usage;

} // namespace lumarsel
