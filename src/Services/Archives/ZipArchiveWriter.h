// Changing and making ZIP archives: members are removed and added by writing a whole new archive
// beside the old one (kept members copied as raw bytes, new ones deflated in parallel) and
// renaming it over the old one only when it is complete, so a failure or a cancel never harms it.
#pragma once

#include "Models/LocalPath.h"
#include "Services/Archives/ZipArchiveService.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/types.h>

class TransferMeter;

namespace ZipArchiveService {

// One member to write. Its content is `data`, or the local file `sourceFile` when that is set
// (read when the member is written, so a big tree is never held in memory at once).
struct NewMember {
    enum class Kind { file, folder, link };
    QString path; // ends with "/" for a folder
    Kind kind = Kind::file;
    QByteArray data; // a link's target text, or a file's content
    std::optional<LocalPath> sourceFile;
    // The source file's size when it was looked at, for the totals and the plan of the writing;
    // what is read decides what is written. Looked up afresh when negative.
    qint64 sourceSize = -1;
    std::optional<QDateTime> modified; // the time of writing when absent
    std::optional<mode_t> permissions; // 0644, 0755 or 0777 by kind when absent
    bool isDirectory() const { return kind == Kind::folder; }
};

// One thread per processor core besides the caller's, at least three.
int deflateHelpers();

struct WriteHooks {
    // Progress (bytes of the new members) and cancelling between members; may be null.
    TransferMeter *meter = nullptr;
    // Deflating threads besides the caller's: deflate is work for the processor, so one per
    // core the caller's thread leaves.
    int helpers = deflateHelpers();
    // Called before each member is written (kept ones first), with its path: a batch shows here
    // which of its items is being written, and tests stop a write midway by throwing.
    std::function<void(const QString &path)> beforeMember;
    // Called once a new member's source file is open, before a byte of it is read: tests change
    // the file there.
    std::function<void(const LocalPath &source)> sourceOpened;
    // Given, what the medium refused to keep of the archive's own attributes across a rewrite (a
    // stick keeps no mode) is recorded here, as ItemAttributesCopy aspects, and the rewrite goes
    // on; without it such a refusal fails the rewrite.
    unsigned *notKept = nullptr;
    // Given, a new member whose source file is gone when its turn comes (another program removed
    // it meanwhile) is left out, its path recorded here, and the rewrite goes on; without it that
    // fails the rewrite.
    QStringList *gone = nullptr;
    // Given, the names of what stopped runs left beside the archive that changed since (or hold
    // what those runs did not record), kept as they are now, are added here to be said once;
    // without it they stay to be said by a later run.
    QStringList *kept = nullptr;
};

// What a rewrite wrote of one new member: enough to find it again in the archive.
struct WrittenMember {
    QString path;
    qint64 size = 0;
    quint32 crc32 = 0;
};

// Removes the members `removing` names ("docs/" or "docs": that member and all below it) and
// appends `adding`, in order. The new archive is written beside the old one under a temporary
// name of the copy engine's kind; a second rewrite of the same archive while one runs is
// refused, and so is one of an archive another program changed since it was read
// (ZipArchiveError::changedMeanwhile), replaced at that instant (replacedMeanwhile), or holds
// open when the new one would take its place, after a moment's wait for it to let go (heldOpen,
// naming it, or inUse where it cannot be seen). Throws ZipArchiveError, FileSystemError, or
// TransferCancelled when the meter was cancelled; the archive is then unchanged. Returns the
// new members as written.
QList<WrittenMember> rewrite(const LocalPath &archive, const QStringList &removing, const QList<NewMember> &adding,
                             const WriteHooks &hooks = {});
// Adds a local item (a folder with everything below it; links are stored as links, never
// followed) under the folder `innerPath` of the archive ("" for its top). With `overwrite`, a
// file replaces the member of its path; a folder merges into the folder of its path: members of
// the same path are replaced, the others stay.
QList<WrittenMember> addItem(const LocalPath &archive, const QString &innerPath, const LocalPath &source,
                             bool overwrite, const WriteHooks &hooks = {});
// One local item of a batch added under the same folder of the archive, and whether it replaces
// the member of its path (a folder merges, as in addItem).
struct AddedItem {
    LocalPath source;
    bool overwrite = false;
};
// What a batch wrote of one item: its members as written, or nothing when the item was gone when
// its turn came.
struct AddedResult {
    QList<WrittenMember> written;
    bool gone = false;
};
// Adds the items under the folder `innerPath` of the archive in one rewrite, in their order, each
// as addItem adds one: the checks of the rewrite (who holds the archive, a change by another
// program meanwhile) run once for all. An item gone before its turn (and a file of a folder item
// gone meanwhile) is left out and the others go in; any other failure, or a cancel, leaves the
// archive as it was. Returns one result per item, in their order.
QList<AddedResult> addItems(const LocalPath &archive, const QString &innerPath, const QList<AddedItem> &items,
                            const WriteHooks &hooks = {});
// Throws ZipArchiveError::changedMeanwhile unless the archive that stands at `archive` now holds
// every member written (path, size and CRC-32): another program that takes no lock may have put
// its own file there after the rewrite. A move removes its sources only once this passed; a batch
// asks once for all its members.
void requireWritten(const LocalPath &archive, const QList<WrittenMember> &written);
// Tests: how many rewrites have put a new archive in the place of an existing one so far.
int rewritesForTesting();
// Tests: called right before a rewritten archive takes the place of the one read, with its path.
void setBeforeReplaceForTesting(std::function<void(const QString &archive)> hook);
// Tests: called once a rewrite begins to wait for another program to let go of the archive, or
// for the archive's name to stand again, with the archive's path.
void setWhileWaitingForTesting(std::function<void(const QString &archive)> hook);
// Makes a new archive at `destination` of the items (all in one folder), each under its own name,
// as `zip -r -y` would store them. Nothing is left at the destination on failure.
void compress(const QList<LocalPath> &items, const LocalPath &destination, const WriteHooks &hooks = {});

// The name proposed for a new archive of the items in `folder`: one item's own name, else the
// localized "zip.archive_name", with ".zip"; "<base> 2.zip" up to "<base> 9999.zip" when taken.
LocalPath destinationURL(const QList<LocalPath> &items, const LocalPath &folder);

// The members that adding `source` under `entryPath` writes: a folder before its children, links
// as links, special files (FIFOs, devices, sockets) left out.
void collectNewMembers(const LocalPath &source, const QString &entryPath, QList<NewMember> &into);

// Whether `memberPath` goes when `removal` is removed.
bool isRemovedBy(const QString &memberPath, const QString &removal);

// The DOS time and date words of a moment, in local time, with the year kept within 1980-2107.
std::pair<quint16, quint16> dosStamp(const QDateTime &moment);

} // namespace ZipArchiveService
