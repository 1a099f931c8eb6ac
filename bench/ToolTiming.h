// Runs the outside tools the benchmarks measure against, on the same input in the same run.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <cstdlib>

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

// The machine's load over the last minute, to read the figures against.
inline QString loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? QString::asprintf("load average %.2f", load[0]) : QStringLiteral("load unknown");
}

} // namespace ToolTiming
