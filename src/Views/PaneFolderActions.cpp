/*
 * Opens a terminal or the file manager at a folder and copies text to the clipboard, handing each
 * task to the desktop through Qt.
 */
#include "Views/PaneFolderActions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

namespace PaneFolderActions {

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
    // The terminal's output is discarded, so it does not mix with this program's own.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A detached process outlives the local QProcess; the result tells only whether it started.
    return process.startDetached();
}

void showInFileManager(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void copyToClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace PaneFolderActions
