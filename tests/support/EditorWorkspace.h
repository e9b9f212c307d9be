#pragma once

#include "localisation/MessageCatalogue.h"
#include "shell/AppContext.h"
#include "shell/ProgramState.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TempDir.h"

namespace lumarsel::test {

// A configuration folder, the English catalogue and recorded message boxes:
// what an editor window reads, without the main window.
struct Editor_Workspace {
    TempDir dir;
    ProgramState state;
    MessageCatalogue catalogue;
    RecordingMessageBoxes boxes;
    AppContext context{state, catalogue, boxes};

    Editor_Workspace() {
        // The settings a window saves (the Live window's bus, say) stay in
        // the test's folder too.
        state.Exe_Dir = dir.path();
        state.Conf_Path = dir.path();
        state.Set_Files();
        catalogue.Fill_Default_Language();
    }
};

} // namespace lumarsel::test
