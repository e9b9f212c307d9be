// Start-up time: a process that starts, shows its window and exits as soon as
// the window is on screen. Built twice: as the configurator's main window (in
// a fresh temporary workspace) and as a bare Qt window showing one label, the
// floor; bench/startup.sh and bench/table time whole processes of both.
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifndef LUMARSEL_BARE_WINDOW
#include "main_window/ULumarseleFirmWare.h"
#include "shell/QtMessageBoxes.h"
#endif

namespace {

void Quit_When_Exposed(QWidget& window) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [&window] {
        if (window.windowHandle() != nullptr && window.windowHandle()->isExposed())
            QApplication::quit();
    });
    poll->start(0);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
#ifdef LUMARSEL_BARE_WINDOW
    QWidget window;
    QLabel label("Lumarsel", &window);
#else
    QTemporaryDir workspace;
    lumarsel::QtMessageBoxes boxes;
    lumarsel::TFLumarseleFirmWare window(std::filesystem::u8path(workspace.path().toStdString()),
                                         boxes);
#endif
    window.show();
    Quit_When_Exposed(window);
    return app.exec();
}
