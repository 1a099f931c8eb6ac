// The local copy engine: copies or moves one item (a file, a symbolic link or a whole folder) to
// an exact target path. A copy first walks the source (TransferPlan) for its totals, then writes
// the new item under a temporary name beside the target and renames it into place only when it
// is complete, so a failed or cancelled copy leaves nothing under the target's name and an
// overwritten file stays whole until its replacement is. A folder copied onto a folder merges
// into it (TransferReplace); an item replaced by one of the other kind, and a folder replaced by
// a move on one volume, go to the Trash. A move is a rename on one volume and a copy followed by
// removal of the source across volumes.
//
// It knows no state and no dialog. Every question is a hook whose unanswered default is the safe
// answer, progress leaves through a hook, and all hooks are called on the calling thread.
#pragma once

#include "Models/LocalPath.h"
#include "Services/Transfer/ItemAttributesCopy.h"

#include <QString>
#include <array>
#include <functional>

class WrittenByBatch;

namespace LocalTransfer {

enum class ConflictAnswer { overwrite, skip, stop };
enum class Outcome { done, skipped };

struct Progress {
    QString name;         // the file being written: the item itself, or a file inside the folder
    qint64 completed = 0; // bytes of the whole item done
    qint64 total = 0;     // bytes of the whole item
    int file = 0;         // the files finished and the one being written (at most `files`)
    int files = 0;        // files of the whole item (a folder counts its files, not itself)
    bool isFolder = false;
};

// Per aspect of ItemAttributesCopy (the index of its bit), how many items of a copy lost it
// because the target's file system would not keep it.
using NotKept = std::array<int, ItemAttributesCopy::aspectCount>;

struct Hooks {
    // Polled between files and chunks; true ends the transfer with TransferCancelled after
    // removing what it wrote. Unset: never.
    std::function<bool()> isCancelled;
    // `boundary` is true when the item starts and when it is complete; other reports come at
    // every file and chunk and are for the receiver to thin out.
    std::function<void(const Progress &, bool boundary)> progress;
    // An item is at the target and overwriting was not granted. Unset: skip.
    std::function<ConflictAnswer(const QString &target)> conflict;
    // A FIFO, socket or device file was left out (never opened). The path is the one below the
    // item, empty for the item itself.
    std::function<void(const QString &innerPath)> specialSkipped;
    // The item is complete and in place, but the target's file system did not keep everything
    // besides the data (a USB stick keeps no modes, a FUSE mount may refuse them); called once
    // per item, only when something was lost.
    std::function<void(const NotKept &)> notKept;
    // An item inside the copied folder was left out for a reason the line says, naming it from
    // the folder's own name: what an interrupted copy or move of the program left, or a name
    // the target does not tell from one written before.
    std::function<void(const QString &line)> leftOut;
    // What the batch this item is part of has put at its targets before; the item adds what it
    // puts there. An item the batch put there is never replaced, at the target or inside a
    // merge, whatever `conflict` answers or `overwrite` grants: the new one stays out unasked
    // and is said (leftOut). Only a folder onto such a folder is asked about, to merge. Unset:
    // the item stands alone.
    WrittenByBatch *written = nullptr;
    // Jobs of the io lane that may walk a folder and copy its files beside the calling thread
    // (they never call the hooks). 0 where the volume may hang: such work must not hold the io
    // lane.
    int helpers = 0;
};

// Copies `source` to `target` (its full new path). With `overwrite` an item at the target is
// replaced; without, the conflict hook decides. Throws TransferError (the system's reason, or a
// refusal: the target is or holds the source or what a link source leads to, or lies inside
// it), FileSystemError when no Trash can take what would go there, TransferCancelled.
Outcome copy(const LocalPath &source, const LocalPath &target, bool overwrite, const Hooks &hooks);
// Moves `source` to `target`; across volumes the source is removed only after its copy is
// complete, and only what was copied.
Outcome move(const LocalPath &source, const LocalPath &target, bool overwrite, const Hooks &hooks);

namespace Seams {
// The rename(2)-like call with which a move tries to stay on one volume (renameat2 flags).
using Rename = int (*)(const char *from, const char *to, unsigned flags);
// Tests make it fail with EXDEV to take the copy-then-remove path; nullptr restores the system's.
void setSameVolumeRename(Rename rename);
// The rename that gives a complete new item the target's name (renameat2 flags, 0 to replace).
using PlacingRename = int (*)(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags);
// Tests make it fail as a folder that refuses renames; nullptr restores the system's.
void setPlacingRename(PlacingRename rename);
} // namespace Seams

} // namespace LocalTransfer
