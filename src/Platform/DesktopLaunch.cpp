/*
 * Starts a terminal in a folder or has the desktop open the folder. The terminal's command is put
 * together apart from starting it, so it can be examined without running anything; the folder
 * travels only as the working directory, through an alias that must outlive the start.
 */
#include "Platform/DesktopLaunch.h"

#include "Models/Paths.h"
#include "Platform/ChildPathAlias.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace DesktopLaunch {

TerminalLaunch terminalLaunch(const QString &folder)
{
    return {QStringLiteral("x-terminal-emulator"), {}, folder};
}

bool openTerminal(const QString &folder)
{
    const TerminalLaunch launch = terminalLaunch(folder);
    // Only needed until the child has changed into the folder, which startDetached waits for.
    const ChildPathAlias workingDirectory(launch.workingDirectory);
    if (workingDirectory.path().isEmpty())
        return false;
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setWorkingDirectory(workingDirectory.path());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // True says only that the process started; how the terminal fares afterwards is not known
    // here.
    return process.startDetached();
}

bool showInFileManager(const QString &folder)
{
    return QDesktopServices::openUrl(Paths::fileUrl(folder));
}

} // namespace DesktopLaunch
