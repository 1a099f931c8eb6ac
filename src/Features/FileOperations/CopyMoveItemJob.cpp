/*
 * Runs one copy or move on a worker and turns whatever happens into a single outcome value.
 * start() queues run() on the given lane; run() wires the transfer engine's hooks to the meter,
 * the cancel token and the caller's conflict question, and gathers the notes on the way. A
 * conflict holds the worker until the answer comes, which may bring a new meter for the rest of
 * the item. laneFor() picks the lane from the mounts the paths lie on, and that lane also decides
 * whether a folder gets helper jobs.
 */
#include "Features/FileOperations/CopyMoveItemJob.h"

#include "Models/LocalPath.h"
#include "Platform/MountTable.h"
#include "Services/Transfer/TransferMeter.h"

#include <QPointer>
#include <QThread>
#include <algorithm>

namespace CopyMoveItemJob {

namespace {

// A single file shows its place in the batch; a folder counts its own files.
void show(TransferMeter &meter, const LocalTransfer::Progress &p, bool boundary, const CopyMoveItem &item)
{
    // The third of five single files shows 3 of 5, while a folder shows its own file number
    // whatever its place in the batch. The count is at least 1, even when no files are counted.
    int index = 1;
    int count = qMax(1, p.files);
    if (p.isFolder) {
        index = p.file;
    } else if (item.count > 1) {
        index = item.index;
        count = item.count;
    }
    meter.write(boundary ? TransferMeter::Notify::forced : TransferMeter::Notify::throttled, [&](TransferMeter::Values &v) {
        v.name = p.name;
        v.completed = p.completed;
        v.total = p.total;
        v.index = index;
        v.count = count;
    });
}

// The defaults double as the fallback handed to Jobs::decide: stop, and no new meter.
struct ConflictReply {
    LocalTransfer::ConflictAnswer answer = LocalTransfer::ConflictAnswer::stop;
    std::shared_ptr<TransferMeter> meter;
};

CopyMoveItemOutcome run(const CopyMoveItem &item, JobLane lane, std::shared_ptr<TransferMeter> meter,
                        const QPointer<QObject> &context, const CancelToken &token, const Ask &ask)
{
    CopyMoveItemOutcome outcome;
    LocalTransfer::Hooks hooks;
    // Helpers run on the io lane, so an item on the other lane gets none: a hanging mount would
    // block them there too.
    hooks.helpers = lane == JobLane::io ? copyHelpers() : 0;
    // The hooks hold `meter` by reference, so once a conflict answer has replaced it, progress and
    // cancelling go through the new one.
    hooks.isCancelled = [&] { return token.isCancelled() || meter->isCancelled(); };
    hooks.progress = [&](const LocalTransfer::Progress &p, bool boundary) { show(*meter, p, boundary, item); };
    hooks.conflict = [&](const QString &target) {
        const ConflictReply reply = Jobs::decide<ConflictReply>(
            context, token,
            [ask, target](std::function<void(ConflictReply)> answer) {
                ask(target, [answer](LocalTransfer::ConflictAnswer a, std::shared_ptr<TransferMeter> m) {
                    answer(ConflictReply{a, std::move(m)});
                });
            },
            ConflictReply{});
        // Only an answer that brings a meter replaces the current one; skip and stop come without.
        if (reply.meter)
            meter = reply.meter;
        return reply.answer;
    };
    hooks.specialSkipped = [&](const QString &innerPath) { outcome.notes << innerPath; };
    hooks.notKept = [&](const LocalTransfer::NotKept &notKept) { outcome.notKept = notKept; };
    hooks.leftOut = [&](const QString &line) { outcome.leftOutNotes << line; };
    hooks.written = item.written.get();
    // A cancel and a user error become outcomes here, so the notes gathered before them still
    // reach the caller.
    try {
        const LocalPath source = LocalPath::fromString(item.source);
        const LocalPath target = LocalPath::fromString(item.target);
        const LocalTransfer::Outcome result = item.kind == CopyMoveKind::copy
                                                  ? LocalTransfer::copy(source, target, item.overwrite, hooks)
                                                  : LocalTransfer::move(source, target, item.overwrite, hooks);
        outcome.kind = result == LocalTransfer::Outcome::done ? CopyMoveItemOutcome::Kind::done
                                                               : CopyMoveItemOutcome::Kind::skipped;
    } catch (const TransferCancelled &) {
        outcome.kind = CopyMoveItemOutcome::Kind::cancelled;
    } catch (const UserError &error) {
        outcome.kind = CopyMoveItemOutcome::Kind::failed;
        outcome.failure = error.message();
        outcome.failureNamesItem = error.namesItem();
    }
    return outcome;
}

// Compares the whole type name, so a FUSE file system counts only if its full name, such as
// "fuse.sshfs", is listed.
bool isNetworkFileSystem(const QString &type)
{
    static const QStringList network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "afs", "ceph", "9p", "fuse.sshfs",
                                        "sshfs", "davfs", "fuse.davfs2", "glusterfs", "fuse.glusterfs", "fuse.rclone"};
    return network.contains(type);
}

} // namespace

void start(QObject *context, JobLane lane, const CopyMoveItem &item, std::shared_ptr<TransferMeter> meter, Ask ask,
           std::function<void(const CopyMoveItemOutcome &)> done)
{
    const QPointer<QObject> guard(context);
    Jobs::run<CopyMoveItemOutcome>(
        context, lane,
        [item, lane, meter, guard, ask](const CancelToken &token) { return run(item, lane, meter, guard, token, ask); },
        [done](JobResult<CopyMoveItemOutcome> result) {
            // A job that ended without a value is reported as a failed item, so the caller has one
            // path for every ending.
            if (result.ok())
                done(result.value());
            else
                done(CopyMoveItemOutcome{CopyMoveItemOutcome::Kind::failed, result.errorMessage(), false, {}, {}, {}});
        });
}

// With 4 threads this gives 3, with 6 it gives 5, and with 16 it is held at 7.
int copyHelpers()
{
    // Workers in different folders seldom wait for each other, so each further core copies more
    // files at once. At least three, for disks that answer slowly; at most seven, which leaves
    // most of the io lane to other work.
    return std::clamp(QThread::idealThreadCount() - 1, 3, 7);
}

// One path on a network mount is enough to choose mayHang, as a copy touches both its source and
// its target.
JobLane laneFor(const QStringList &paths)
{
    const QList<UnixMount> mounts = MountTable::system().mounts();
    for (const QString &path : paths) {
        // The last mount at the longest matching path is the one the path lies on.
        const UnixMount *on = nullptr;
        for (const UnixMount &mount : mounts) {
            const QString &at = mount.mountPath;
            // The added slash keeps the match to whole components: a mount at /mnt/nas holds
            // /mnt/nas/a but not /mnt/nas2/a, which falls to a shorter match such as "/".
            const bool holds = at == QLatin1String("/") || path == at || path.startsWith(at + QLatin1Char('/'));
            if (holds && (!on || at.size() >= on->mountPath.size()))
                on = &mount;
        }
        // A path that no listed mount holds counts as local.
        if (on && isNetworkFileSystem(on->fsType))
            return JobLane::mayHang;
    }
    return JobLane::io;
}

} // namespace CopyMoveItemJob
