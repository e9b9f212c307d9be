#include "QtStart_Program.h"

#include "common/Errors.h"
#include "common/FileIo.h"
#include "shell/QtLook.h"
#include "shell/QtPaths.h"

#include <QProcess>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumarsel {

Program_End QtStart_Program::Start_Program(const fs::path& program,
                                           const std::vector<std::string>& arguments, bool hidden) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(Q_Path(program));
    QStringList list;
    for (const std::string& argument : arguments)
        list << Q(argument);
    process->setArguments(list);
    process->setWorkingDirectory(Q_Path(program.parent_path()));
    // The program's output goes where ours goes, so no pipe can fill up.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_WIN
    if (hidden) {
        process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_HIDE;
        });
    }
#else
    (void)hidden; // programs here have no window of their own to hide
#endif
    process->start();
    if (!process->waitForStarted())
        throw Error("Cannot start " + Path_Text(program) + ": " + S(process->errorString()));
    if (process->waitForFinished(static_cast<int>(wait_limit_.count())) ||
        process->state() == QProcess::NotRunning) {
        if (process->exitStatus() == QProcess::CrashExit) return {Program_End::Kind::Crashed, 0};
        return {Program_End::Kind::Exited, process->exitCode()};
    }
    // A QProcess ends its program when it is destroyed, so the object of one
    // that outlives the wait is kept until its program ends, in a list that
    // is never destroyed.
    static auto* const outliving = new std::vector<QProcess*>;
    QProcess* running = process.release();
    outliving->push_back(running);
    QObject::connect(running, &QProcess::finished, running, [running] {
        outliving->erase(std::find(outliving->begin(), outliving->end(), running));
        running->deleteLater();
    });
    return {Program_End::Kind::Still_Running, 0};
}

} // namespace lumarsel
