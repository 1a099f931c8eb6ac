// What the process table says about the programs of this machine: which of them hold a file
// (through a descriptor or a mapping), and whether one still runs. Read from /proc as far as this
// user may read it.
#pragma once

#include <QList>
#include <QString>
#include <sys/types.h>

namespace ProcessFacts {

struct Holder {
    pid_t pid = 0;
    QString program; // its /proc/<pid>/comm, as the program set it, made one visible line
};

struct FileHolders {
    // Other processes holding the file open or mapped, in the order of their process ids.
    QList<Holder> others;
    // This process holds it through a descriptor besides the one that was excepted.
    bool heldHere = false;
};

// The holders of the file `device`/`inode`: every process of the machine is looked at, so this
// costs some tens of microseconds per process. `exceptHere` is a descriptor of this process not
// to count (the one the caller asks through); this process's own mappings are not counted.
// Processes whose descriptors this user may not read are passed over.
FileHolders holdersOf(dev_t device, ino_t inode, int exceptHere = -1);

// Whether the process still runs (a zombie has ended).
bool runs(pid_t pid);

// Tests: how often holdersOf has read the process table in this process.
int holderScansForTesting();

} // namespace ProcessFacts
