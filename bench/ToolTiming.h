// Runs the outside tools the benchmarks measure against, on the same input in the same run, and
// clears what a round wrote before the next.
#pragma once

#include "Models/Paths.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace ToolTiming {

// Runs the tool with its output thrown away; true when it ended with status 0.
inline bool run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    if (!folder.isEmpty())
        tool.setWorkingDirectory(folder);
    tool.start(program, arguments);
    return tool.waitForFinished(3600 * 1000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Milliseconds from start to exit; negative when the tool is missing or fails.
inline double milliseconds(const QString &program, const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    if (!run(program, arguments))
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// Removes the item at `path` and syncs, so that the next round does not pay for this one's
// writes.
inline void removeTree(const QString &path)
{
    const UniqueFd folder(::open(Paths::toNative(Paths::deletingLastComponent(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TreeRemoval::removeTree(folder.get(), Paths::toNative(Paths::lastComponent(path)).constData(), true);
    ::sync();
}

// The machine's load over the last minute, to read the figures against.
inline QString loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? QString::asprintf("load average %.2f", load[0]) : QStringLiteral("load unknown");
}

} // namespace ToolTiming
