/*
 * Asks for a folder in a modal dialog and hands it to the caller's action, turning an Error the
 * action throws into a message box.
 */
#include "QtCsvFolder.h"

#include "common/Errors.h"
#include "shell/QtPaths.h"
#include "spreadsheet/TableCsv.h"

#include <QFileDialog>

namespace lumarsel {

void With_Csv_Folder(QWidget* parent, const AppContext& context,
                     const std::function<void(const std::filesystem::path&)>& action) {
    QFileDialog dialog(parent, QString::fromStdString(context.Msg(Csv_Msg::Choose_Folder)),
                       Q_Path(context.State.Conf_Path));
    dialog.setObjectName("FolderDialog_CSV");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // Only Error is caught here; an exception of another type from the action passes on to the
    // caller.
    try {
        action(Path_Of(dialog.selectedFiles().front()));
    } catch (const Error& e) {
        context.Boxes.Error(e.what());
    }
}

} // namespace lumarsel
