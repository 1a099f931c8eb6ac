// Writing archive members to the local disk (ZIP through the ZIP reader, tar, tar.gz and LHA
// through libarchive). Nothing that exists is ever overwritten in place: a file is written under
// a hidden temporary name beside its target and renamed into place only when complete, and an
// item that a copy out replaces (other than a folder it merges into) goes to the Trash after the
// new one is in place. Where a folder refuses renames or its renames change what they carry (FAT),
// files are written under their own names, and what a stop leaves of them is completed from the
// archive by the next run of the same extraction (UnfinishedItem).
#pragma once

#include "Services/Archives/ArchiveService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TransferMeter;

namespace ArchiveExtraction {

// One usable member of an archive being extracted, in member order.
struct Item {
    QString original; // the member path as the reader delivered it, to read the member
    QString relative; // the cleaned relative path, to place it
    bool isDirectory = false;
    std::optional<QDateTime> date;
    ArchiveLink link = ArchiveLink::none;
    QString linkTarget{}; // as the member record has it
    std::optional<quint16> permissions{}; // as the header states them
    qint64 size = 0;                       // as the header states it
};

// Leading "./" and "/" and one trailing "/" removed; "" for the root itself; nothing when a
// component is empty, "." or "..", or the path holds a NUL or a line break. A backslash is part of
// a name: the readers turned every one that separates folders into "/" already.
std::optional<QString> safeMemberPath(const QString &path);
// The one top-level folder every item lies in, when there is evidence that it is a folder.
std::optional<QString> singleRootDirectory(const QList<Item> &items);
// The folder name for an archive without a single root: ".tar.gz" or the last extension off.
QString baseFolderName(const QString &archiveFileName);

// What a run found that stopped runs had left where it writes: the items, or paths below one,
// that it completed, and those that no longer agree with their members, kept as they are now;
// each named by its path from the folder written into. A folder completed that holds what was
// kept is in `completedButKept` instead of `completed`. Files beside which a marker of the
// program stood that no record proves, and that do not hold their members' bytes, are in
// `unproven`: named, never acted on. And the members not extracted because an item of their
// name appeared while the run wrote (`appeared`).
struct Leftovers {
    QStringList completed;
    QStringList kept;
    QStringList completedButKept{};
    QStringList unproven{};
    QStringList appeared{};
};
// What `leftovers` holds, in the lines the user reads.
QStringList linesOf(const Leftovers &leftovers);

// The whole archive into `destination`: into it directly when the archive holds one top folder,
// else into a new folder named after the archive. Every member path is checked before anything
// is written (also against links already on disk); existing files are skipped, never replaced.
// A member that is a symbolic link becomes a link, but nothing is ever written through a link
// this extraction makes: a member below one (or a folder in its place) refuses the whole run
// before anything is written. A hard link becomes a hard link to the file this run made for the
// member it repeats, else a copy of that member; never a link to anything else.
// Files and folders get the permission bits their members state, less the umask and without
// setuid, setgid or sticky (as bsdtar gives them to a user who is not root); pipes and device
// nodes are never made: their member paths are added to `leftOut`. Before anything is made, a
// path longer than the system allows and members whose stated sizes exceed the free space are
// refused.
// Returns the folder that holds the extracted items. Throws ArchiveError, FileSystemError, the
// readers' errors, or TransferCancelled when `meter` was cancelled (what this call made is then
// removed again). The folder the run makes (for the archive, or its top folder) is marked as one
// item while it is written, and a folder that stood already has each file noted before it is made
// where files are written under their own names: the next run into a folder a stopped run made
// goes on into it, completing each file that holds the first bytes of its member, and into a
// folder it was filling completes the files it was writing; a file that holds anything else stays
// as it is and is named. `leftovers` gets what was completed and kept, however the call ends.
// Where what was written under its own name cannot be put on disk (the sync fails), the call
// fails and it stays marked unfinished.
QString extract(const QString &archive, const QString &destination, TransferMeter *meter = nullptr,
                QStringList *leftOut = nullptr, Leftovers *leftovers = nullptr);

// One member, or a member folder with everything below it, under `name` in `toDirectory`. The
// new item is built completely under a hidden staging name first. With `overwrite`, a folder over
// a folder merges into it as a local copy does: each file of the same path is replaced in one
// rename, what only the old folder holds stays, and an item replaced by one of the other kind goes
// to the Trash; any other item of that name is swapped out and moved to the Trash, never deleted
// (should the Trash refuse it, it goes back to its place and the new item is withdrawn).
// Modes, pipes and devices, and the refusals, as extract(). Throws like extract(), except that a
// system failure while the item is built or put in place is a TransferError naming the path below
// the item, as a local copy's; a failure or a cancel before the item goes into place leaves the
// destination as it was.
// Where the item is built under its own name (a folder that refuses renames, FAT), what a stopped
// copy of it left at the target is completed as a copy completes it: entry by entry, each file
// that holds the first bytes of its member is completed, anything else stays as it is and is
// named in `leftovers` (by the item's name and the path below it); an item of another kind, or a
// file that holds anything else, is kept and named as a whole, and is then in the way as any item.
void extractItem(const QString &archive, const QString &entryPath, bool isDirectory, const QString &name,
                 const QString &toDirectory, bool overwrite, TransferMeter *meter = nullptr, QStringList *leftOut = nullptr,
                 Leftovers *leftovers = nullptr);

} // namespace ArchiveExtraction
