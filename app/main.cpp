#include "main_window/ULumarseleFirmWare.h"
#include "shell/QtLook.h"
#include "shell/QtMessageBoxes.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    lumarsel::Scale_Windows_With_Text_Size();
    QApplication app(argc, argv);
    lumarsel::QtMessageBoxes boxes;
    lumarsel::TFLumarseleFirmWare window(
        std::filesystem::u8path(QCoreApplication::applicationDirPath().toStdString()), boxes);
    window.show();
    return app.exec();
}
