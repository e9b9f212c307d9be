#include "shell/QtMessageBoxes.h"
#include "main_window/ULumarseleFirmWare.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Positions and sizes are in fixed pixels: the windows do not scale with
    // the screen's text size.
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    QApplication app(argc, argv);
    lumarsel::QtMessageBoxes boxes;
    lumarsel::TFLumarseleFirmWare window(
        std::filesystem::u8path(QCoreApplication::applicationDirPath().toStdString()), boxes);
    window.show();
    return app.exec();
}
