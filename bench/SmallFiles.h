// The many small files the benchmarks of per-file costs work on.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace SmallFiles {

// Makes `count` small files of a few KiB below `folder`, each of its own bytes.
inline bool make(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        QByteArray bytes(1024 + (i * 37) % 4096, Qt::Uninitialized);
        for (qsizetype k = 0; k < bytes.size(); ++k)
            bytes[k] = char('a' + (i + k * 7) % 26);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

} // namespace SmallFiles
