// Everything of the machine that the volume list, unmounting and disk images read or run: the
// mount table, the tools and where the kernel and the desktop keep things. Tests hand in fakes.
#pragma once

#include <QString>
#include <QStringList>

class MountTable;
class ProcessRunner;

struct VolumeEnvironment {
    const MountTable *mountTable = nullptr;
    ProcessRunner *runner = nullptr;
    QString udisksctl;         // the udisks command-line tool
    QString umount;            // the system's umount
    QString sysBlock;          // "/sys/block"
    // The folders where volumes appear: /media/$USER, /run/media/$USER and /mnt.
    QStringList volumeFolders;

    // The machine's own.
    static VolumeEnvironment system();
};

namespace VolumePaths {
// The path with its symbolic links resolved, standardized; only standardized when it cannot be resolved.
QString resolved(const QString &path);
} // namespace VolumePaths
