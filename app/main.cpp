#include "main_window/ULumarseleFirmWare.h"
#include "shell/QtLook.h"
#include "shell/QtMessageBoxes.h"
#include "shell/Workspace.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::filesystem::path Path_Of(const QString& text) {
    return std::filesystem::u8path(text.toStdString());
}

} // namespace

int main(int argc, char* argv[]) {
    lumarsel::Scale_Windows_With_Text_Size();
    QApplication app(argc, argv);
    // Names the per-user data folder of an installed program.
    QCoreApplication::setApplicationName("Lumarsel");
    QGuiApplication::setDesktopFileName("lumarsel");

    // Qt has taken its own options out; what is left is ours.
    std::vector<std::string> arguments;
    for (const QString& argument : app.arguments().mid(1))
        arguments.push_back(argument.toStdString());
    const lumarsel::Workspace_Arguments parsed = lumarsel::Parse_Workspace_Arguments(arguments);
    if (!parsed.Valid) {
        std::fputs(lumarsel::Configurator_Usage, stderr);
        return 2;
    }
    const std::filesystem::path workspace = lumarsel::Choose_Workspace(
        {parsed.Named, Path_Of(QCoreApplication::applicationDirPath()),
         Path_Of(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))});

    lumarsel::QtMessageBoxes boxes;
    lumarsel::TFLumarseleFirmWare window(workspace, boxes);
    window.show();
    return app.exec();
}
