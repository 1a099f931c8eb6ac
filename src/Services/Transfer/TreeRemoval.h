// Removing what the copy engine leaves behind: its own unfinished output, an item it replaced,
// and the source of a move across volumes, of which it removes only what it copied.
#pragma once

#include "Models/LocalPath.h"
#include "Services/Transfer/MovedSource.h"
#include "Services/Transfer/TransferPlan.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <vector>

namespace TreeRemoval {

// Removes the item `name` in the open folder `folder`, with everything in it; links are removed,
// never followed. With `ownOutput` the engine's own folders are made writable first (it may have
// given one its final read-only mode already). Returns 0 or the errno of the first failure; an
// item that is already gone is no failure. A deep tree holds no more than a few folders open.
int removeTree(int folder, const char *name, bool ownOutput);

// An item a copy made, as the copy knows it again: device and inode alone name another item
// once another program has removed this one and made a new one, which may get the same inode
// number. So its kind, its birth time where the file system keeps one, and for anything but a
// folder its change time as the copy last left it are compared too. A folder's change time
// changes with what anyone adds to it: an emptied folder of the kind is taken for the copy's.
struct MadeItem {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0; // kind and permissions; 0 for nothing made
    nlink_t links = 0;
    qint64 born = -1; // nanoseconds; -1 where the file system keeps no birth time
    qint64 changed = 0; // nanoseconds
    // Of the item `name` in the open folder, not followed; "" for the open item itself. None
    // when it cannot be looked at.
    static MadeItem of(int folder, const char *name);
    bool isMade() const { return mode != 0; }
    bool isFolder() const { return S_ISDIR(mode); }
    // Whether `now` (taken by `of`) is this item, as the copy left it.
    bool isStill(const MadeItem &now) const;
};

// Removes from the open folder `folder` what a copy of the plan made under the name `name` and
// nothing else: per entry, `made` is the item the copy made for it, or {} for none. An item is
// removed only while its name still names what was made, never following a link, and a folder
// only once it is empty: what another program put in meanwhile stays, with the folders that
// hold it. A deep tree holds no more than a few folders open. False where something the copy made
// stays because its removal failed.
bool removeMade(int folder, const QByteArray &name, const TransferPlan &plan, const std::vector<MadeItem> &made);

// Removes the item `name` in the open folder `folder`, a file or folder of this user (never a
// link), only while this call holds the lock on it, so never what a writer still holds: it is
// opened without following links, locked without waiting, and removed while its name still
// names the locked item. With `lockFile`, the item must be a folder holding that file of this
// user, and the lock is taken on that file instead. Returns whether the item was removed.
bool removeUnclaimed(int folder, const char *name, const char *lockFile = nullptr);

// Removes the source of a completed copy: each item the plan lists that was copied (`copied`, per
// entry) and that is still the item its copy was made from, as it was then (size and times),
// each file by MovedSource::removeFile; a folder that still holds something (an item that
// changed or appeared meanwhile, a special file that was not copied) stays. It works through
// open folders, never following a link, so the paths below the source may be of any length.
// What cannot be removed is left and the rest removed; then TransferError::leftWhileMoved names
// the items that changed or appeared, or sourceKept what stayed for failures: the source as a
// whole when nothing of it could be removed, else each item, a folder of which nothing could be
// removed as one with its count.
void removeCopiedSource(const TransferPlan &plan, const std::vector<MovedSource::Facts> &copied,
                        const LocalPath &source);

// Removes from `folder` (the system's temporary folder) the private temporary folders that
// killed runs of the program left there: only this user's folders (never through a link) of the
// exact name and mode the program gives them, whose name says that their run has ended and
// whose lock file nobody holds. Stops between folders once the program is shutting down.
void removeEndedRunsPrivateFolders(const QString &folder);

} // namespace TreeRemoval
