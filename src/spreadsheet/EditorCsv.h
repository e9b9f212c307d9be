#pragma once

#include "canopen_maps/MapEditor.h"
#include "dali/DaliEditor.h"
#include "localisation/MessageCatalogue.h"

#include <filesystem>

namespace lumarsel {

// The editors' Export CSV and Import CSV buttons, on the rows being edited:
// export writes what OK would save, unsaved edits included; import puts the
// rows into the grids, for OK to save, only when every file present passes
// the editor's rules. Both throw lumarsel::Error with the text to show,
// leaving the grids as they were.

// Writes both pages' files of the editor's table into `folder`.
void Export_Editor_Csv(const MapEditor& editor, const std::filesystem::path& folder,
                       const MessageCatalogue& catalogue);

// Replaces the rows of each page whose file `folder` holds; a page without
// one keeps its rows. A folder without either file is an error.
void Import_Editor_Csv(MapEditor& editor, const std::filesystem::path& folder,
                       const MessageCatalogue& catalogue);

void Export_DALI_Editor_Csv(const DaliEditor& editor, const std::filesystem::path& folder,
                            const MessageCatalogue& catalogue);
void Import_DALI_Editor_Csv(DaliEditor& editor, const std::filesystem::path& folder,
                            const MessageCatalogue& catalogue);

} // namespace lumarsel
