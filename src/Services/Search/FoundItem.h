// One item a search query found, kept as small as the walk that found it: a search may find every
// file of a large tree, while the list shows only its first hits. It holds what the search merges
// and orders by; the item's status (size, date, mode, owner) is read by the walk only where it
// needs it, and otherwise for the items the list shows, when their hits are built.
#pragma once

#include "Services/Search/FolderSearchHit.h"

#include <QByteArray>
#include <QList>
#include <sys/types.h>

class CancelToken;
struct stat;

struct FoundItem {
    QByteArray relative;      // the path below the search root, as the bytes on disk
    qint64 size = 0;          // of a file (a link: what it leads to) or a package; 0 for a plain folder
    qint64 modified = 0;      // milliseconds since the epoch, of what a link leads to
    mode_t mode = 0;          // the item's own type and permission bits, a link's its own
    uid_t owner = 0;
    gid_t group = 0;
    bool isDirectory = false; // a folder, or a link that leads to one
    bool isPackage = false;   // a package's size is in place whether the status is or not
    bool hasStatus = false;   // the file size, date, mode, owner and group are in place
};
Q_DECLARE_TYPEINFO(FoundItem, Q_RELOCATABLE_TYPE);

namespace FoundItems {
// Takes an item's status: `own` of the item itself, `shown` of what it shows as (a link as what it
// leads to, as the panes show links).
void takeStatus(FoundItem &item, const struct stat &own, const struct stat &shown);
// Reads the status of `name` in the folder `folder` (or of an absolute path with AT_FDCWD), never
// following the item itself but for what it shows as; a dangling link is a file. False when nothing
// is there any more.
bool readStatus(int folder, const char *name, FoundItem &item);

// One list of the name and the contents items: a contents item replaces the name item of its path.
QList<FoundItem> merged(const QList<FoundItem> &nameItems, const QList<FoundItem> &textItems);

// The hits the list shows of the items found below `root` (its native path): the first `count` in
// the order of FolderSearchHits::sorted. Only these are built; the status is read where it is
// missing (of every item for a sort by size or date), and an item gone since it was found is left
// out. Reads the disk: runs in the background. Returns early, with less, once the token is cancelled.
QList<FolderSearchHit> firstHits(const QByteArray &root, QList<FoundItem> items, FolderSearchSort sort,
                                 bool packagesAsFolders, qsizetype count, const CancelToken &token);

// The native path of an item found below `root`.
QByteArray absolutePath(const QByteArray &root, const QByteArray &relative);
// The hit of an item found below `root`, whose status is in place.
FolderSearchHit hit(const QByteArray &root, const FoundItem &item);
} // namespace FoundItems
