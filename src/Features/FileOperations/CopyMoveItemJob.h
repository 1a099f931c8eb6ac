// One item of a copy or move batch on its worker thread: the local copy engine with its
// progress written to the item's meter, its cancel flag read from there, and its conflict
// question sent to the main thread through the job runtime (unanswered: stop).
#pragma once

#include "Models/PendingOperations.h"
#include "Platform/JobRuntime.h"
#include "Services/Transfer/LocalTransfer.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TransferMeter;
class WrittenByBatch;

struct CopyMoveItem {
    CopyMoveKind kind = CopyMoveKind::copy;
    QString source;
    QString target; // the full path the item gets
    bool overwrite = false;
    int index = 1; // its place in the batch, from 1
    int count = 1;
    std::shared_ptr<WrittenByBatch> written; // what the batch put at its targets before
};

struct CopyMoveItemOutcome {
    enum class Kind { done, skipped, cancelled, failed };
    Kind kind = Kind::failed;
    QString failure;   // the error's message, when failed
    bool failureNamesItem = false; // the message names the item itself: nothing goes before it
    QStringList notes; // special files left out: their paths below the item ("" for the item)
    LocalTransfer::NotKept notKept{}; // what the target did not keep of the item, per aspect
    QStringList leftOutNotes; // other items left out, each by the line that says why
};

namespace CopyMoveItemJob {

// Given the answer to a conflict and, for overwrite, the meter that shows the rest of the item.
using Reply = std::function<void(LocalTransfer::ConflictAnswer, std::shared_ptr<TransferMeter>)>;
// Asks on the main thread whether the taken target may be replaced.
using Ask = std::function<void(const QString &target, Reply reply)>;

// Runs the item on the lane; `done` gets its outcome on the main thread while `context` exists.
void start(QObject *context, JobLane lane, const CopyMoveItem &item, std::shared_ptr<TransferMeter> meter, Ask ask,
           std::function<void(const CopyMoveItemOutcome &)> done);

// Beside the item's own thread, the files of a folder are walked and copied on this many jobs of
// the io lane.
int copyHelpers();

// Work on a network mount may block for ever; it gets a thread of its own.
JobLane laneFor(const QStringList &paths);

} // namespace CopyMoveItemJob
