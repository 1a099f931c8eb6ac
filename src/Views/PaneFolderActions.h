// What the title menu of a pane does with the pane's folder: a terminal in it, the desktop's
// file manager at it, its path on the clipboard.
#pragma once

#include <QString>
#include <QStringList>

namespace PaneFolderActions {

struct TerminalLaunch {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};
// The terminal starts in the folder; the folder is never an argument, so no name can be read
// as an option or a command by whichever terminal the system links.
TerminalLaunch terminalLaunch(const QString &folder);
// Starts the terminal without waiting for it; whether it started is not reported to the user.
bool openTerminal(const QString &folder);
void showInFileManager(const QString &folder);
void copyToClipboard(const QString &text);

} // namespace PaneFolderActions
