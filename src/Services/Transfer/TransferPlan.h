// The walk before a copy: the source and every item below it with its status (links not
// followed), a folder always before its contents (its files first and together, then its
// subfolders), and the byte and file totals that the progress panel shows. The copy then works from this list, so it never meets what it writes.
#pragma once

#include "Models/LocalPath.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

struct TransferPlan {
    struct Entry {
        QByteArray name;   // the name in its folder; the source's own name for the first entry
        int parent = -1;   // index of the folder that holds it; -1 for the source itself
        struct stat status {};
    };
    // A folder the walk leaves out, by device and inode.
    using ItemId = std::pair<dev_t, ino_t>;

    std::vector<Entry> entries; // entries[0] is the source
    qint64 bytes = 0;           // of the regular files
    int files = 0;              // of every item that is not a folder

    // Walks the source. A folder with the id `skip` (the destination of the copy) is left out
    // with everything in it. Throws TransferError naming the item that could not be read, or
    // TransferCancelled when `isCancelled` says so. Up to `helpers` jobs of the io lane may walk
    // subfolders beside the calling thread (they never call `isCancelled`); the plan is the same.
    // About `folders` folders are open at once however deep the tree is.
    static TransferPlan walk(const LocalPath &source, const std::optional<ItemId> &skip,
                             const std::function<bool()> &isCancelled, int helpers = 0, int folders = 64);

    // The path of an entry below the source ("" for the source itself), as the program shows it.
    QString innerPath(int index) const;
    // The bytes of an entry's path: the source's path and the names below it.
    QByteArray nativePath(const QByteArray &source, int index) const;

    static bool isFolder(const struct stat &status) { return S_ISDIR(status.st_mode); }
    // A FIFO, socket or device: reported and left alone, never opened.
    static bool isSpecial(const struct stat &status)
    {
        return !S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode);
    }
};
