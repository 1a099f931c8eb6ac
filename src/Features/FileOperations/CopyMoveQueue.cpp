// The copy and move queue: the batch's items one at a time, each a transfer on the job runtime
// under the progress display; the answers of the confirmation and of the conflict dialog; the
// end of a batch.
#include "Features/FileOperations/FileOperations.h"

#include "Features/FileOperations/CopyMoveItemJob.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/WrittenByBatch.h"
#include "State/AppState.h"
#include "State/AppState/AllFeatures.h"

#include <QPointer>

using LocalTransfer::ConflictAnswer;

namespace {

QString transferTitle(CopyMoveKind kind)
{
    return kind == CopyMoveKind::move ? QStringLiteral("MOVE") : QStringLiteral("COPY");
}

// The place of the item just taken from `remaining`, from 1.
int takenIndex(const PendingCopyMove &batch)
{
    return int(batch.sources.size() - batch.remaining.size());
}

} // namespace

void FileOperations::storeBatch(std::optional<PendingCopyMove> batch)
{
    const bool naming = batch && batch->rename();
    pendingCopyMove = std::move(batch);
    if (isCopyAsNamePromptOpen != naming)
        isCopyAsNamePromptOpen = naming;
}

bool FileOperations::processCopyMoveQueue(bool continuing)
{
    AppState &s = state();
    if (!continuing && (s.isTransferring() || m_itemInFlight))
        return false; // one item of one batch at a time
    std::optional<PendingCopyMove> batch = pendingCopyMove.get();
    if (batch && (batch->zipArchive || !batch->archiveSources.isEmpty()))
        return s.archives().processContainerCopyMove(continuing);
    if (!batch)
        return false;
    if (batch->remaining.isEmpty()) {
        finishCopyMove();
        return false;
    }
    const QString head = batch->remaining.first();
    const QString target = Paths::appending(batch->destination, Paths::lastComponent(head));
    if (batch->kind == CopyMoveKind::copy &&
        FileSystemService::canonicalDirectoryPath(Paths::deletingLastComponent(head)) ==
            FileSystemService::canonicalDirectoryPath(batch->destination)) {
        // A copy into the item's own folder needs a name of its own.
        batch->stage = PendingCopyMove::Rename{head};
        storeBatch(batch);
        copyAsNameText = Paths::lastComponent(head);
        copyAsNameWarning = QString();
        s.dosDialogActionIndex = 0;
        return false;
    }
    // An "Overwrite" answered for this very item. Whether the target is taken, and by what, is
    // the item's own question, asked when it runs: an answer for all covers only targets taken
    // under the item's very name.
    const bool overwrite = batch->conflict() && batch->conflict()->source == head;
    batch->remaining.removeFirst();
    batch->stage = PendingCopyMove::Confirm{};
    storeBatch(batch);
    startLocalTransfer(batch->kind, head, target, overwrite, takenIndex(*batch), int(batch->sources.size()), continuing);
    return true;
}

void FileOperations::startLocalTransfer(CopyMoveKind kind, const QString &source, const QString &target, bool overwrite,
                                        int index, int count, bool reuseMeter)
{
    AppState &s = state();
    const QString name = Paths::lastComponent(source);
    std::shared_ptr<TransferMeter> meter = s.transferMeter();
    // A display that is only waiting out its minimum time is about to go: the item gets its own.
    if (!reuseMeter || !meter || s.transferRevealPending())
        meter = s.beginTransfer(transferTitle(kind), name, index, count);
    meter->startItem(name, index, count);
    s.transferProgress = meter->snapshot();
    m_itemMeter = meter;
    m_itemInFlight = true;
    if (!m_batchWritten)
        m_batchWritten = std::make_shared<WrittenByBatch>();

    const QPointer<FileOperations> self(this);
    CopyMoveItemJob::start(
        this, CopyMoveItemJob::laneFor({source, target}),
        CopyMoveItem{kind, source, target, overwrite, index, count, m_batchWritten}, meter,
        [self, source, target](const QString &taken, const CopyMoveItemJob::Reply &reply) {
            if (!self) {
                reply(ConflictAnswer::stop, nullptr);
                return;
            }
            self->askItemConflict(source, target, taken, [self, reply](ConflictAnswer answer) {
                // After the dialog the rest of the item shows on a display of its own.
                reply(answer, answer == ConflictAnswer::overwrite && self ? self->m_itemMeter : nullptr);
            });
        },
        [this, kind, source, target](const CopyMoveItemOutcome &outcome) { itemFinished(kind, source, target, outcome); });
}

void FileOperations::askItemConflict(const QString &source, const QString &target, const QString &taken,
                                     std::function<void(ConflictAnswer)> reply)
{
    const bool underOtherName = Paths::lastComponent(taken) != Paths::lastComponent(target);
    std::optional<PendingCopyMove> batch = pendingCopyMove.get();
    if (!batch) {
        reply(ConflictAnswer::stop);
        return;
    }
    // What an earlier item of this batch put there is the user's too. The item asks only where
    // it would merge a folder into it, and no answer for all covers that.
    const QString earlier = m_batchWritten ? m_batchWritten->sourceOf(taken) : QString();
    if (batch->applySkipAll) {
        if (!earlier.isEmpty())
            noteLeftOut(WrittenByBatch::leftOutLine(Paths::lastComponent(source), Paths::lastComponent(taken), earlier));
        reply(ConflictAnswer::skip);
        return;
    }
    if (earlier.isEmpty() && batch->applyOverwriteAll && (!underOtherName || batch->applyOverwriteAllFolded)) {
        reply(ConflictAnswer::overwrite);
        return;
    }
    batch->stage = PendingCopyMove::Conflict{source, taken, earlier};
    storeBatch(batch);
    state().dosDialogActionIndex = 0;
    m_conflictReply = std::move(reply);
    m_conflictUnderOtherName = underOtherName;
    // The "EXISTS" dialog shows once the display has gone.
    state().finishTransfer(m_itemMeter);
}

bool FileOperations::answerItemConflict(ConflictAnswer answer)
{
    if (!m_conflictReply)
        return false;
    const auto reply = std::exchange(m_conflictReply, nullptr);
    if (answer == ConflictAnswer::overwrite) {
        const PendingCopyMove &batch = *pendingCopyMove.get();
        const QString name = Paths::lastComponent(batch.sources.value(takenIndex(batch) - 1));
        m_itemMeter = state().beginTransfer(transferTitle(batch.kind), name, takenIndex(batch), int(batch.sources.size()));
    } else {
        // An Esc on the old display meant that display, not the rest of the batch.
        m_itemMeter.reset();
    }
    reply(answer);
    return true;
}

void FileOperations::itemFinished(CopyMoveKind kind, const QString &source, const QString &target,
                                  const CopyMoveItemOutcome &outcome)
{
    AppState &s = state();
    m_itemInFlight = false;
    m_conflictReply = nullptr;
    const std::shared_ptr<TransferMeter> meter = std::exchange(m_itemMeter, nullptr);
    const QString name = VisibleText::line(Paths::lastComponent(source));
    for (const QString &inner : outcome.notes)
        noteSpecialSkipped(Paths::lastComponent(source), inner);
    noteNotKept(outcome.notKept);
    for (const QString &line : outcome.leftOutNotes)
        noteLeftOut(line);

    using Kind = CopyMoveItemOutcome::Kind;
    if (outcome.kind == Kind::cancelled) {
        abandonBatch(meter, std::nullopt);
        return;
    }
    if (outcome.kind == Kind::failed) {
        const bool cancelled = meter && meter->isCancelled();
        const QString failure = outcome.failureNamesItem ? outcome.failure : name + QStringLiteral(": ") + outcome.failure;
        abandonBatch(meter, cancelled ? std::nullopt : std::optional(failure));
        return;
    }
    if (outcome.kind == Kind::done && kind == CopyMoveKind::move) {
        s.removeTagKey(source);
        Editor &editor = s.editor();
        if (editor.editorURL->has_value() && Paths::standardized(*editor.editorURL.get()) == Paths::standardized(source))
            editor.editorURL = target;
    }
    // Esc after the item's last look at the flag: the item is done, the next one must not start.
    if ((meter && meter->isCancelled()) || !pendingCopyMove->has_value()) {
        abandonBatch(meter, std::nullopt);
        return;
    }
    if (!processCopyMoveQueue(true))
        s.finishTransfer(meter);
}

void FileOperations::confirmPendingCopyMove(bool applyToAll)
{
    std::optional<PendingCopyMove> batch = pendingCopyMove.get();
    if (!batch || batch->rename())
        return;
    if (batch->conflict()) {
        if (applyToAll)
            batch->applyOverwriteAll = true;
        // Given at a question about an item held under another name, it covers such items too.
        if (applyToAll && m_conflictReply && m_conflictUnderOtherName)
            batch->applyOverwriteAllFolded = true;
        if (m_conflictReply) {
            batch->stage = PendingCopyMove::Confirm{};
            storeBatch(batch);
            answerItemConflict(ConflictAnswer::overwrite);
            return;
        }
    }
    storeBatch(batch);
    processCopyMoveQueue(false);
}

void FileOperations::skipPendingCopyMoveConflict(bool applyToAll)
{
    std::optional<PendingCopyMove> batch = pendingCopyMove.get();
    if (!batch || !batch->conflict())
        return;
    if (applyToAll)
        batch->applySkipAll = true;
    batch->stage = PendingCopyMove::Confirm{};
    if (m_conflictReply) {
        // The waiting item was taken from the queue when it started.
        storeBatch(batch);
        answerItemConflict(ConflictAnswer::skip);
        return;
    }
    if (!batch->remaining.isEmpty())
        batch->remaining.removeFirst();
    if (!batch->archiveSources.isEmpty())
        batch->archiveSources.removeFirst();
    storeBatch(batch);
    processCopyMoveQueue(false);
}

void FileOperations::cancelPendingCopyMove()
{
    const std::optional<PendingCopyMove> batch = pendingCopyMove.get();
    storeBatch(std::nullopt);
    copyAsNameText = QString();
    copyAsNameWarning = QString();
    // A waiting item stops and removes what it wrote; its end refreshes the panes.
    if (answerItemConflict(ConflictAnswer::stop))
        return;
    m_batchWritten.reset();
    m_batchNotes.clear();
    m_batchNotKept = {};
    // An archive has no watcher: one that items before the conflict rewrote is shown afresh.
    if (batch && (batch->zipArchive || !batch->archiveSources.isEmpty()))
        refreshAfterCopyMove();
}

void FileOperations::finishCopyMove()
{
    storeBatch(std::nullopt);
    m_batchWritten.reset();
    copyAsNameText = QString();
    copyAsNameWarning = QString();
    refreshAfterCopyMove();
    reportBatchNotes(std::nullopt);
}

void FileOperations::abandonBatch(const std::shared_ptr<TransferMeter> &meter, const std::optional<QString> &failure)
{
    storeBatch(std::nullopt);
    m_batchWritten.reset();
    copyAsNameText = QString();
    copyAsNameWarning = QString();
    state().finishTransfer(meter);
    if (failure)
        reportBatchNotes(failure);
    else {
        m_batchNotes.clear(); // a cancelled batch reports nothing
        m_batchNotKept = {};
    }
    refreshAfterCopyMove();
}

void FileOperations::refreshAfterCopyMove()
{
    AppState &s = state();
    s.refreshAllFilers(false);
    s.folderTree().refreshTreeSessions();
    s.viewer().refreshAlwaysPreview();
}

void FileOperations::noteSpecialSkipped(const QString &name, const QString &inner)
{
    const QString shown = VisibleText::line(name);
    m_batchNotes << state()
                        .localized(QStringLiteral("copy.special_skipped"))
                        .arg(inner.isEmpty() ? shown : shown + QStringLiteral(": ") + VisibleText::line(inner));
}

void FileOperations::noteLeftOut(const QString &line)
{
    m_batchNotes << line;
}

void FileOperations::noteNotKept(const LocalTransfer::NotKept &notKept)
{
    for (size_t aspect = 0; aspect < m_batchNotKept.size(); ++aspect)
        m_batchNotKept[aspect] += notKept[aspect];
}

LocalTransfer::NotKept FileOperations::notKeptOfOne(unsigned aspects)
{
    LocalTransfer::NotKept notKept{};
    for (size_t aspect = 0; aspect < notKept.size(); ++aspect)
        notKept[aspect] = aspects >> aspect & 1u;
    return notKept;
}

void FileOperations::reportBatchNotes(const std::optional<QString> &failure)
{
    QStringList lines = std::exchange(m_batchNotes, {});
    const QString notKept = notKeptLine(std::exchange(m_batchNotKept, {}));
    if (!notKept.isEmpty())
        lines << notKept;
    state().reportNotes(lines, failure);
}

namespace {
// In the order of ItemAttributesCopy::Aspect.
const char *const aspectNames[ItemAttributesCopy::aspectCount] = {
    "copy.not_kept_permissions", "copy.not_kept_owner", "copy.not_kept_attributes", "copy.not_kept_lists",
    "copy.not_kept_times"};
} // namespace

QString FileOperations::notKeptNames(unsigned aspects) const
{
    QStringList names;
    for (int aspect = 0; aspect < ItemAttributesCopy::aspectCount; ++aspect)
        if (aspects & (1u << aspect))
            names << state().localized(QString::fromLatin1(aspectNames[aspect]));
    return names.join(QStringLiteral(", "));
}

QString FileOperations::notKeptLine(const LocalTransfer::NotKept &notKept) const
{
    const AppState &s = state();
    QStringList parts;
    for (size_t aspect = 0; aspect < notKept.size(); ++aspect) {
        const int items = notKept[aspect];
        if (items <= 0)
            continue;
        const QString name = s.localized(QString::fromLatin1(aspectNames[aspect]));
        parts << (items == 1 ? s.localized(QStringLiteral("copy.not_kept_count_one")).arg(name)
                             : s.localized(QStringLiteral("copy.not_kept_count")).arg(name, QString::number(items)));
    }
    return parts.isEmpty() ? QString() : s.localized(QStringLiteral("copy.not_kept")).arg(parts.join(QStringLiteral(", ")));
}
