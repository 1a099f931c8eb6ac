// The queue of a confirmed copy or move with an archive at one end: one item at a time on the job
// runtime under the progress display. Whether the target already holds the item is found out on
// the worker (reading a ZIP's index may take long), and a taken target comes back as the
// "EXISTS" question. A move removes its source only once the copy is complete at the target.
#include "Features/Archives/Archives.h"

#include "Features/Archives/ArchiveMemberRemoval.h"
#include "Features/FileOperations/FileOperations.h"
#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Archives/ZipArchiveError.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/MovedSource.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TreeRemoval.h"
#include "State/AppState.h"

#include <QUuid>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// One item of the batch, as the worker needs it.
struct Archives::ContainerItem {
    CopyMoveKind kind = CopyMoveKind::copy;
    QString source; // the local item, or the member's stand-in
    std::optional<ArchiveOperand> operand;
    QString name;
    QString destinationItem;
    QString destinationFolder; // a local target
    std::optional<QString> zipArchive;
    QString zipInnerPath;
    bool overwrite = false;   // the user let it replace what is there
    bool skipIfTaken = false; // skip for all
    int index = 1;
    int count = 1;
    std::shared_ptr<ZipArchiveService::HolderLooks> holderLooks; // the batch's, shared by its items
};

struct Archives::ContainerOutcome {
    enum class Kind { done, skipped, taken, cancelled, failed };
    Kind kind = Kind::failed;
    QString failure;
    bool failureNamesItem = false; // the message names the item itself: nothing goes before it
    QStringList leftOut{}; // pipes and devices not copied: their paths below the item ("" for itself)
    unsigned notKept = 0;  // what the medium did not keep of the rewritten ZIP (ItemAttributesCopy aspects)
};

namespace {

QString transferTitle(CopyMoveKind kind)
{
    return kind == CopyMoveKind::move ? QStringLiteral("MOVE") : QStringLiteral("COPY");
}

bool isFolderItem(const QString &path)
{
    struct stat st;
    return ::lstat(Paths::toNative(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool existsOnDisk(const QString &path)
{
    struct stat st;
    return ::lstat(Paths::toNative(path).constData(), &st) == 0;
}

// Whether the folder `innerPath` of the ZIP holds an item of that name: a file by its own path, a
// folder by its own entry or by anything below it. An index that cannot be read holds nothing
// (the add then reports what is wrong).
bool zipHolds(const QString &archive, const QString &innerPath, const QString &name, bool isDirectory)
{
    if (ArchiveService::format(archive) != ArchiveFormat::zip)
        return false;
    QList<ZipArchiveService::ZipMember> members;
    try {
        members = ZipArchiveService::loadMembers(Paths::standardized(archive));
    } catch (const UserError &) {
        return false;
    }
    const QString candidate = ArchiveService::normalizeInnerPath(innerPath) + name;
    for (const ZipArchiveService::ZipMember &member : members) {
        const QString &path = member.path;
        if (!isDirectory ? path == candidate
                         : path == candidate || path.startsWith(candidate + QLatin1Char('/')))
            return true;
    }
    return false;
}

// The member's name as the one local name it becomes: nothing that climbs out, names a folder
// path, or breaks a line.
LocalPath placeIn(const QString &folder, const QString &name)
{
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        throw ArchiveError::unsafePath(name);
    try {
        return LocalPath::fromString(folder).child(name);
    } catch (const UserError &) {
        throw ArchiveError::unsafePath(name);
    }
}

void removeFolder(const QString &path)
{
    const int parent = ::open(Paths::toNative(Paths::deletingLastComponent(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    TreeRemoval::removeTree(parent, Paths::toNative(Paths::lastComponent(path)).constData(), true);
    ::close(parent);
}

// A member on its way into a ZIP rests in a folder of its own in the private temporary folder.
class CopyFolder {
public:
    CopyFolder()
        : m_path(PrivateTempFolder::folder(QStringLiteral("Quorin-archive-copy-") +
                                           QUuid::createUuid().toString(QUuid::WithoutBraces)))
    {
    }
    ~CopyFolder() { removeFolder(m_path); }
    CopyFolder(const CopyFolder &) = delete;
    CopyFolder &operator=(const CopyFolder &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

using Item = Archives::ContainerItem;
using Outcome = Archives::ContainerOutcome;

// A step of the rewrite of the target ZIP. The writer speaks of compressing whatever it was asked
// to do: its failure is said as the copy or move into the archive that it is.
template <typename Step>
auto intoZip(const Item &item, Step &&step) -> decltype(step())
{
    try {
        return step();
    } catch (const ZipArchiveError &error) {
        if (error.kind() != ZipArchiveError::Kind::compressFailed)
            throw;
        throw ZipArchiveError::intoArchiveFailed(item.kind == CopyMoveKind::move, Paths::lastComponent(*item.zipArchive), error);
    }
}

QList<ZipArchiveService::WrittenMember> addToZip(const Item &item, const LocalPath &source, bool overwrite, TransferMeter &meter,
                                                 unsigned &notKept)
{
    const QString &archive = *item.zipArchive;
    if (ArchiveService::format(archive) != ArchiveFormat::zip)
        throw ArchiveError::unsupported(archive);
    ZipArchiveService::WriteHooks hooks;
    hooks.meter = &meter;
    hooks.notKept = &notKept;
    return intoZip(item, [&] {
        return ZipArchiveService::addItem(LocalPath::fromString(archive), item.zipInnerPath, source, overwrite, hooks);
    });
}

// Another program may have put its own archive in place since the rewrite: a move's source goes
// only once what was written stands in the archive that is there now.
void requireWritten(const Item &item, const QList<ZipArchiveService::WrittenMember> &written)
{
    intoZip(item, [&] {
        ZipArchiveService::requireWritten(LocalPath::fromString(*item.zipArchive), written, item.holderLooks.get());
    });
}

std::function<void()> &sourceRemovalHook()
{
    static std::function<void()> hook;
    return hook;
}

void beforeSourceRemoval()
{
    if (const auto &hook = sourceRemovalHook())
        hook();
}

// The item's steps. The copy runs under the meter, so Esc stops it and leaves the target as it
// was; the source goes only after the copy is complete, and that step is not broken off, so an
// item ends at its source, complete at its target, or (when the removal fails) at both.
Outcome runItem(const Item &item, TransferMeter &meter)
{
    if (meter.isCancelled())
        return {Outcome::Kind::cancelled, {}};
    const bool isDirectory = item.operand ? item.operand->isDirectory : isFolderItem(item.source);
    const bool taken = item.zipArchive ? zipHolds(*item.zipArchive, item.zipInnerPath, item.name, isDirectory)
                                       : existsOnDisk(Paths::appending(item.destinationFolder, item.name));
    if (taken && !item.overwrite)
        return {item.skipIfTaken ? Outcome::Kind::skipped : Outcome::Kind::taken, {}};
    const bool overwrite = taken;

    const bool move = item.kind == CopyMoveKind::move;
    if (!item.operand) {
        const LocalPath source = LocalPath::fromString(item.source);
        std::optional<MovedSource::Snapshot> before;
        if (move)
            before = MovedSource::take(source, [&] { return meter.isCancelled(); });
        unsigned notKept = 0;
        const auto written = addToZip(item, source, overwrite, meter, notKept);
        if (move) {
            beforeSourceRemoval();
            requireWritten(item, written);
            // The Trash takes a folder whole: one that holds a changed file stays whole.
            if (const QStringList changed = MovedSource::changedSince(*before, source); !changed.isEmpty())
                throw TransferError::changedWhileMoved(changed);
            FileSystemService::trashItem(source);
        }
        return {Outcome::Kind::done, {}, false, {}, notKept};
    }
    const ArchiveOperand &member = *item.operand;
    std::optional<ArchiveMemberRemoval::Taken> copiedMembers;
    if (move)
        copiedMembers = ArchiveMemberRemoval::take(member.archive, member.entryPath);
    QStringList leftOut;
    unsigned notKept = 0;
    QList<ZipArchiveService::WrittenMember> written;
    if (!item.zipArchive) {
        const LocalPath target = placeIn(item.destinationFolder, member.name);
        ArchiveExtraction::extractItem(member.archive, member.entryPath, member.isDirectory, target.lastComponent(),
                                       item.destinationFolder, overwrite, &meter, &leftOut);
    } else {
        const CopyFolder folder;
        const LocalPath copy = placeIn(folder.path(), member.name);
        ArchiveExtraction::extractItem(member.archive, member.entryPath, member.isDirectory, copy.lastComponent(),
                                       folder.path(), false, &meter, &leftOut);
        if (existsOnDisk(copy.path()))
            written = addToZip(item, copy, overwrite, meter, notKept);
    }
    if (move) {
        beforeSourceRemoval();
        if (item.zipArchive)
            requireWritten(item, written);
        ArchiveMemberRemoval::removeMoved(*copiedMembers, member.name, nullptr, &notKept);
    }
    const QString below = member.isDirectory ? ArchiveService::normalizeInnerPath(member.entryPath) : QString();
    for (QString &path : leftOut)
        path = below.isEmpty() ? QString() : path.mid(below.size());
    return {Outcome::Kind::done, {}, false, leftOut, notKept};
}

} // namespace

bool Archives::processContainerCopyMove(bool continuing)
{
    AppState &s = state();
    FileOperations &operations = s.fileOperations();
    if (!continuing && (s.isTransferring() || m_containerItemInFlight))
        return false;
    std::optional<PendingCopyMove> batch = operations.pendingCopyMove.get();
    if (!batch)
        return false;
    if (batch->remaining.isEmpty()) {
        operations.finishCopyMove();
        return false;
    }

    ContainerItem item;
    item.kind = batch->kind;
    item.source = batch->remaining.first();
    if (!batch->archiveSources.isEmpty())
        item.operand = batch->archiveSources.first();
    item.name = item.operand ? item.operand->name : Paths::lastComponent(item.source);
    item.zipArchive = batch->zipArchive;
    item.zipInnerPath = batch->zipInnerPath;
    item.destinationFolder = batch->destination;
    if (batch->zipArchive) {
        QString label = batch->toLabel;
        while (label.endsWith(QLatin1Char('/')))
            label.chop(1);
        item.destinationItem = label + QLatin1Char('/') + item.name;
    } else {
        item.destinationItem = Paths::appending(batch->destination, item.name);
    }
    item.skipIfTaken = batch->applySkipAll;
    item.overwrite = !batch->applySkipAll &&
                     (batch->applyOverwriteAll || (batch->conflict() && batch->conflict()->source == item.source));
    // The item stays first in the queue until it has ended: a taken target asks about it there.
    item.index = int(batch->sources.size() - batch->remaining.size()) + 1;
    item.count = int(batch->sources.size());
    if (item.index == 1 || !m_holderLooks)
        m_holderLooks = std::make_shared<ZipArchiveService::HolderLooks>();
    item.holderLooks = m_holderLooks;
    batch->stage = PendingCopyMove::Confirm{};
    operations.pendingCopyMove = batch;
    startContainerTransfer(item, continuing);
    return true;
}

void Archives::startContainerTransfer(const ContainerItem &item, bool reuseMeter)
{
    AppState &s = state();
    std::shared_ptr<TransferMeter> meter = s.transferMeter();
    // A display that only waits out its minimum time is about to go: the item gets its own.
    if (!reuseMeter || !meter || s.transferRevealPending())
        meter = s.beginTransfer(transferTitle(item.kind), item.name, item.index, item.count);
    meter->startItem(item.name, item.index, item.count);
    s.transferProgress = meter->snapshot();
    m_containerMeter = meter;
    m_containerItemInFlight = true;
    // Archives on slow or dead mounts: a thread of its own.
    Jobs::run<ContainerOutcome>(
        this, JobLane::mayHang,
        [item, meter](const CancelToken &) {
            try {
                return runItem(item, *meter);
            } catch (const TransferCancelled &) {
                return ContainerOutcome{ContainerOutcome::Kind::cancelled, {}};
            } catch (const UserError &error) {
                return ContainerOutcome{ContainerOutcome::Kind::failed, error.message(), error.namesItem()};
            }
        },
        [this, item](JobResult<ContainerOutcome> result) {
            containerItemFinished(item, result.ok() ? result.value()
                                                    : ContainerOutcome{ContainerOutcome::Kind::failed, result.errorMessage()});
        });
}

void Archives::containerItemFinished(const ContainerItem &item, const ContainerOutcome &outcome)
{
    AppState &s = state();
    FileOperations &operations = s.fileOperations();
    m_containerItemInFlight = false;
    const std::shared_ptr<TransferMeter> meter = std::exchange(m_containerMeter, nullptr);
    const bool cancelled = meter && meter->isCancelled();
    std::optional<PendingCopyMove> batch = operations.pendingCopyMove.get();

    for (const QString &inner : outcome.leftOut)
        operations.noteSpecialSkipped(item.name, inner);
    operations.noteNotKept(FileOperations::notKeptOfOne(outcome.notKept));
    using Kind = ContainerOutcome::Kind;
    if (outcome.kind == Kind::failed) {
        const QString failure = outcome.failureNamesItem ? outcome.failure
                                                         : VisibleText::line(item.name) + QStringLiteral(": ") + outcome.failure;
        operations.abandonBatch(meter, cancelled ? std::nullopt : std::optional(failure));
        return;
    }
    if (outcome.kind == Kind::cancelled || !batch || batch->remaining.value(0) != item.source) {
        operations.abandonBatch(meter, std::nullopt);
        return;
    }
    if (outcome.kind == Kind::taken) {
        if (cancelled) {
            operations.abandonBatch(meter, std::nullopt);
            return;
        }
        batch->stage = PendingCopyMove::Conflict{item.source, item.destinationItem};
        operations.pendingCopyMove = batch;
        s.dosDialogActionIndex = 0;
        // The "EXISTS" question shows once the display has gone.
        s.finishTransfer(meter);
        return;
    }

    batch->remaining.removeFirst();
    if (!batch->archiveSources.isEmpty())
        batch->archiveSources.removeFirst();
    batch->stage = PendingCopyMove::Confirm{};
    operations.pendingCopyMove = batch;
    if (outcome.kind == Kind::done && item.kind == CopyMoveKind::move)
        s.removeTagKey(item.operand ? QStringLiteral("zip:") + item.operand->archive + QLatin1Char('!') + item.operand->entryPath
                                    : Paths::standardized(item.source));
    // Esc while the item ran: it is done, the next one must not start.
    if (cancelled) {
        operations.abandonBatch(meter, std::nullopt);
        return;
    }
    if (!operations.processCopyMoveQueue(true))
        s.finishTransfer(meter);
}

void Archives::setBeforeSourceRemovalForTesting(std::function<void()> hook)
{
    sourceRemovalHook() = std::move(hook);
}
