#pragma once

#include "common/MessageBoxes.h"
#include "grid/EditorContext.h"
#include "localisation/MessageCatalogue.h"
#include "shell/ProgramState.h"

#include <functional>
#include <string>

namespace lumarsel {

// What every window reads: the program state and the catalogue, which the
// main window owns, and the message boxes through which it reports.
struct AppContext {
    ProgramState& State;
    MessageCatalogue& Catalogue;
    MessageBoxes& Boxes;
    // Opens a web page in the default browser; the main window sets it, tests
    // record the pages asked for.
    std::function<void(const std::string&)> Open_Url = [](const std::string&) {};

    const std::string& Msg(int index) const { return Catalogue[index]; }
    void Error(int index) const { Boxes.Error(Catalogue[index]); }
    // The part the editors' logic sees.
    operator Editor_Context() const {
        return {Catalogue, Boxes, State.Row_Clipboard, State.Enable_Jump_Field_Tables,
                State.Double_Click_Auto_Size};
    }
};

} // namespace lumarsel
