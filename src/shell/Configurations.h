#pragma once

#include "ProgramState.h"

#include <string>
#include <vector>

namespace lumarsel {

// Message numbers of the new-configuration errors.
enum : int {
    Msg_Name_Not_Valid = 105,
    Msg_Name_Exists = 106,
    Msg_Name_Empty = 107,
};

// Creates the configuration `name` (its folder and an empty bin folder) and
// makes it the open one. Returns 0, or the number of the message to show;
// the state is unchanged after a failure. Names that could reach outside the
// PROJECTS folder, or that could not move with the folder between Linux and
// Windows, are refused like names the file system cannot hold.
int Create_Configuration(ProgramState& state, const std::string& name);

// The configurations in PROJECTS: every sub-folder that is not hidden or a
// system folder, sorted without regard to letter case.
std::vector<std::string> List_Configurations(const fs::path& projects_dir);

// Index of `name` in `names`, comparing with ASCII letters folded to upper
// case; -1 when absent.
int Search_Open_Conf(const std::vector<std::string>& names, const std::string& name);

// The open configuration's name as its folder says (empty when none is open).
std::string Open_Configuration_Name(const ProgramState& state);

// Applies a name chosen in the open dialog: an empty name closes the
// configuration, any other opens PROJECTS/name.
void Open_Configuration(ProgramState& state, const std::string& name);

// Start-up decision: the remembered configuration is open when its folder
// still exists. Conf_Name is kept either way.
void Decide_Active_Configuration(ProgramState& state);

} // namespace lumarsel
