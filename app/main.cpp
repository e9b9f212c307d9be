#include "main_window/ULumarseleFirmWare.h"
#include "shell/QtLook.h"
#include "shell/QtMessageBoxes.h"
#include "shell/Workspace.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

std::filesystem::path Path_Of(const QString& text) {
    return std::filesystem::u8path(text.toStdString());
}

#ifndef _WIN32
int signal_pair[2] = {-1, -1};

void On_Signal(int) {
    const char byte = 1;
    (void)!write(signal_pair[1], &byte, 1);
}

// SIGTERM (a logout, a shutdown) and SIGINT are turned into a byte on a
// socket that the event loop watches; the handlers are in place before the
// window is built, so a signal that comes meanwhile waits for the loop.
QSocketNotifier* Watch_Signals() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pair) != 0) return nullptr;
    struct sigaction action {};
    action.sa_handler = On_Signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return new QSocketNotifier(signal_pair[0], QSocketNotifier::Read, QCoreApplication::instance());
}

// The window closes as its close box does, so the settings are saved, and
// every dialog that is open ends with the program.
void Close_On_Signals(QSocketNotifier* notifier, QWidget& window) {
    if (notifier == nullptr) return;
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
        notifier->setEnabled(false);
        window.close();
        QCoreApplication::quit();
    });
}
#endif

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

#ifndef _WIN32
    QSocketNotifier* const signal_watch = Watch_Signals();
#endif
    lumarsel::QtMessageBoxes boxes;
    lumarsel::TFLumarseleFirmWare window(workspace, boxes);
    boxes.Use_Catalogue(&window.Catalogue());
#ifndef _WIN32
    Close_On_Signals(signal_watch, window);
#endif
    window.show();
    return app.exec();
}
