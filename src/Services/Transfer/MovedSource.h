// What a move copied of a local source, so that the source is removed only while it still is
// that: a file a writer appends to (a log, a download still arriving) keeps growing while it is
// copied, and removing it afterwards would lose whatever came after the copy read it.
#pragma once

#include "Models/LocalPath.h"
#include "Services/Transfer/TransferPlan.h"

#include <QStringList>
#include <functional>
#include <sys/stat.h>

namespace MovedSource {

// One item as the copy found it, taken before it read the first byte.
struct Facts {
    bool copied = false; // false: nothing was copied of it, so it is never removed
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool leftOut = false; // a folder the copy left out on purpose, with all it holds: it stays

    static Facts of(const struct stat &status);
    // Whether `now` is still the same item with the same size and times. `changeTimeMoved`: the
    // move itself removed another name of the file, which sets its change time.
    bool holds(const struct stat &now, bool changeTimeMoved = false) const;
};

// A local item and everything below it, as a move that hands its copying to someone else (a ZIP
// writer) finds it before the copy begins.
struct Snapshot {
    TransferPlan plan;
};
// Throws TransferError when the item cannot be read, TransferCancelled when `isCancelled` says so.
Snapshot take(const LocalPath &item, const std::function<bool()> &isCancelled = {});
// The items below `item` that are not what the snapshot saw (changed, replaced or new), each
// shown from the item's own name; empty when the item may go as a whole. Throws TransferError
// when the item cannot be read now.
QStringList changedSince(const Snapshot &before, const LocalPath &item);

// "logs/sub/app.log" for the entry of the plan: the item's name, then the path below it.
QString shownPath(const TransferPlan &plan, int index);

// How the removal of one moved file ended.
struct Removal {
    enum class Result {
        removed,
        gone,    // nothing had the name any more
        changed, // it was not what the copy read, and stays under its name
        keptAs,  // it was not what the copy read, and stays under `keptName` beside it: another
                 // item took its name meanwhile
        notKept, // it changed in the instant of its removal, and what it held then could not be
                 // written back: `error` says why
        failed,  // it could not be removed: `error` says why
    };
    Removal(Result result = Result::removed, int error = 0, QByteArray keptName = {})
        : result(result), error(error), keptName(std::move(keptName))
    {
    }
    Result result;
    int error;
    QByteArray keptName;
};
// Removes the regular file `name` in the open folder `folder` only while it is what `facts` saw
// (`changeTimeMoved` as for Facts::holds). The file is held open while it is looked at, set
// aside under a name nobody else knows, and looked at again once it has no name: what a writer
// still put into it up to that moment is never lost. A change seen before it goes puts the
// very file back under its name; a change that came in the last instant is written back as a
// new file with the same contents, mode, owner and times.
Removal removeFile(int folder, const QByteArray &name, const Facts &facts, bool changeTimeMoved);

namespace Seams {
// Where removeFile stands: the file is held and was found unchanged (checked), it is under its
// name only removeFile knows, about to go (setAside), or, on a file system that keeps a file
// unlinked while open under a hidden name, it was just let go before its unlink (letGo). Tests
// change the file there; unset by default.
enum class Step { checked, setAside, letGo };
void setRemovalStep(std::function<void(Step)> step);
// The unlink(2)-like call that removes the file (0, or -1 with errno set); nullptr restores the
// system's. Tests make it leave the name, or a stand-in of the file, behind.
using Unlink = int (*)(int folder, const char *name);
void setUnlink(Unlink unlink);
} // namespace Seams

} // namespace MovedSource
