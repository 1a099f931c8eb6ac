// The work of a local delete, on a worker thread: each item goes to the Trash in turn, the
// progress counts files, and the items that stay are gathered for one message at the end.
#pragma once

#include <QStringList>

class CancelToken;
class TransferMeter;

struct TrashBatchResult {
    QStringList trashed;  // in the order they went
    QStringList failures; // "name: message", one line per item that stayed
    bool cancelled = false;
};

namespace TrashBatch {
// What one item weighs in the progress: a folder the files below it at any depth, at least 1;
// anything else (a link to a folder too: only the link goes) 1.
int weight(const QString &path);
// Stops before the next item once the meter or the token is cancelled; the item under way is
// finished first.
TrashBatchResult run(const QStringList &paths, TransferMeter &meter, const CancelToken &token);
} // namespace TrashBatch
