// Archives browsed like folders (ZIP, tar, tar.gz, LHA): listing their members, the ZIP name
// prompt, compress and extract, and what the other features ask of an archive folder.
#pragma once

#include "Features/Feature.h"
#include "Models/FileEntry.h"
#include "Models/FilerLocation.h"
#include "Models/FilerSortMode.h"
#include "Models/PaneMode.h"
#include "Models/PendingOperations.h"
#include "Services/Archives/ArchiveService.h"
#include "State/Overlay.h"
#include "State/PaneReading.h"

#include <functional>
#include <memory>

struct KeyRoute;
class TransferMeter;

class Archives : public Feature {
    Q_OBJECT
public:
    explicit Archives(AppState &state);

    // Z: the chosen items of the focused pane packed into a new ZIP in their folder, under a name
    // the user confirms in a prompt; the work runs in the background with the meter and Esc.
    Published<bool> isZipNamePromptOpen{this, false};
    Published<QString> zipNameText{this};
    Published<QString> zipNameWarning{this};
    QStringList pendingZipSources;
    std::optional<QString> pendingZipDirectory;
    std::optional<PaneSide> pendingZipSide;
    bool isCompressingZip = false;
    void requestZipCompress();
    void confirmZipName();
    void endZipNamePrompt();

    // U: the archive under the cursor unpacked beside it, in the background with the transfer
    // meter (Esc cancels); a second request while one runs does nothing.
    bool isExtracting = false;
    void requestExtract();
    // Shows an extraction's failure: the expected outcomes in the user's language, others as
    // their own text. Nothing is shown for a cancel.
    void presentExtractError(std::optional<ArchiveError::Kind> kind, const QString &message, const QString &item);
    bool isFocusedArchiveDeleteBlocked() const;
    // Only ZIP archives are written by the program itself; the others are read-only.
    static bool isReadOnlyArchiveFolder(const FilerLocation &location);

    // The rows of a folder inside an archive. Throws ArchiveError. Runs on a listing's worker
    // thread: it reads nothing of the state, only its arguments.
    static QList<FileEntry> listArchiveFolder(const QString &archive, const QString &innerPath, const ListingSettings &settings);
    // Shows a member in the viewer (its text loads through Viewer::applyZipTextPreviewLoadResult).
    void openViewerFromZip(const QString &archive, const QString &entryPath, const QString &displayName);
    // A local path for opening a member with another application. Throws ArchiveError.
    QString extractForExternalOpen(const FileEntry &entry);

    // Copy and move out of, into and within archives, as the copy and move request hands them
    // over; the archive queue works a batch whose record has archive sources or a ZIP target.
    void beginArchiveCopyMove(CopyMoveKind kind, PaneSide side, const FilerLocation &source);
    void beginCopyIntoArchive(CopyMoveKind kind, const QStringList &sources, const FilerLocation &destination);
    // The members a copy or move takes in an archive pane: two or more mouse rows, else the
    // tagged files, else one mouse row, else the cursor row.
    QList<ArchiveOperand> copyMoveArchiveOperands(PaneSide side) const;
    // Whether the program may write the archive file; otherwise "Not writable: " is reported.
    bool zipIsWritable(const QString &archive);
    // Goes on with the batch: asks about its next item, or starts work on the worker (true).
    bool processContainerCopyMove(bool continuing);
    // Tests: called on the worker when a move has copied its items, right before it looks at
    // their sources for the last time and removes them.
    static void setBeforeSourceRemovalForTesting(std::function<void()> hook);
    // Tests: the steps of a batch, on the worker: item `index` (from 1) is ready (into a ZIP: looked
    // at for a move, or copied out of its archive; out of one: copied), or begins to be written
    // into the ZIP.
    enum class BatchStep { prepared, written };
    static void setBatchStepForTesting(std::function<void(BatchStep step, int index)> hook);
    // Tests: what members copied in from another archive may take in the temporary folder before
    // they are written (0: as the program has it).
    static void setStagedBytesPerRewriteForTesting(qint64 bytes);

    bool isOverlayOpen(OverlaySlot slot) const;
    void dismissOverlay(OverlaySlot slot);
    bool handlePromptKey(OverlaySlot slot, const KeyRoute &key);

    // Delete inside an archive: the request (with the archive's own refusals) and the removal of
    // the confirmed members.
    void beginArchiveDelete(PaneSide side, bool folders);
    void deleteArchiveMembers(const PendingDelete &deletion);

    // One item of the archive queue, how a run of items ended, and what the queue keeps of its
    // batch between runs (defined with the queue).
    struct ContainerItem;
    struct ContainerOutcome;
    struct ContainerBatch;

private:
    // The display of the batch's work, reused while it goes on.
    std::shared_ptr<TransferMeter> containerMeter(bool reuse, CopyMoveKind kind, const QString &name, int index, int count);
    // Into a ZIP: the items decided one by one, then written in one go.
    bool decideIntoZip(PendingCopyMove batch, bool reuseMeter);
    void startZipLook(const PendingCopyMove &batch, bool reuseMeter);
    void startZipWrite(const PendingCopyMove &batch, bool reuseMeter);
    // Out of an archive into a local folder: items copied until one asks; a move's removal last.
    void startCopyOut(const PendingCopyMove &batch, bool reuseMeter);
    void copyOutFinished(const QString &folder, const ContainerOutcome &outcome);
    // The members a move copied out so far leave their ZIP; then the batch ends, or, when an item
    // is to be asked about, the question comes (an Abort then keeps what was moved before it).
    void startMovedOutRemoval(const PendingCopyMove &batch, bool reuseMeter, const std::optional<QString> &thenAsk);
    // The tags of the sources a move removed dropped, what was left out and not kept noted.
    void settleMoved(const ContainerOutcome &outcome);
    // Runs a step of the batch's work on a worker, then `done` on the main thread.
    void runContainerStep(std::function<ContainerOutcome()> step, std::function<void(const ContainerOutcome &)> done);
    // Shows the "EXISTS" question about the first of `remaining`.
    void askAboutFirst(PendingCopyMove batch, const QString &destinationItem);
    // The end of the batch: tags of moved sources dropped, what happened said, the panes shown afresh.
    void finishContainerBatch(const ContainerOutcome &outcome);
    std::shared_ptr<TransferMeter> m_containerMeter; // the meter of the work in flight
    bool m_containerItemInFlight = false;
    std::shared_ptr<ContainerBatch> m_containerBatch;

    // The focused file pane when it shows a local folder; otherwise none, with the refusal
    // reported (an FTP pane's, or `insideArchiveText` for an archive folder).
    std::optional<PaneSide> localFolderSide(const QString &insideArchiveText);
    // Lists the pane again and, once its rows are in, puts the cursor on the item at `path`
    // (when it is listed) with the mouse selection emptied.
    void relistSelecting(PaneSide side, const QString &path);

    // The viewer's reads of a member, off the main thread; a result is applied only while the
    // viewer still waits for that member.
    void beginMemberTextLoad(const QString &archive, const QString &entryPath, const QString &expectedURL);
    void beginMemberPreview(const QString &archive, const QString &entryPath, const QString &memberURL);
};
