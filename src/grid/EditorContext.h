#pragma once

#include "common/MessageBoxes.h"
#include "localisation/MessageCatalogue.h"

#include <string>
#include <vector>

namespace lumarsel {

// What the editors' logic reads and changes of the program around it: the
// catalogue and the message boxes it reports through, the program-wide row
// clipboard of the table editors, and the two table options. The program
// state owns them; the editors hold this view.
struct Editor_Context {
    const MessageCatalogue& Catalogue;
    MessageBoxes& Boxes;
    // One copied row's cell texts in column order.
    std::vector<std::string>& Row_Clipboard;
    const bool& Enable_Jump_Field_Tables;
    const bool& Double_Click_Auto_Size;

    const std::string& Msg(int index) const { return Catalogue[index]; }
    void Error(int index) const { Boxes.Error(Catalogue[index]); }
};

} // namespace lumarsel
