// Copy and move, delete, rename, create, attributes and wildcard tagging: their prompts, the
// records in which they wait for an answer or are worked off, and dragging out of and dropping
// onto a pane.
#pragma once

#include "Features/Feature.h"
#include "Models/DosDialog.h"
#include "Models/FileEntry.h"
#include "Models/Overlay.h"
#include "Models/PaneMode.h"
#include "Models/PendingOperations.h"

#include <QStringList>
#include <optional>

struct KeyRoute;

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
    // Validates a local copy or move of the sources into the destination folder and asks for it.
    void presentCopyMoveConfirm(CopyMoveKind kind, const QStringList &sources, const QString &destination);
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
};
