// Handing a folder to the desktop: a terminal that starts in it, the desktop's file manager at it.
#pragma once

#include <QString>
#include <QStringList>

namespace DesktopLaunch {

struct TerminalLaunch {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};
// The terminal starts in the folder; the folder is never an argument, so no name can be read
// as an option or a command by whichever terminal the system links.
TerminalLaunch terminalLaunch(const QString &folder);
// Starts the terminal without waiting for it; false when it could not be started.
bool openTerminal(const QString &folder);
// Asks the desktop to show the folder; false when nothing took it.
bool showInFileManager(const QString &folder);

} // namespace DesktopLaunch
