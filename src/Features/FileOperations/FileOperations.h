// Copy and move, delete, rename, create, attributes and wildcard tagging: their prompts, the
// records in which they wait for an answer or are worked off, and dragging out of and dropping
// onto a pane.
#pragma once

#include "Features/Feature.h"
#include "Models/DosDialog.h"
#include "Models/FileEntry.h"
#include "Models/PaneMode.h"
#include "Models/PendingOperations.h"
#include "Services/Transfer/LocalTransfer.h"
#include "State/Overlay.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct CopyMoveItemOutcome;
struct KeyRoute;
class TransferMeter;
class WrittenByBatch;

class FileOperations : public Feature {
    Q_OBJECT
public:
    explicit FileOperations(AppState &state);

    // ---- prompts
    Published<std::optional<CreateItemKind>> createItemKind{this};
    Published<bool> isRenamePromptOpen{this, false};
    Published<bool> isCopyAsNamePromptOpen{this, false};
    Published<bool> isWildcardPromptOpen{this, false};
    Published<bool> isAttributePromptOpen{this, false};
    Published<int> attributeFocusField{this, 0}; // 0 mode, 1 date, 2 time

    void beginCreateItemPrompt(CreateItemKind kind);
    void beginRenamePrompt();
    void beginWildcardTagPrompt();
    void beginAttributePrompt();
    void endCreateItemPrompt();
    void endWildcardTagPrompt();
    void endRenamePrompt();
    void endCopyAsNamePrompt();
    void endCopyMovePathPrompt();
    void endAttributePrompt();
    void moveAttributeFocus(int delta);
    void moveAttributeFieldCursor(int delta);
    void toggleAttributeFieldAtCursor();
    void confirmAttributePrompt();
    void setAttributeDigit(QChar digit);

    // ---- copy, move and delete
    Published<std::optional<PendingCopyMove>> pendingCopyMove{this};
    Published<std::optional<PendingDragChoice>> pendingDragChoice{this};
    Published<std::optional<PendingDelete>> pendingDelete{this};

    // A copy or move whose destination is typed in the destination prompt (open while the
    // kind is set).
    Published<std::optional<CopyMoveKind>> copyMovePathKind{this};
    Published<QString> copyMovePathText{this};
    Published<QStringList> copyMovePathSources{this};
    Published<std::optional<QString>> copyMovePathBaseURL{this};
    QString copyMovePathFromLabel;
    // In memory only: the field of the next destination prompt starts with it.
    Published<QString> lastCopyMoveDestinationPath{this};
    std::optional<FTPDirectoryLocation> copyMovePathFTPSite;
    QList<FTPRemoteItem> copyMovePathFTPItems;
    QList<ArchiveOperand> copyMovePathArchiveSources;

    void beginCopyMove(CopyMoveKind kind);
    // Closes what would hide a copy or move's confirmation or prompt: the file search, the quick
    // filter, the pickers and dialogs of navigation, the wildcard prompt.
    void closeOverlaysForCopyMove();
    void requestDelete(bool folders);
    void confirmPendingCopyMove(bool applyToAll);
    void skipPendingCopyMoveConflict(bool applyToAll);
    void cancelPendingCopyMove();
    void confirmDragChoice(CopyMoveKind kind);
    void confirmPendingDelete();

    // ---- dragging out of a pane and dropping onto one. The drop target records the folder
    // row under a hovering drag; the payload is what a drag out of a pane carries.
    Published<std::optional<PaneSide>> filerDropTargetSide{this};
    Published<std::optional<QString>> filerDropTargetPath{this};
    QStringList dragPayload;
    std::optional<PaneSide> dragSourceSide;
    QStringList prepareFilerDrag(PaneSide side, int index);
    void finishFilerDrag();
    void setFilerDropTarget(PaneSide side, const std::optional<QString> &path);
    // Copies or moves dropped files into the pane's folder, or into the folder row `into`;
    // false when the drop is not taken (the source is then told nothing happened).
    bool acceptFilerDrop(const QStringList &paths, PaneSide onto, const std::optional<FileEntry> &into);

    // ---- the state object asks
    bool isOverlayOpen(OverlaySlot slot) const;
    void dismissOverlay(OverlaySlot slot);
    // The keys of an open prompt of this feature.
    bool handlePromptKey(OverlaySlot slot, const KeyRoute &key);
    // The questions of the drop, the copy or move batch and the delete.
    std::optional<DosDialog> dragChoiceQuestion() const;
    std::optional<DosDialog> copyMoveQuestion() const;
    std::optional<DosDialog> deleteQuestion() const;
    // "Overwrite", "Skip" and "Abort" of a copy or move conflict.
    bool hasCopyMoveConflict() const;

private:
    QString copyMoveConfirmMessage(const PendingCopyMove &batch) const;
    static QString copyMoveConflictMessage(const PendingCopyMove &batch, const PendingCopyMove::Conflict &conflict);

    // ---- delete, rename, create, wildcard tagging and attributes
public:
    // Delete: the local items the request takes (the cursor folder, or the tagged files, else the
    // cursor file).
    QStringList deleteTargetURLs(PaneSide side, bool folders) const;

    // Rename, open while isRenamePromptOpen: exactly one of the local source and the FTP site is
    // set.
    Published<QString> renameName{this};
    Published<std::optional<QString>> renameSourceURL{this};
    Published<QString> renameSourceName{this};
    std::optional<FTPDirectoryLocation> renameFTPSite;
    QString renameFTPPath;
    void confirmRename();

    // Create, open while createItemKind is set. The parent path outlives the prompt.
    Published<QString> createItemName{this};
    Published<QString> createItemParentPath{this};
    std::optional<FTPDirectoryLocation> createFTPSite;
    bool isCreateItemPromptOpen() const { return createItemKind->has_value(); }
    void confirmCreateItem();

    // Wildcard tagging. The last pattern that tagged something is where the field starts.
    Published<QString> wildcardPattern{this, QStringLiteral("*.*")};
    QString lastWildcardPattern = QStringLiteral("*.*");
    void confirmWildcardTag();

    // Attributes, open while isAttributePromptOpen (the focused field is attributeFocusField).
    // An old value is "*…" when the targets differ in it; a new value starts as the first
    // target's.
    Published<QStringList> attributeTargetURLs{this};
    Published<QString> attributeTargetSummary{this};
    Published<QString> attributeOldMode{this};
    Published<QString> attributeNewMode{this};
    Published<QString> attributeOldDate{this};
    Published<QString> attributeNewDate{this};
    Published<QString> attributeOldTime{this};
    Published<QString> attributeNewTime{this};
    Published<QString> attributeOldOwner{this};
    Published<QString> attributeOldGroup{this};
    Published<int> attributeFieldCursorIndex{this, 0};

private:
    // A prompt, a pending copy or move, or a list dialog is open: the prompts of rename, create,
    // wildcard tagging and attributes do not open over it.
    bool promptOrDialogIsOpen() const;
    void startLocalDelete(const PendingDelete &deletion);
    void localRename(const QString &source, const QString &typedName);
    void localCreate(CreateItemKind kind, const QString &parent, const QString &typedName);
    // Re-lists the panes after a change and puts the focused pane's cursor on the item, unless
    // that pane shows its folder tree.
    void relistAndSelect(const QString &path);
    QList<FileEntry> wildcardTagTargets(PaneSide side) const;
    void cycleAttributeDigit(Published<QString> &field, int length);
    void setAttributeDigit(QChar digit, Published<QString> &field, int length, bool advance);

    // What the attribute fields held when the prompt opened: only a field the user changed is
    // written back.
    QString m_attributeStartMode;
    QString m_attributeStartDate;
    QString m_attributeStartTime;

    // ---- copy and move: the request, the queue, its two prompts and drops (CopyMove*.cpp,
    // DragAndDrop.cpp)
public:
    // The copy-as-name prompt: the new name, and why the last one was refused.
    Published<QString> copyAsNameText{this};
    Published<QString> copyAsNameWarning{this};

    // The local items a file operation acts on in a pane: two or more mouse-selected rows, else
    // the tagged files, else one mouse-selected row, else the cursor entry.
    QStringList copyMoveTargetURLs(PaneSide side) const;
    // Checks a local copy or move and opens its confirmation, or reports why not.
    void presentCopyMoveConfirm(CopyMoveKind kind, const QStringList &sources, const QString &destination);
    // Takes the batch's next item: asks for a name, or starts it as a transfer (true). An
    // item's completion passes `continuing`, so that its display and meter go on.
    bool processCopyMoveQueue(bool continuing);
    void confirmCopyAsName();
    void confirmCopyMovePathPrompt();
    // A drop whose files come from one of the program's own panes (the drag payload).
    void completeFilerDrop(PaneSide onto, const std::optional<FileEntry> &into);
    // The end of a batch: the record dropped, the panes shown afresh. The archive queue ends its
    // batches here too.
    void finishCopyMove();
    // Drops the batch after a cancellation (no failure) or a failure, ends the item's display
    // and shows what changed.
    void abandonBatch(const std::shared_ptr<TransferMeter> &meter, const std::optional<QString> &failure);
    // Notes a pipe, socket or device the batch left out (`inner`: its path inside the item `name`,
    // empty for the item itself); the end of the batch names them all.
    void noteSpecialSkipped(const QString &name, const QString &inner);
    // Notes an item inside a copied folder that the batch left out, by the line that says why.
    void noteLeftOut(const QString &line);
    // The names of what a target did not keep (bits of ItemAttributesCopy::Aspect), joined.
    QString notKeptNames(unsigned aspects) const;
    // Adds what the target of an item did not keep (per aspect) to what the end of the batch says.
    void noteNotKept(const LocalTransfer::NotKept &notKept);
    // What the target of one item did not keep (bits of ItemAttributesCopy::Aspect), per aspect.
    static LocalTransfer::NotKept notKeptOfOne(unsigned aspects);
    // One line for all that the targets did not keep besides the data; empty when they kept
    // everything.
    QString notKeptLine(const LocalTransfer::NotKept &notKept) const;

private:
    void storeBatch(std::optional<PendingCopyMove> batch);
    bool presentDragChoice(const QStringList &urls, const QString &destination);
    void openCopyMovePathPrompt(CopyMoveKind kind, const QStringList &sources, const std::optional<QString> &base,
                                const QString &fromLabel);
    void startLocalTransfer(CopyMoveKind kind, const QString &source, const QString &target, bool overwrite, int index,
                            int count, bool reuseMeter);
    // A running item found its target `target` taken, by the item at `taken`; `reply` lets it go on.
    void askItemConflict(const QString &source, const QString &target, const QString &taken,
                         std::function<void(LocalTransfer::ConflictAnswer)> reply);
    // Answers the item that waits for the conflict dialog; false when none waits.
    bool answerItemConflict(LocalTransfer::ConflictAnswer answer);
    void itemFinished(CopyMoveKind kind, const QString &source, const QString &target, const CopyMoveItemOutcome &outcome);
    void refreshAfterCopyMove();
    // Reports what the batch left out, what its targets did not keep besides the data, and the
    // failure that ended it, if any.
    void reportBatchNotes(const std::optional<QString> &failure);

    // What the batch has put at its targets; made with its first item, dropped at its end.
    std::shared_ptr<WrittenByBatch> m_batchWritten;
    std::function<void(LocalTransfer::ConflictAnswer)> m_conflictReply; // a running item waits for it
    bool m_conflictUnderOtherName = false; // the waiting item's target is held under another name
    std::shared_ptr<TransferMeter> m_itemMeter;    // the meter of the item in flight
    bool m_itemInFlight = false;
    QStringList m_batchNotes; // the lines that tell what the batch left out
    LocalTransfer::NotKept m_batchNotKept{}; // items of the batch per aspect their target did not keep
};
