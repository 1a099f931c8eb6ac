// The time an outside tool takes on the same input, for the ratios the benchmarks print.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

namespace ToolTiming {

// Milliseconds from start to exit with the output thrown away; negative when the tool is
// missing or fails.
inline double milliseconds(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    tool.start(program, arguments);
    if (!tool.waitForFinished(600000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace ToolTiming
