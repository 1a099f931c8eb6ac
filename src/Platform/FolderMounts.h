// Which file system a folder lies on, told from the kernel's mount table alone (never by looking
// at the folder, which on a dead network mount would block): work on a folder of a network or
// FUSE file system may hang and belongs on a thread of its own.
#pragma once

#include <QByteArray>
#include <QString>

namespace FolderMounts {

// The type of the file system mounted deepest above the path ("ext4", "nfs4", "fuse.sshfs"),
// from a mount table in the form of /proc/self/mountinfo; empty when none matches.
QByteArray fileSystemTypeIn(const QByteArray &mountInfo, const QByteArray &nativePath);

// Whether reads in the folder may block for ever: a network or FUSE file system, by this
// process's mount table. Reads only that table.
bool mayHang(const QString &path);

} // namespace FolderMounts
