// The kernel's account of this process's memory: the resident size now, its peak since the last
// reset, and the reset itself.
#pragma once

#include <QFile>

namespace ResidentSize {

inline qint64 kilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.simplified().split(' ').value(1).toLongLong();
    return 0;
}

inline qint64 currentKilobytes()
{
    return kilobytes("VmRSS:");
}

inline qint64 peakKilobytes()
{
    return kilobytes("VmHWM:");
}

// The peak starts again from the present resident size.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace ResidentSize
