#include "QtCsvFolder.h"

#include "common/Errors.h"
#include "spreadsheet/TableCsv.h"

#include <QFileDialog>

namespace lumarsel {

void With_Csv_Folder(QWidget* parent, const AppContext& context,
                     const std::function<void(const std::filesystem::path&)>& action) {
    QFileDialog dialog(parent, QString::fromStdString(context.Msg(Csv_Msg::Choose_Folder)),
                       QString::fromStdU16String(context.State.Conf_Path.u16string()));
    dialog.setObjectName("FolderDialog_CSV");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    try {
        action(std::filesystem::path(dialog.selectedFiles().front().toStdU16String()));
    } catch (const Error& e) {
        context.Boxes.Error(e.what());
    }
}

} // namespace lumarsel
