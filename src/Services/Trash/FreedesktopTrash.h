// The freedesktop.org Trash: the home trash in $XDG_DATA_HOME/Trash for items on the home trash's
// file system, and $topdir/.Trash/$uid or $topdir/.Trash-$uid at the top of any other one.
// Everything works on the path bytes, so names that are not UTF-8 are trashed as themselves.
#pragma once

#include "Models/LocalPath.h"

#include <QByteArray>
#include <QDateTime>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace FreedesktopTrash {

// A trash folder (holding files/ and info/) and, for the trash of a volume, that volume's top
// folder: the Path= lines there are relative to it.
struct Can {
    QByteArray folder;
    QByteArray topdir; // empty for the home trash, whose Path= lines are absolute
    // files/ and info/ held open for a batch (see hold): each item then costs its own entry and
    // rename, not a walk down the can's path for each of them.
    struct Held;
    std::shared_ptr<const Held> held;
};

// $XDG_DATA_HOME/Trash (when that is an absolute path), else $HOME/.local/share/Trash.
QByteArray homeTrashFolder();

// The home trash with its folders made (0700 where missing). Throws FileSystemError naming the
// item when they cannot be made.
Can homeCan(const LocalPath &item);
// The trash of the volume whose top folder is given: .Trash/$uid when .Trash is a real folder
// with the sticky bit, else .Trash-$uid; made where missing and refused when it is a link or not
// the user's. None when neither can be used; `error` then gets the errno of the last folder that
// could not be made (0 when none was refused by the system).
std::optional<Can> topdirCan(const QByteArray &topdir, uid_t uid, int *error = nullptr);

// The can that takes the item (its folders made where missing): the home trash for items on its
// file system, else the trash at the top of the item's own file system. Throws FileSystemError
// saying why when no Trash can take it; nothing is made on a volume that cannot.
Can canFor(const LocalPath &item);

// Opens the can's files/ and info/ for the many items of a batch; the can works as before when
// they cannot be opened (its first item then says why).
void hold(Can &can);

// The text of the item's .trashinfo file.
QByteArray infoText(const QByteArray &pathInInfo, const QDateTime &deletionDate);

// Moves the item into the can under its name, or under a numbered variant of it when the name
// is taken: the .trashinfo is made first (exclusively, so two trashings never share one), then
// the item is renamed beside it; when the rename fails the .trashinfo is removed again. Returns
// the name in files/. Throws FileSystemError; the item is never deleted.
// `origin`, when given, is where the item belongs: an item that was swapped out of its place on
// its way to the Trash is recorded (and named in a failure) by that place, not by the hidden one
// it waits in, so that restoring it brings it back where it was.
QByteArray moveInto(const Can &can, const LocalPath &item, const std::optional<LocalPath> &origin = std::nullopt);

// The item that waits at `item` for the Trash, recorded and named as the item at `origin` (on the
// same file system): see moveInto.
void trashAs(const LocalPath &item, const LocalPath &origin);

// The first step of moveInto taken ahead, while a batch does other work (an archive is written),
// so that each item then costs only its rename: the item's .trashinfo is made, and the name it is
// recorded under in files/ returned. Throws FileSystemError. The .trashinfo records the item as
// gone from now on: it goes on to moveIntoReserved, or, where it stays, to release.
QByteArray reserve(const Can &can, const LocalPath &item);
// Moves the item into the can under its reserved name, or, where that name was taken in files/
// meanwhile, as moveInto does (the reserved .trashinfo removed). Returns the name in files/.
// Throws FileSystemError, the reserved .trashinfo removed; the item is never deleted.
QByteArray moveIntoReserved(const Can &can, const LocalPath &item, const QByteArray &reserved);
// Removes the .trashinfo of a reservation whose item stays where it is.
void release(const Can &can, const QByteArray &reserved);

} // namespace FreedesktopTrash
