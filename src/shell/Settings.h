#pragma once

#include "ProgramState.h"

namespace lumarsel {

// Computes the workspace folders from state.Exe_Dir, creates the missing ones
// and reads Lumarsel.xml into the state; a missing or unreadable file (or one
// that is not well-formed XML) leaves the defaults, silently.
void Read_Settings(ProgramState& state);

// Writes Lumarsel.xml whole from the state; throws lumarsel::Error with the
// system's reason when it cannot be written.
void Save_Setting(const ProgramState& state);

fs::path Settings_File(const ProgramState& state);

} // namespace lumarsel
