// What the viewer's icon and generic previews say about an item: whether it is there, what it
// is, its type and its size. Read on a worker (the item may sit on a slow mount); nothing is
// opened, only a regular file's first bytes are read for its type.
#pragma once

#include <QString>

struct FileFacts {
    bool exists = false; // something is at the path (a dangling link too)
    bool isRegularFile = false;
    qint64 size = 0;     // regular files only
    QString typeName;    // a MIME type name: "inode/directory", "inode/fifo", "text/plain" …
    QString typeDescription;
    bool operator==(const FileFacts &) const = default;

    // The facts of an item known only by its name (an archive member, or while the real ones load).
    static FileFacts fromName(const QString &name);
    static FileFacts read(const QString &path);
};
