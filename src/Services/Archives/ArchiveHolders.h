// The programs that hold a file open, found in /proc as far as this user may read it, so that a
// refusal can name what to close.
#pragma once

#include <QList>
#include <QString>
#include <sys/types.h>

namespace ArchiveHolders {

struct Holder {
    pid_t pid = 0;
    QString program; // its /proc/<pid>/comm, as the program set it, made one visible line
};

struct Scan {
    // Other processes holding the file open, in the order of their process ids.
    QList<Holder> others;
    // This process holds it through a descriptor besides the one that was excepted.
    bool heldHere = false;
};

// The holders of the file `device`/`inode`. `exceptHere` is a descriptor of this process not to
// count (the one the caller asks through). Processes whose descriptors this user may not read
// are passed over.
Scan of(dev_t device, ino_t inode, int exceptHere = -1);

// Whether the process still runs (a zombie has ended).
bool runs(pid_t pid);

// "less (process 1234), tail (process 1240)", localized: the holders by name and process id,
// the first few of them.
QString named(const QList<Holder> &holders);

} // namespace ArchiveHolders
