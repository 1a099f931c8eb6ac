/*
 * Builds LoopDevice values from a sysfs tree: a folder name with a numeric tail marks a device or
 * a partition, and a small text file names the mapped file. list scans the whole of sysBlock while
 * find checks a single path, but both leave the details to read, so they report a device alike.
 * Nothing is cached between calls.
 */
#include "Platform/LoopDevices.h"

#include "Models/Paths.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace LoopDevices {

namespace {

// The number after a prefix, or -1 when the rest of the name is not a number.
int numberAfter(const QString &name, const QString &prefix)
{
    if (!name.startsWith(prefix))
        return -1;
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    // With the prefix "loop", "loop12" gives 12, while "loop" and "loop0p1" give -1, because toInt
    // accepts the tail only when all of it is a number.
    return ok && n >= 0 ? n : -1;
}

QStringList numberedEntries(const QDir &dir, const QString &prefix)
{
    QList<std::pair<int, QString>> found;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int n = numberAfter(name, prefix);
        if (n >= 0)
            found.append({n, name});
    }
    // Pairs compare by number first, so loop2 comes before loop10; sorting the names would reverse
    // them.
    std::sort(found.begin(), found.end());
    QStringList names;
    for (const auto &entry : found)
        names.append(entry.second);
    return names;
}

LoopDevice read(const QString &sysBlock, const QString &name)
{
    LoopDevice device;
    device.devicePath = QStringLiteral("/dev/") + name;
    QFile backing(sysBlock + QLatin1Char('/') + name + QStringLiteral("/loop/backing_file"));
    // A failed open is no error here: backingFile just stays empty, which marks a free device.
    if (backing.open(QIODevice::ReadOnly)) {
        QByteArray path = backing.readAll();
        if (path.endsWith('\n'))
            path.chop(1); // the kernel ends the name with a line break; spaces belong to the name
        device.backingFile = Paths::fromNative(path);
    }
    const QDir folder(sysBlock + QLatin1Char('/') + name);
    for (const QString &partition : numberedEntries(folder, name + QLatin1Char('p')))
        device.partitionPaths.append(QStringLiteral("/dev/") + partition);
    return device;
}

} // namespace

QList<LoopDevice> list(const QString &sysBlock)
{
    QList<LoopDevice> devices;
    // The entries of /sys/block are links; QDir::Dirs follows them.
    for (const QString &name : numberedEntries(QDir(sysBlock), QStringLiteral("loop")))
        devices.append(read(sysBlock, name));
    return devices;
}

std::optional<LoopDevice> find(const QString &sysBlock, const QString &devicePath)
{
    const QString name = devicePath.section(QLatin1Char('/'), -1);
    // A partition path such as /dev/loop0p1 is turned down too, since "0p1" is no number.
    if (!devicePath.startsWith(QLatin1String("/dev/")) || numberAfter(name, QStringLiteral("loop")) < 0
        || !QDir(sysBlock + QLatin1Char('/') + name).exists())
        return std::nullopt;
    return read(sysBlock, name);
}

} // namespace LoopDevices
