// Everything of the machine that the volume list, unmounting and disk images read or run: the
// mount table, the tools and where the kernel and the desktop keep things. Tests hand in fakes.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class MountTable;
class ProcessRunner;

// An item of a volume folder as the folder lists it, without looking at the item itself: a
// dead network mount there stalls every look at it.
struct VolumeFolderItem {
    QString name;
    bool mayBeLink = false; // a symbolic link, or of a kind the folder does not say

    bool operator==(const VolumeFolderItem &) const = default;
};

namespace VolumePaths {
// The path with its symbolic links resolved, standardized; only standardized when it cannot be resolved.
QString resolved(const QString &path);
// The items of the folder, "." and ".." left out; empty when it cannot be read.
QList<VolumeFolderItem> items(const QString &folder);
} // namespace VolumePaths

struct VolumeEnvironment {
    const MountTable *mountTable = nullptr;
    ProcessRunner *runner = nullptr;
    QString udisksctl;         // the udisks command-line tool
    QString umount;            // the system's umount
    QString sysBlock;          // "/sys/block"
    // The folders where volumes appear: /media/$USER, /run/media/$USER and /mnt.
    QStringList volumeFolders;
    // How a volume folder is read and where a link in it leads. Either may block on a dead
    // network mount, so each look runs in a time box of probeTimeout; tests hand in slow ones.
    std::function<QList<VolumeFolderItem>(const QString &folder)> readVolumeFolder = VolumePaths::items;
    std::function<QString(const QString &path)> resolveLink = VolumePaths::resolved;
    std::chrono::milliseconds probeTimeout{1500};

    // The machine's own.
    static VolumeEnvironment system();
};

