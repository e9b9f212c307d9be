#include "QtCsvFolder.h"

#include "spreadsheet/TableCsv.h"

#include <QFileDialog>

namespace lumarsel {

std::optional<std::filesystem::path> Choose_Csv_Folder(QWidget* parent, const AppContext& context) {
    QFileDialog dialog(parent, QString::fromStdString(context.Msg(Csv_Msg::Choose_Folder)),
                       QString::fromStdU16String(context.State.Conf_Path.u16string()));
    dialog.setObjectName("FolderDialog_CSV");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdU16String());
}

} // namespace lumarsel
