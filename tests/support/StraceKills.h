// Killing a probe program at one of its system calls with strace's fault injection, for the
// tests of what a kill at each point of a step leaves. The probe looks up a name that exists
// nowhere right before its step and another right after it, so that a trace of its calls tells
// the step's own calls from those of the program's start.
#pragma once

#include "HangBound.h"

#include <QFile>
#include <algorithm>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace StraceKills {

// One call of the step: its name and which of that name it is, counted from the program's start
// (what strace's "when=" counts).
struct Call {
    QString name;
    int number = 0;
};

// The calls of one traced run while its step ran, in their order; and whether it began and ended.
struct Trace {
    QList<Call> during;
    bool began = false;
    bool ended = false;

    int count(const QString &name) const
    {
        return int(std::count_if(during.cbegin(), during.cend(), [&](const Call &call) { return call.name == name; }));
    }
};

// The trace strace wrote to `log` ("-f" puts each thread's id first), with the step between the
// lookups of `begins` and `ends`.
inline Trace read(const QString &log, const QByteArray &begins, const QByteArray &ends)
{
    QFile file(log);
    Trace trace;
    if (!file.open(QIODevice::ReadOnly))
        return trace;
    static const QRegularExpression call(QStringLiteral("^(?:\\d+ +)?([a-z0-9_]+)\\("));
    QMap<QString, int> seen;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.contains(begins)) {
            trace.began = true;
            continue;
        }
        if (line.contains(ends)) {
            trace.ended = true;
            break;
        }
        const QRegularExpressionMatch match = call.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            continue;
        const int number = ++seen[match.captured(1)];
        if (trace.began)
            trace.during.append({match.captured(1), number});
    }
    return trace;
}

// The options that kill the traced program at `call` (the lookups of the step's bounds traced
// too).
inline QStringList killAt(const Call &call)
{
    return {"-e", "trace=" + call.name + ",access,faccessat,faccessat2", "-e",
            "inject=" + call.name + ":signal=KILL:when=" + QString::number(call.number)};
}

// Why strace cannot trace here (not installed, or no leave to trace), or empty.
inline QString missing()
{
    QProcess strace;
    strace.start(QStringLiteral("strace"), {"-qq", "-o", "/dev/null", "--", "true"});
    if (!strace.waitForFinished(HangBound::milliseconds) || strace.exitStatus() != QProcess::NormalExit || strace.exitCode() != 0)
        return QStringLiteral("strace cannot trace here (scripts/setup.sh installs it)");
    return {};
}

} // namespace StraceKills
