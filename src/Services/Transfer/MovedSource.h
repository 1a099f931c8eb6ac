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

} // namespace MovedSource
