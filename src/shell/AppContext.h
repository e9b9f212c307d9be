#pragma once

#include "common/MessageBoxes.h"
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
};

// Leaving an editor without saving (Cancel, Escape, the close box): true
// when it may close, after asking message 424 when something was changed.
inline bool May_Leave_Without_Saving(const AppContext& context, bool changed) {
    return !changed || context.Boxes.Question(context.Msg(424));
}

} // namespace lumarsel
