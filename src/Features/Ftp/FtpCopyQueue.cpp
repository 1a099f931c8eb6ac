// Copies to, from and between servers: the items a copy takes, the confirmation and conflict
// questions, the queue that cuts the sources into batches at each conflict, the batches with
// their progress, and files dropped onto an FTP pane from another application.
#include "Features/Ftp/Ftp.h"

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Ftp/FtpRemoteSupport.h"
#include "Models/DosDialogChoices.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Ftp/FTPTreeTransfers.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/WrittenByBatch.h"
#include "State/AppState.h"

#include <QPointer>
#include <sys/stat.h>

namespace {

// Where a local item exists, whether it is a folder (a link is followed).
std::optional<bool> localItemIsFolder(const QString &path)
{
    // lstat comes first so that a link counts as present even when its target is gone; plain stat
    // would report such a name as free.
    struct stat st {};
    if (::lstat(Paths::toNative(path).constData(), &st) != 0)
        return std::nullopt;
    // For a link, stat overwrites st with the target's data, so the test below sees the target. A
    // link that leads nowhere exists but is no folder, hence false and not nullopt.
    if (S_ISLNK(st.st_mode) && ::stat(Paths::toNative(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

bool qualifies(const FileEntry &entry)
{
    // itemOf dereferences zipEntryPath without a check, so an entry has to pass this test before
    // it is handed there.
    return !entry.isParent && entry.zipEntryPath().has_value();
}

FTPRemoteItem itemOf(const FileEntry &entry, bool keepFolderFlag = true)
{
    // With keepFolderFlag off the item is described as a file whatever the entry says. A folder
    // carries no size.
    const bool isDirectory = keepFolderFlag && entry.isDirectory;
    return {entry.name, *entry.zipEntryPath(), isDirectory, isDirectory ? std::nullopt : entry.size};
}

// How a batch's background work ended, and what it has to say at the end of the copy: what it
// left out, and why it failed.
enum class BatchEnd { done, cancelled, failed, noSourcePassword, noDestinationPassword };
// Filled by the background job and read when it completes. The notes count whatever the end is,
// while failure is set just for BatchEnd::failed.
struct BatchOutcome {
    BatchEnd end = BatchEnd::done;
    QStringList notes;
    QString failure;
};

// What a copy could not do without the password of its source or of its destination.
QString noPasswordKey(bool source)
{
    return source ? QStringLiteral("ftp.no_password_download") : QStringLiteral("ftp.no_password_upload");
}

// What the preparing job hands back. A name present in existing is taken at the destination, and
// its value tells whether a folder holds it; a free name has no key at all.
struct PreparedNames {
    QString missingPasswordKey; // empty when both passwords are kept
    QHash<QString, bool> existing;
    bool listed = true;
    QSet<QString> asked;
};

} // namespace

// ---------------------------------------------------------------- picking and describing

QList<FTPRemoteItem> Ftp::ftpOperableItems(PaneSide side) const
{
    // The sources are tried in order: two or more mouse-selected rows, then tagged files, then a
    // single mouse-selected row, then the entry under the cursor. With one row selected and three
    // files tagged, the three tagged files are taken.
    const AppState &s = state();
    const QList<FileEntry> &entries = s.entries(side);
    QList<FTPRemoteItem> selected;
    for (const FileEntry &entry : entries)
        if (qualifies(entry) && s.mouseSelection(side).contains(AppState::mouseSelectionKey(entry)))
            selected << itemOf(entry);
    // A lone selected row is held back here, because tags take precedence over it; it gets its
    // turn below.
    if (selected.size() >= 2)
        return selected;
    QList<FTPRemoteItem> tagged;
    for (const FileEntry &entry : entries)
        if (qualifies(entry) && !entry.isDirectory && s.tags(side).contains(AppState::tagKey(entry)))
            tagged << itemOf(entry, false);
    if (!tagged.isEmpty())
        return FtpRemoteSupport::sortedByName(tagged);
    if (selected.size() == 1)
        return selected;
    const auto cursor = s.focusedSelectionEntry();
    if (cursor && qualifies(*cursor))
        return {itemOf(*cursor)};
    return {};
}

int Ftp::ftpCopyCount(const PendingFTPCopy &copy)
{
    // sourceSite decides which list holds the sources: items for a server, localSources for this
    // machine. The index used throughout the queue counts in that same list.
    return int(copy.sourceSite ? copy.items.size() : copy.localSources.size());
}

QString Ftp::ftpCopyName(const PendingFTPCopy &copy, int index)
{
    // An index outside the list gives an empty name instead of reading past the end.
    if (!copy.sourceSite)
        return index >= 0 && index < copy.localSources.size() ? Paths::lastComponent(copy.localSources[index])
                                                             : QString();
    return index >= 0 && index < copy.items.size() ? copy.items[index].name : QString();
}

QString Ftp::ftpCopyTitle(const PendingFTPCopy &copy)
{
    if (!copy.sourceSite)
        return QStringLiteral("UPLOAD");
    return copy.destSite ? QStringLiteral("COPY") : QStringLiteral("DOWNLOAD");
}

std::pair<QString, QString> Ftp::ftpConflictPaths(const PendingFTPCopy &copy, int index)
{
    // Both paths name the item itself and not its folder, since they are shown in the question
    // about that one item. The label of the source or destination is the fallback when no exact
    // path can be built.
    const QString name = ftpCopyName(copy, index);
    QString source;
    if (!copy.sourceSite) {
        source = index >= 0 && index < copy.localSources.size() ? copy.localSources[index] : name;
    } else if (index >= 0 && index < copy.items.size()) {
        FTPDirectoryLocation site = *copy.sourceSite;
        site.path = FTPDirectoryLocation::normalizePath(copy.items[index].path);
        source = site.displayPath();
    } else {
        source = copy.sourceLabel;
    }
    QString destination = copy.destinationLabel;
    if (copy.destLocal) {
        destination = Paths::appending(*copy.destLocal, name);
    } else if (copy.destSite && copy.destRemotePath) {
        // The site is copied before its path is changed, so the pending copy keeps pointing at the
        // destination folder.
        FTPDirectoryLocation site = *copy.destSite;
        site.path = FTPDirectoryLocation::normalizePath(
            FTPClient::childPath(FTPDirectoryLocation::normalizePath(*copy.destRemotePath), name));
        destination = site.displayPath();
    }
    return {source, destination};
}

PendingFTPCopy::Conflict::Loss Ftp::ftpConflictLoss(const PendingFTPCopy &copy, int index)
{
    using Loss = PendingFTPCopy::Conflict::Loss;
    // Tells which kind of item would be lost if the new one took its place, and reports a loss
    // just when the kinds differ at a server destination. If existing holds "docs" as a folder and
    // the source "docs" is a file, the result is Loss::folder; a file over a file gives
    // Loss::none.
    const QString name = ftpCopyName(copy, index);
    if (!copy.destSite || !copy.existing.contains(name))
        return Loss::none;
    // A local source that has disappeared since it was picked leaves this false and is compared as
    // a file.
    bool newIsFolder = false;
    if (!copy.sourceSite && index >= 0 && index < copy.localSources.size())
        newIsFolder = localItemIsFolder(copy.localSources[index]).value_or(false);
    else if (copy.sourceSite && index >= 0 && index < copy.items.size())
        newIsFolder = copy.items[index].isDirectory;
    const bool oldIsFolder = copy.existing.value(name);
    if (oldIsFolder == newIsFolder)
        return Loss::none;
    return oldIsFolder ? Loss::folder : Loss::file;
}

QHash<QString, bool> Ftp::ftpLocalDestinationNames(const PendingFTPCopy &copy, const QString &directory)
{
    // Each source name is looked up by itself in the directory, so the cost follows the number of
    // sources and not the size of the folder. It works from its arguments alone, which lets the
    // preparing job call it.
    QStringList names;
    if (!copy.sourceSite)
        names = AppState::lastComponents(copy.localSources);
    else
        for (const FTPRemoteItem &item : copy.items)
            names << item.name;
    QHash<QString, bool> existing;
    for (const QString &name : std::as_const(names))
        if (const auto isFolder = localItemIsFolder(Paths::appending(directory, name)))
            existing.insert(name, *isFolder);
    return existing;
}

bool Ftp::ftpCopyInConflict() const
{
    return pendingFTPCopy->has_value() && pendingFTPCopy.get()->conflict();
}

std::optional<DosDialog> Ftp::copyQuestion() const
{
    // The stage picks the question: a conflict gives EXISTS, preparing gives none, and otherwise
    // the copy itself is to be confirmed.
    const auto &ftp = pendingFTPCopy.get();
    if (!ftp)
        return std::nullopt;
    if (const auto *conflict = ftp->conflict()) {
        using Loss = PendingFTPCopy::Conflict::Loss;
        QString message = QStringLiteral("Copy:\nFrom: ") + conflict->sourcePath + QStringLiteral("\nTo: ") +
                          conflict->destination + QStringLiteral("\n\nalready exists");
        // Overwriting an item with one of the other kind gets an extra warning, worded for the
        // kind that would be lost.
        if (conflict->loss != Loss::none)
            message += QStringLiteral("\n\n") +
                       state().localized(conflict->loss == Loss::folder ? QStringLiteral("ftp.replace_folder_for_good")
                                                                        : QStringLiteral("ftp.replace_file_for_good"));
        return DosDialog{QStringLiteral("EXISTS"), message,
                         DosDialogChoices::conflictChoice(), state().localized(QStringLiteral("hint.batch"))};
    }
    if (ftp->isPreparing())
        return std::nullopt;
    // Names are gathered from both lists; the one this copy does not use is empty and adds
    // nothing.
    QStringList names;
    for (const FTPRemoteItem &item : ftp->items)
        names << item.name;
    names << AppState::lastComponents(ftp->localSources);
    const QString message = names.size() == 1 ? names.first() + QStringLiteral("\n\nFrom: ") + ftp->sourceLabel +
                                                    QStringLiteral("\nTo: ") + ftp->destinationLabel
                                              : AppState::fromToList(ftp->sourceLabel, ftp->destinationLabel, names);
    return DosDialog{QStringLiteral("COPY"), message, DosDialogChoices::okCancel(),
                     state().localized(QStringLiteral("hint.select"))};
}

// ---------------------------------------------------------------- confirming and the queue

void Ftp::confirmPendingFTPCopy()
{
    // The pending copy is taken by value, changed and assigned back, here and in the methods
    // below. A change to the local value has no effect on the others until that assignment. The
    // stage test makes a second confirmation during preparation do nothing.
    std::optional<PendingFTPCopy> copy = pendingFTPCopy.get();
    if (!copy || !std::holds_alternative<PendingFTPCopy::Confirm>(copy->stage))
        return;
    if (ftpCopyCount(*copy) < 1) {
        pendingFTPCopy = std::nullopt;
        return;
    }
    // The stage is published before the job starts: it takes the question away, and the completion
    // below checks it to see whether this copy is still wanted.
    copy->stage = PendingFTPCopy::Preparing{};
    pendingFTPCopy = copy;
    // One record serves all batches of this copy. The queue asks it which names an earlier batch
    // has written, and reportFTPCopyNotes drops it at the end.
    m_ftpCopyWritten = std::make_shared<WrittenByBatch>();

    // The destination's names come from the server itself (hidden ones included) or from the
    // local folder, never from a pane's rows, which may hide names that a copy would replace.
    std::shared_ptr<TransferMeter> meter;
    // Reading names from a server can take a while, so the transfer is shown from this point, at
    // index 0 because no item has begun. With a local destination there is no meter yet and the
    // first batch begins one.
    if (copy->destSite)
        meter = state().beginTransfer(ftpCopyTitle(*copy), ftpCopyName(*copy, 0), 0, ftpCopyCount(*copy));
    const FTPCredentialStore store = credentialStore();
    // The job works on this snapshot, so changes to the pending copy meanwhile do not reach it.
    const PendingFTPCopy snapshot = *copy;
    Jobs::run<PreparedNames>(
        this, JobLane::mayHang,
        [store, snapshot](const CancelToken &) {
            PreparedNames prepared;
            std::optional<QString> destinationPassword;
            // Both passwords are checked before any name is read, the source's first. A download
            // whose password is missing thus stops here, though its names come from the local
            // folder.
            for (const bool source : {true, false}) {
                const std::optional<FTPDirectoryLocation> &site = source ? snapshot.sourceSite : snapshot.destSite;
                if (!site)
                    continue;
                const auto password = FtpRemoteSupport::storedPassword(store, *site);
                if (!password) {
                    prepared.missingPasswordKey = noPasswordKey(source);
                    return prepared;
                }
                if (!source)
                    destinationPassword = password;
            }
            if (snapshot.destLocal) {
                prepared.existing = ftpLocalDestinationNames(snapshot, *snapshot.destLocal);
            } else if (snapshot.destSite && snapshot.destRemotePath) {
                FTPDirectoryLocation site = *snapshot.destSite;
                site.path = FTPDirectoryLocation::normalizePath(*snapshot.destRemotePath);
                // A drop box takes uploads it will not list: each source's name is asked of the
                // server, so that an item it shows there is asked about as any other.
                QStringList names;
                for (int i = 0; i < ftpCopyCount(snapshot); ++i)
                    names << ftpCopyName(snapshot, i);
                // The password is set by now: destSite has a value in this branch, and the loop
                // above would have returned without a password for it.
                FTPTransfers::DestinationNames found = FTPTransfers::destinationNames(site, *destinationPassword, names);
                prepared.existing = std::move(found.existing);
                prepared.listed = found.listed;
                prepared.asked = std::move(found.asked);
            }
            return prepared;
        },
        [this, meter](JobResult<PreparedNames> result) {
            AppState &s = state();
            const bool cancelled = meter && meter->isCancelled();
            std::optional<PendingFTPCopy> current = pendingFTPCopy.get();
            // The user may have stopped the transfer or cancelled the copy while the names were
            // read. The copy is then dropped if it is still preparing, and an error is reported
            // only if the transfer was not cancelled.
            if (!result.ok() || cancelled || !current || !current->isPreparing()) {
                if (current && current->isPreparing())
                    pendingFTPCopy = std::nullopt;
                s.clearTransfer(meter);
                if (!result.ok() && !cancelled)
                    s.reportError(result.errorMessage());
                return;
            }
            if (!result.value().missingPasswordKey.isEmpty()) {
                // The copy goes back to its question instead of being dropped, so it can be
                // confirmed again once the password is there.
                current->stage = PendingFTPCopy::Confirm{};
                pendingFTPCopy = current;
                s.clearTransfer(meter);
                s.reportError(s.localized(result.value().missingPasswordKey));
                return;
            }
            current->existing = result.value().existing;
            current->destinationListed = result.value().listed;
            current->askedNames = result.value().asked;
            // processFTPCopyQueue refuses to run until this is set, so no batch starts before the
            // taken names are known.
            current->namesLoaded = true;
            current->stage = PendingFTPCopy::Confirm{};
            pendingFTPCopy = current;
            // With a meter the transfer is already under way, and the queue has to be entered as a
            // continuation or its isTransferring test would turn it away.
            if (meter)
                continueFTPCopy(meter);
            else
                processFTPCopyQueue(false);
        });
}

bool Ftp::processFTPCopyQueue(bool continuing)
{
    // Returns true when a batch was started; false means a question is waiting, the copy has ended
    // or nothing could run. With a, b, c where b is taken, the first call sends batch [a] and
    // leaves index at 1. The call after that batch asks about b. If b is overwritten, the next
    // call sends [b, c] with a grant for b, and the one after finds nothing left and ends the
    // copy.
    std::optional<PendingFTPCopy> copy = pendingFTPCopy.get();
    if ((state().isTransferring() && !continuing) || !copy || !copy->namesLoaded)
        return false;
    const int count = ftpCopyCount(*copy);
    QList<int> indices;
    QSet<QString> overwriteNames;
    QSet<QString> collected; // two sources of one name never go in one batch
    for (int i = copy->index; i < count; ++i) {
        const QString name = ftpCopyName(*copy, i);
        // What an earlier batch of this copy wrote under the name (an item of the same name from
        // another folder) is the user's too, and no answer covers it: nobody is asked, the item
        // goes without a grant, and its batch leaves it out and names both.
        const QString target = copy->destLocal ? Paths::appending(*copy->destLocal, name)
                                               : FTPClient::childPath(FTPDirectoryLocation::normalizePath(
                                                                          copy->destRemotePath.value_or(QStringLiteral("/"))),
                                                                      name);
        // This has to precede the test of existing: startFTPCopyBatch adds the names of its batch
        // there, so a name written earlier would otherwise raise a question.
        if (!collected.contains(name) && m_ftpCopyWritten && !m_ftpCopyWritten->sourceOf(target).isEmpty()) {
            indices << i;
            collected << name;
            copy->index = i + 1;
            continue;
        }
        // A name already collected for this batch also counts as taken. The skip and overwrite
        // branches below both exclude it, so it reaches the cut and waits until the batch holding
        // its namesake has run.
        const bool exists = copy->existing.contains(name) || collected.contains(name);
        if (!exists) {
            indices << i;
            collected << name;
            copy->index = i + 1;
            continue;
        }
        // Skipped items leave gaps, so a batch need not be a contiguous run: with the second of
        // three taken, its indices are 0 and 2.
        if (!collected.contains(name) && copy->applySkipAll) {
            copy->index = i + 1;
            copy->stage = PendingFTPCopy::Confirm{};
            continue;
        }
        // A general overwrite answer covers replacements of the same kind. Putting a file over a
        // folder, or the reverse, also needs applyOverwriteAllKinds and is asked about otherwise.
        const bool overwriteAll =
            copy->applyOverwriteAll &&
            (copy->applyOverwriteAllKinds || ftpConflictLoss(*copy, i) == PendingFTPCopy::Conflict::Loss::none);
        if (!collected.contains(name) && (overwriteAll || copy->overwriteNext)) {
            // The single answer is used up by the item it was given for, so the next conflict
            // raises a question again.
            copy->overwriteNext = false;
            overwriteNames << name;
            indices << i;
            collected << name;
            copy->index = i + 1;
            continue;
        }
        // The items collected so far are sent before anything is asked. index still points at item
        // i, which is looked at again when the batch is done.
        if (!indices.isEmpty()) {
            // startFTPCopyBatch reads pendingFTPCopy afresh, so the advanced index and the spent
            // answer must be stored first; otherwise the same items would be collected again.
            pendingFTPCopy = copy;
            startFTPCopyBatch(indices, overwriteNames, continuing);
            return true;
        }
        const auto [source, destination] = ftpConflictPaths(*copy, i);
        // Reached with no items collected, so no batch of this copy is started while the question
        // is open.
        copy->stage = PendingFTPCopy::Conflict{source, destination, ftpConflictLoss(*copy, i)};
        pendingFTPCopy = copy;
        state().dosDialogActionIndex = 0;
        return false;
    }
    // The last batch leaves the copy pending with index at the count. The next call then skips the
    // loop and ends the copy below.
    if (!indices.isEmpty()) {
        pendingFTPCopy = copy;
        startFTPCopyBatch(indices, overwriteNames, continuing);
        return true;
    }
    // Everything is sent or skipped. If each item was skipped, didTransfer is still unset and
    // nothing is listed again.
    pendingFTPCopy = std::nullopt;
    if (copy->didTransfer)
        finishFTPTransferRefresh(*copy);
    reportFTPCopyNotes(std::nullopt);
    return false;
}

void Ftp::confirmFTPCopyOverwrite(bool applyToAll)
{
    // index stays on the conflicting item. The queue meets it again, and the flag set here lets it
    // through with a grant.
    std::optional<PendingFTPCopy> copy = pendingFTPCopy.get();
    if (!copy || !copy->conflict())
        return;
    (applyToAll ? copy->applyOverwriteAll : copy->overwriteNext) = true;
    // "All" reaches replacements of a different kind only when it was answered at such a conflict,
    // where the warning was shown. Given at a file over a file, it leaves a later file over a
    // folder to be asked about.
    if (applyToAll && copy->conflict()->loss != PendingFTPCopy::Conflict::Loss::none)
        copy->applyOverwriteAllKinds = true;
    copy->stage = PendingFTPCopy::Confirm{};
    pendingFTPCopy = copy;
    processFTPCopyQueue(false);
}

void Ftp::skipFTPCopyConflict(bool applyToAll)
{
    std::optional<PendingFTPCopy> copy = pendingFTPCopy.get();
    if (!copy || !copy->conflict())
        return;
    // Skipping one item moves index past it. Skipping all leaves index alone, because the queue
    // passes over this item by the flag as it does the later ones.
    if (applyToAll)
        copy->applySkipAll = true;
    else
        copy->index += 1;
    copy->stage = PendingFTPCopy::Confirm{};
    pendingFTPCopy = copy;
    processFTPCopyQueue(false);
}

void Ftp::cancelPendingFTPCopy()
{
    // This does not stop a batch that is running. Its completion finds no pending copy and ends
    // the transfer instead of continuing the queue. Batches sent before may have changed the
    // destination, hence the refresh.
    const std::optional<PendingFTPCopy> copy = pendingFTPCopy.get();
    pendingFTPCopy = std::nullopt;
    if (copy && copy->didTransfer)
        finishFTPTransferRefresh(*copy);
    reportFTPCopyNotes(std::nullopt);
}

// ---------------------------------------------------------------- batches

void Ftp::startFTPCopyBatch(const QList<int> &indices, const QSet<QString> &overwriteNames, bool continuing)
{
    AppState &s = state();
    std::optional<PendingFTPCopy> copy = pendingFTPCopy.get();
    if (!copy || indices.isEmpty())
        return;
    // indices refer to the list chosen by sourceSite, and the batch gets the matching items or
    // localSources.
    FTPTransfers::Batch batch;
    for (const int i : indices) {
        const QString name = ftpCopyName(*copy, i);
        if (copy->sourceSite && i < copy->items.size()) {
            batch.items << copy->items[i];
            copy->existing.insert(name, copy->items[i].isDirectory);
        } else if (!copy->sourceSite && i < copy->localSources.size()) {
            batch.localSources << copy->localSources[i];
            copy->existing.insert(name, localItemIsFolder(copy->localSources[i]).value_or(false));
        }
    }
    // What this batch writes counts as existing for the batches after it; the replaced entries'
    // kinds are those found before.
    batch.existing = pendingFTPCopy.get()->existing;
    batch.asked = copy->askedNames;
    // Set before the work begins, so the destination is listed again even after a batch that
    // failed or was stopped partway.
    copy->didTransfer = true;
    copy->stage = PendingFTPCopy::Confirm{};
    pendingFTPCopy = copy;

    const QString title = ftpCopyTitle(*copy);
    const QString name = ftpCopyName(*copy, indices.first());
    const int count = ftpCopyCount(*copy);
    // A continued copy keeps its meter across batches. A new one is begun for the first batch of a
    // local destination and after a question, where continueFTPCopy has cleared the old one.
    std::shared_ptr<TransferMeter> meter = s.transferMeter();
    if (!continuing || !meter) {
        meter = s.beginTransfer(title, name, indices.first() + 1, count);
    } else {
        // The byte figures of the previous batch are reset, while the position counts over the
        // whole copy: a batch whose first index is 2 out of 5 shows item 3 of 5.
        meter->write(TransferMeter::Notify::forced, [&](TransferMeter::Values &v) {
            v.name = name;
            v.completed = 0;
            v.total = 0;
            v.index = indices.first() + 1;
            v.count = count;
        });
        s.transferProgress = meter->snapshot();
    }

    batch.sourceSite = copy->sourceSite;
    batch.destSite = copy->destSite;
    batch.destLocal = copy->destLocal;
    // The same fallback to the root is used by the queue when it builds the target it looks up in
    // the written record.
    batch.destRemotePath = copy->destRemotePath.value_or(QStringLiteral("/"));
    batch.overwriteNames = overwriteNames;
    batch.meter = meter;
    // The record is shared and not copied, so what this batch notes is seen by the queue later.
    // The batch's own reference also keeps it alive if the copy is cancelled meanwhile.
    batch.written = m_ftpCopyWritten;
    const FTPCredentialStore store = credentialStore();
    Jobs::run<BatchOutcome>(
        this, JobLane::mayHang,
        [store, batch](const CancelToken &) mutable {
            BatchOutcome outcome;
            // Each site is paired with the address of the batch field that takes its password,
            // which is why the lambda is mutable. An absent site is a local end and needs none.
            for (const auto &[site, password] : {std::pair{batch.sourceSite, &batch.sourcePassword},
                                                 std::pair{batch.destSite, &batch.destPassword}}) {
                if (!site)
                    continue;
                const auto stored = FtpRemoteSupport::storedPassword(store, *site);
                if (!stored) {
                    // Comparing the address tells which end lacked its password, since the loop
                    // treats both alike.
                    outcome.end = password == &batch.sourcePassword ? BatchEnd::noSourcePassword
                                                                    : BatchEnd::noDestinationPassword;
                    return outcome;
                }
                *password = *stored;
            }
            // What the batch noted before it failed or was stopped is said all the same.
            try {
                FTPTransfers::runBatch(batch, &outcome.notes);
            } catch (const TransferCancelled &) {
                outcome.end = BatchEnd::cancelled;
            } catch (const UserError &e) {
                outcome.end = BatchEnd::failed;
                outcome.failure = e.message();
            }
            return outcome;
        },
        [this, meter](JobResult<BatchOutcome> result) {
            AppState &s = state();
            // Notes pile up over the batches and are shown together when the copy ends, so no
            // message interrupts the queue.
            if (result.ok())
                m_ftpCopyNotes << result.value().notes;
            const BatchEnd end = result.ok() ? result.value().end : BatchEnd::failed;
            if (end == BatchEnd::done) {
                // The copy was cancelled while this batch ran to its end. There is no queue to go
                // on with, so what is left is to close the transfer and say the notes.
                if (!pendingFTPCopy->has_value()) {
                    s.finishTransfer(meter);
                    reportFTPCopyNotes(std::nullopt);
                    return;
                }
                continueFTPCopy(meter);
                return;
            }
            const bool cancelled = meter->isCancelled();
            // The copy is kept aside for the refresh, then withdrawn, so the sources still in the
            // queue are not tried after a failure or a stop.
            const std::optional<PendingFTPCopy> taken = pendingFTPCopy.get();
            pendingFTPCopy = std::nullopt;
            if (end == BatchEnd::noSourcePassword || end == BatchEnd::noDestinationPassword) {
                s.clearTransfer(meter);
                reportFTPCopyNotes(s.localized(noPasswordKey(end == BatchEnd::noSourcePassword)));
                return;
            }
            s.finishTransfer(meter);
            if (taken)
                finishFTPTransferRefresh(*taken);
            const QString failure = result.ok() ? result.value().failure : result.errorMessage();
            // An error that arrives after the user stopped the transfer is not shown as a failure;
            // the notes are reported either way.
            reportFTPCopyNotes(end == BatchEnd::failed && !cancelled ? std::optional(failure) : std::nullopt);
        });
}

void Ftp::reportFTPCopyNotes(const std::optional<QString> &failure)
{
    // Every end of a copy that reaches here forgets what its batches wrote, and the exchange
    // empties the notes so that the next copy does not repeat them.
    m_ftpCopyWritten.reset();
    state().reportNotes(std::exchange(m_ftpCopyNotes, {}), failure);
}

void Ftp::continueFTPCopy(const std::shared_ptr<TransferMeter> &meter)
{
    // A started batch keeps using the meter and its completion comes back here. If a question is
    // waiting, the meter is cleared so that the answer can enter the queue as a fresh start;
    // otherwise the copy is over and the transfer is finished.
    if (processFTPCopyQueue(true))
        return;
    if (ftpCopyInConflict())
        state().clearTransfer(meter);
    else
        state().finishTransfer(meter);
}

void Ftp::finishFTPTransferRefresh(const PendingFTPCopy &copy)
{
    // A folder the server will not list shows nothing new when listed again, only its refusal,
    // which the user was told when the pane went there: said once is enough.
    if (copy.destSite && copy.destRemotePath && copy.destinationListed) {
        // A single source is selected by name in the new listing. With several, no selection is
        // asked for.
        std::optional<QString> select;
        if (copy.items.size() == 1)
            select = copy.items.first().name;
        else if (copy.localSources.size() == 1)
            select = Paths::lastComponent(copy.localSources.first());
        reloadFTPDirectory(copy.destSite->profileID, *copy.destRemotePath, select);
    }
    // Either pane may be showing the destination, so each one that is on a directory is refreshed
    // without comparing paths.
    if (copy.destLocal)
        for (const PaneSide side : {PaneSide::left, PaneSide::right})
            if (state().location(side).isDirectory())
                state().refresh(side, false, false);
}

// ---------------------------------------------------------------- drops from other applications

void Ftp::presentFinderFTPUpload(const QStringList &paths, const FTPDirectoryLocation &site, const QString &remotePath,
                                 const QString &destinationLabel)
{
    AppState &s = state();
    QStringList sources;
    for (const QString &path : paths) {
        const QString standardized = Paths::standardized(path);
        // This tests whether the optional has a value, not what it holds: files and folders both
        // pass, and paths that no longer exist are dropped.
        if (localItemIsFolder(standardized))
            sources << standardized;
    }
    if (sources.isEmpty())
        return;
    const FileOperations &files = s.fileOperations();
    // The drop is ignored while a transfer runs or another prompt or question is open. Setting
    // pendingFTPCopy now would replace a copy that is already pending.
    if (s.isTransferring() || files.createItemKind->has_value() || files.isRenamePromptOpen ||
        s.archives().isZipNamePromptOpen || files.copyMovePathKind->has_value() || isFtpConnectPromptOpen ||
        files.pendingCopyMove->has_value() || pendingFTPCopy->has_value() || files.pendingDragChoice->has_value())
        return;
    // Leaving sourceSite unset is what marks this as an upload for the title, the count and the
    // names. This only raises the question; nothing is sent before confirmPendingFTPCopy.
    PendingFTPCopy copy;
    copy.localSources = sources;
    copy.destSite = site;
    copy.destRemotePath = remotePath;
    copy.sourceLabel = AppState::directoryLabel(sources);
    copy.destinationLabel = destinationLabel;
    pendingFTPCopy = copy;
    s.dosDialogActionIndex = 0;
}
