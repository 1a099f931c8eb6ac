// Operations of the features that stand beside the panes. Each feature replaces its own
// operations here when it is built; until then they change nothing and report nothing, and
// the state they read stays at its start value (no gallery, no tree, no search, no FTP).
#include "Models/AppState.h"

#include "Models/Paths.h"
#include "Services/ArchiveService.h"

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

// The DOS-style dialog and the transfer panel
bool AppState::hasActiveDosDialog() const { return pendingLayoutMode->has_value() || errorMessage->has_value(); }
bool AppState::handleDosDialogKey(const std::optional<QString> &, uint16_t, bool) { return hasActiveDosDialog(); }
bool AppState::isTransferring() const { return false; }
void AppState::cancelTransfer() {}

// Quitting with unsaved editor text
void AppState::beginQuitConfirm() {}

// Editor commands of the menus and the row menu
void AppState::saveEditor() {}
void AppState::enterEditorMode() {}

// Viewer toggles read by the legend
bool AppState::canToggleGallery() const
{
    const PaneSide host = layoutMode == LayoutMode::dualFiler ? m_focusedSide : PaneSide::left;
    if (isGallery(host))
        return true;
    if (location(host).isFTP())
        return false;
    if (layoutMode == LayoutMode::dualFiler)
        return dualContent(host) == DualPaneContent::filer || dualContent(host) == DualPaneContent::gallery;
    return !isFileSearchMode;
}
void AppState::toggleAlwaysPreviewMode()
{
    setAlwaysPreviewMode(!m_alwaysPreviewMode);
    if (m_alwaysPreviewMode)
        refreshAlwaysPreview();
}

// File search
void AppState::beginFileSearch() {}

// FTP
void AppState::beginFtpConnectPrompt() {}
bool AppState::ftpBlocksMove(PaneSide from) const
{
    if (location(from).isFTP())
        return true;
    const PaneSide to = other(from);
    return isPlainFilerPane(to) && location(to).isFTP();
}

// Navigation dialogs
void AppState::beginOpenWith() {}

// File operations and their prompts
void AppState::beginCopyMove(CopyMoveKind) {}
void AppState::beginCreateItemPrompt(CreateItemKind) {}
void AppState::beginRenamePrompt() {}
void AppState::beginAttributePrompt() {}
void AppState::requestDelete(bool) {}

// Archives
namespace {
bool isChangeableArchiveFolder(const FilerLocation &location)
{
    return location.isZip() && ArchiveService::format(location.url) == ArchiveFormat::zip;
}
} // namespace
bool AppState::isFocusedArchiveDeleteBlocked() const
{
    const auto side = focusedFilerSide();
    if (!side || !location(*side).isZip())
        return false;
    return !isChangeableArchiveFolder(location(*side));
}
void AppState::requestZipCompress() {}
void AppState::requestExtract() {}

bool AppState::isFocusedMoveBlocked() const
{
    const auto side = focusedFilerSide();
    if (!side)
        return false;
    if (ftpBlocksMove(*side))
        return true;
    const auto readOnlyArchive = [](const FilerLocation &l) { return l.isZip() && !isChangeableArchiveFolder(l); };
    if (readOnlyArchive(location(*side)))
        return true;
    return isPlainFilerPane(other(*side)) && readOnlyArchive(location(other(*side)));
}

// Dragging out of a pane and dropping onto one
QStringList AppState::prepareFilerDrag(PaneSide side, int index)
{
    if (location(side).isFTP())
        return {};
    const QList<FileEntry> shown = displayedEntries(side);
    if (index < 0 || index >= shown.size())
        return {};
    const FileEntry &row = shown[index];
    if (row.isParent || row.isInsideZip())
        return {};
    QStringList urls;
    const QSet<QString> &selected = mouseSelection(side);
    if (selected.contains(Paths::standardized(row.url))) {
        for (const FileEntry &e : shown)
            if (!e.isParent && !e.isInsideZip() && selected.contains(mouseSelectionKey(e)))
                urls << Paths::standardized(e.url);
    } else {
        urls << Paths::standardized(row.url);
    }
    dragPayload = urls;
    dragSourceSide = side;
    return urls;
}
void AppState::finishFilerDrag()
{
    dragPayload.clear();
    dragSourceSide.reset();
    filerDropTargetPath = std::nullopt;
    filerDropTargetSide = std::nullopt;
}
void AppState::setFilerDropTarget(PaneSide side, const std::optional<QString> &path)
{
    if (path) {
        filerDropTargetSide = side;
        filerDropTargetPath = path;
    } else if (filerDropTargetSide.get() == side) {
        filerDropTargetPath = std::nullopt;
    }
}
void AppState::acceptFilerDrop(const QStringList &, PaneSide, const std::optional<FileEntry> &) {}
