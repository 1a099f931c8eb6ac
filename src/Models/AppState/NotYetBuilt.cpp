// Operations of the features that stand beside the panes. Each feature replaces its own
// operations here when it is built; until then they change nothing and report nothing, and
// the state they read stays at its start value (no gallery, no tree, no search, no FTP).
#include "Models/AppState.h"

// Viewer, previews and gallery
bool AppState::isGallery(PaneSide side) const
{
    if (layoutMode == LayoutMode::dualFiler)
        return dualContent(side) == DualPaneContent::gallery;
    return side == PaneSide::left && leftGallery;
}
void AppState::syncGalleryHighlight(PaneSide) {}
QList<FileEntry> AppState::collectGalleryItems(PaneSide side) const { return displayedEntries(side); }
void AppState::setGalleryItems(const QList<FileEntry> &items, PaneSide side)
{
    (side == PaneSide::left ? leftGalleryItems : rightGalleryItems) = items;
}
void AppState::syncDualPreviewToFocus() {}
void AppState::refreshAlwaysPreview() {}
void AppState::clearViewerSnapshots()
{
    leftViewerSnapshot = std::nullopt;
    rightViewerSnapshot = std::nullopt;
    activePreviewSide.reset();
    previewLoadOwner.reset();
}
void AppState::openViewer(const FileEntry &) {}
void AppState::openViewerForFile(const QString &, const std::optional<QString> &, const std::optional<QString> &) {}
void AppState::setViewerSnapshot(const std::optional<PaneViewerSnapshot> &snapshot, PaneSide side)
{
    (side == PaneSide::left ? leftViewerSnapshot : rightViewerSnapshot) = snapshot;
}
PaneViewerSnapshot AppState::capturePreviewSnapshot() const { return {}; }

// Editor
void AppState::resetDualEditorHolds()
{
    leftEditorUnder = rightEditorUnder = DualPaneContent::filer;
    leftEditorSnapshot = std::nullopt;
    rightEditorSnapshot = std::nullopt;
    activeEditorSide.reset();
    liveBufferSide.reset();
}
void AppState::setEditorSnapshot(const std::optional<PaneEditorSnapshot> &snapshot, PaneSide side)
{
    (side == PaneSide::left ? leftEditorSnapshot : rightEditorSnapshot) = snapshot;
}
PaneEditorSnapshot AppState::captureEditorSnapshot() const { return {}; }
bool AppState::editorSessionIsDirty() const
{
    return (leftEditorSnapshot->has_value() && leftEditorSnapshot.get()->face.isDirty) ||
           (rightEditorSnapshot->has_value() && rightEditorSnapshot.get()->face.isDirty);
}

// File search
void AppState::endFileSearch()
{
    if (isFileSearchMode)
        isFileSearchMode = false;
}
void AppState::previewFileSearchSelection() {}

// Folder tree
void AppState::setTreeMode(bool on, PaneSide side)
{
    (side == PaneSide::left ? leftTreeMode : rightTreeMode) = on;
    treeRevision = treeRevision + 1;
}
TreeSession *AppState::treeSession(PaneSide) const { return nullptr; }
void AppState::refreshTreeSessions() {}
QList<FileEntry> AppState::displayedTreeFiles(const TreeSession &) const { return {}; }
std::optional<QString> AppState::treeFolderURL(PaneSide) const { return std::nullopt; }
std::optional<FileEntry> AppState::treeSelectionEntry(PaneSide) const { return std::nullopt; }
void AppState::focusTreeFiles(PaneSide) {}
void AppState::resetTreeSelectionAfterFilter(PaneSide) {}
void AppState::remapTreeSelectionFromDisplayed(PaneSide) {}
void AppState::toggleTreeTagAndMoveDown(PaneSide) {}
void AppState::applySortModeToTree(FilerSortMode, PaneSide) {}
void AppState::swapTreeSessions() {}

// FTP
void AppState::refreshFTP(PaneSide, const std::optional<QString> &, bool, bool, bool) {}
void AppState::openFTPTransferFile(const FTPDirectoryLocation &, const QString &, const QString &, bool) {}
std::optional<QString> AppState::currentFTPFreeSpaceText() { return std::nullopt; }

// Pickers, prompts and dialogs
void AppState::endVolumePicker()
{
    if (isVolumePickerOpen)
        isVolumePickerOpen = false;
}
void AppState::beginAppLaunchConfirm(const QString &, const QString &) {}

void AppState::confirmSortPicker(std::optional<int>) {}
void AppState::endSortPicker() {}

// Quitting with unsaved editor text
void AppState::beginQuitConfirm() {}

// Answers to the questions of copy and move, drop, delete, FTP, editor, navigation and launch
void AppState::confirmPendingCopyMove(bool) {}
void AppState::skipPendingCopyMoveConflict(bool) {}
void AppState::cancelPendingCopyMove() {}
void AppState::confirmDragChoice(CopyMoveKind) {}
void AppState::confirmPendingDelete() {}
void AppState::confirmPendingFTPCopy() {}
void AppState::confirmFTPCopyOverwrite(bool) {}
void AppState::skipFTPCopyConflict(bool) {}
void AppState::cancelPendingFTPCopy() {}
void AppState::confirmLargeFileOpenExternal() {}
void AppState::confirmSaveAndExitEditorToViewer() {}
void AppState::discardAndExitEditorToViewer() {}
void AppState::cancelExitEditorToViewer() {}
void AppState::saveDirtyEditorsThenQuit() {}
void AppState::confirmPendingFolderAction() {}
void AppState::confirmAppLaunch() {}
void AppState::cancelAppLaunch() {}
bool AppState::canPickSaveEncoding() const { return false; }
void AppState::beginEncodingPicker() {}
bool AppState::viewerIsPDF() const { return false; }
bool AppState::viewerUsesQuickLook() const { return false; }
QString AppState::viewerMediaInfoKey() const { return {}; }
void AppState::refreshViewerMediaInfo() {}
