// Start-up time: a process that starts, shows its window and exits as soon as
// the window is on screen. Built twice: as the configurator's main window and
// as a bare Qt window showing one label, the floor; bench/table times whole
// processes of both. The main window starts in the workspace folder named by
// the first argument: an everyday start once it has been used, a first start
// while it is empty. Each prints the CPU time (user and system, in
// microseconds) it took up to its window on screen.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#ifndef LUMARSEL_BARE_WINDOW
#include "main_window/ULumarseleFirmWare.h"
#include "shell/QtMessageBoxes.h"
#endif

namespace {

void Quit_When_Exposed(QWidget& window) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [&window] {
        // Ending here leaves the time of closing (the configurator saves its
        // settings then) out of the figure, for both programs alike.
        if (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) return;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto us = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
        std::printf("%ld\n", us(usage.ru_utime) + us(usage.ru_stime));
        std::fflush(stdout);
        std::_Exit(0);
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
    if (argc < 2) return 2;
    lumarsel::QtMessageBoxes boxes;
    lumarsel::TFLumarseleFirmWare window(std::filesystem::u8path(argv[1]), boxes);
#endif
    window.show();
    Quit_When_Exposed(window);
    return app.exec();
}
