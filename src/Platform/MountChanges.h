// Whether file systems were mounted or unmounted since a memory of folders was made. A folder
// is known by its device and inode numbers, and a device number goes to the next mount once its
// file system is unmounted (FUSE mounts all share one small range, and their root folders are
// all inode 1): a memory of folders is forgotten whenever the mount table changed.
#pragma once

#include <QtGlobal>

namespace MountChanges {

// A number that grows each time the kernel says that this process's mount table changed since
// the last call; it grows at every call where that cannot be told.
quint64 generation();

} // namespace MountChanges
