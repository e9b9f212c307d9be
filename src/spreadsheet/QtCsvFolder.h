#pragma once

#include "shell/AppContext.h"

#include <filesystem>
#include <functional>

class QWidget;

namespace lumarsel {

// Asks for the folder of the CSV files, starting in the open configuration's
// folder, and runs `action` on it; a failure is shown in an error box, and
// nothing runs when the user cancels. Qt's own dialog on every platform, so
// that tests drive the one users see.
void With_Csv_Folder(QWidget* parent, const AppContext& context,
                     const std::function<void(const std::filesystem::path&)>& action);

} // namespace lumarsel
