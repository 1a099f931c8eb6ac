#include "Platform/DesktopLaunch.h"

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
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setWorkingDirectory(launch.workingDirectory);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

bool showInFileManager(const QString &folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace DesktopLaunch
