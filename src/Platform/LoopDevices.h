// The loop devices of this machine as the kernel shows them below /sys/block: which file each
// one maps, and the partitions found on it. This is how a mounted disk image is traced back to
// its image file.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct LoopDevice {
    QString devicePath;        // "/dev/loop0"
    QString backingFile;       // the mapped file as the kernel names it; empty when the device is free
    QStringList partitionPaths; // "/dev/loop0p1", … in partition order
};

namespace LoopDevices {
// The loop devices in number order. sysBlock is "/sys/block" except in tests.
QList<LoopDevice> list(const QString &sysBlock);
// The loop device at a device path, when it is one.
std::optional<LoopDevice> find(const QString &sysBlock, const QString &devicePath);
} // namespace LoopDevices
