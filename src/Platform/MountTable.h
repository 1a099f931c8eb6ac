// The mounted file systems of this machine with what the desktop (GIO) knows about each, and the
// desktop's own way of unmounting one. Behind an interface so that tests can fake the table.
#pragma once

#include <QList>
#include <QString>

struct UnixMount {
    QString mountPath;      // as the kernel's table spells it, escapes decoded
    QString devicePath;     // "/dev/sdb1", "/dev/loop0p1", "tmpfs", "server:/share"
    QString rootPath = QStringLiteral("/"); // the folder of the file system that is mounted; not "/" for a bind mount
    QString fsType;
    QString label;          // the file system's own label; empty when it has none
    QString guessedName;    // the desktop's display name for the mount
    bool userVisible = false;    // the desktop shows it to users (removable media, mounts in the home folder)
    bool systemInternal = false; // pseudo file systems and the system's own mount points
};

struct DesktopUnmount {
    enum class Result {
        noDesktopMount, // the desktop knows no mount there that it could unmount
        unmounted,      // unmounted, and ejected when its drive can be ejected
        failed,
    };
    Result result = Result::noDesktopMount;
    QString message; // why it failed, as the desktop words it; may be empty
};

class MountTable {
public:
    virtual ~MountTable() = default;

    // Every mount, in the order of the kernel's table (a later mount lies over an earlier one at the same path).
    virtual QList<UnixMount> mounts() const = 0;

    // Unmounts and ejects through the desktop's volume monitor. Blocks the calling thread; never call
    // it on the main thread, where the desktop's answer arrives.
    virtual DesktopUnmount unmountThroughDesktop(const QString &mountPath) const = 0;

    // The table of GIO's unix mounts.
    static const MountTable &system();
};
