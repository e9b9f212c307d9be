#pragma once

#include <QDir>
#include <QString>
#include <filesystem>

namespace lumarsel {

// Paths between Qt and the core. Qt's dialogs answer with "/" on every
// platform; the core shows paths in the platform's own form.
inline QString Q_Path(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

inline std::filesystem::path Path_Of(const QString& text) {
    return std::filesystem::path(QDir::toNativeSeparators(text).toStdU16String());
}

} // namespace lumarsel
