// What replacing an item at a copy's or move's target may and may not take away. A folder copied
// onto a folder merges into it: each of its files replaces the file of the same name in one
// rename, items only the old folder holds stay, and an item that a folder replaces or that
// replaces a folder (a file, a link) goes to the Trash, never away for good. Nothing is replaced
// that the source itself leads to through a link.
#pragma once

#include "Models/LocalPath.h"
#include "Services/Transfer/TransferPlan.h"

#include <QByteArray>
#include <functional>
#include <vector>

namespace TransferReplace {

// The path with the links of its folders resolved, the item itself not followed; empty when its
// folder cannot be resolved.
QByteArray realItemPath(const QByteArray &path);

// Throws TransferError when replacing the item at `victim` (a real item path) would take away
// what the link at `link` leads to: that item itself, or something inside it. `name` is the
// target's name as the message shows it. Nothing happens for an item that is no link.
void checkLink(const QByteArray &link, const QByteArray &victim, const QString &name);

// Throws FileSystemError saying why when no Trash can take the item.
void checkTrash(const LocalPath &item);

// The checks before the folder at `source`, walked into `plan`, merges into the existing folder
// `target`, made before anything changes: a link of the plan must not lead to what it replaces,
// and every item that goes to the Trash must have a Trash that takes it.
void checkMerge(const TransferPlan &plan, const QByteArray &source, const LocalPath &target);

// Moves the contents of the complete new folder `temp` (the engine's own output, inside the
// open folder of `target`) into `target`, folder by folder. Throws TransferError naming the item
// below the target where it failed, or the Trash's FileSystemError; what was merged until then
// stays merged. `temp` is left for the caller to remove. An item the old folder holds under
// another name that its file system folds the new one's into (FAT, a case-folded folder) is a
// different item: it is never replaced, the new one stays out, and `notReplaced` (when given)
// gets its path below the target and the name the old one is listed by. So is an item that
// `batch` says an earlier item of the same copy or move put there.
struct NotReplaced {
    QByteArray inner;
    QByteArray listed;
    bool batchItem = false; // the old item came from the same batch; `listed` is its path below the target
};
// What a merge that is part of a batch knows of it. Paths below the target are given by the
// names the old folders list (a folder merged into under another name it folds into).
struct MergeBatch {
    // Whether the old item at that path came from an earlier item of the batch.
    std::function<bool(const QByteArray &at)> holds;
    // The new item at `inner` (its path below the new folder) was put at `at`.
    std::function<void(const QByteArray &inner, const QByteArray &at)> placed;
};
void merge(int targetFolder, const QByteArray &temp, const LocalPath &target,
           std::vector<NotReplaced> *notReplaced = nullptr, const MergeBatch &batch = {});

} // namespace TransferReplace
