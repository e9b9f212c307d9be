#pragma once

#include "shell/AppContext.h"

#include <filesystem>
#include <optional>

class QWidget;

namespace lumarsel {

// Asks for the folder of the CSV files, starting in the open configuration's
// folder; nullopt when the user cancels. Qt's own dialog on every platform,
// so that tests drive the one users see.
std::optional<std::filesystem::path> Choose_Csv_Folder(QWidget* parent, const AppContext& context);

} // namespace lumarsel
