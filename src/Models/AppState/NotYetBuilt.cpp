// Operations of the features that stand beside the panes. Each feature replaces its own
// operations here when it is built; until then they change nothing and report nothing, and
// the state they read stays at its start value (no gallery, no tree, no search, no FTP).
#include "Models/AppState.h"

#include "Models/Paths.h"
#include "Services/ArchiveService.h"

// File operations and their prompts
void AppState::beginCreateItemPrompt(CreateItemKind) {}
void AppState::beginRenamePrompt() {}
void AppState::beginWildcardTagPrompt() {}
void AppState::beginAttributePrompt() {}
void AppState::beginCopyMove(CopyMoveKind) {}
void AppState::requestDelete(bool) {}
// A held kind is what marks this prompt as open, so closing it means emptying createItemKind.
// Calling it with no prompt open writes nothing.
void AppState::endCreateItemPrompt()
{
    // The arrow reaches the optional held inside the field, so the test asks whether a kind is
    // set, not what the kind is.
    if (createItemKind->has_value())
        createItemKind = std::nullopt;
}
void AppState::endWildcardTagPrompt()
{
    if (isWildcardPromptOpen)
        isWildcardPromptOpen = false;
}
void AppState::endRenamePrompt()
{
    if (isRenamePromptOpen)
        isRenamePromptOpen = false;
}
void AppState::endCopyAsNamePrompt()
{
    if (isCopyAsNamePromptOpen)
        isCopyAsNamePromptOpen = false;
}
// Like the create prompt, this one has no open flag of its own: copyMovePathKind holding a value
// is the open state, and emptying it closes the prompt.
void AppState::endCopyMovePathPrompt()
{
    if (copyMovePathKind->has_value())
        copyMovePathKind = std::nullopt;
}
void AppState::endAttributePrompt()
{
    if (isAttributePromptOpen)
        isAttributePromptOpen = false;
}
void AppState::moveAttributeFocus(int) {}
void AppState::moveAttributeFieldCursor(int) {}
void AppState::toggleAttributeFieldAtCursor() {}
void AppState::confirmAttributePrompt() {}
void AppState::setAttributeDigit(QChar) {}

// Archives
void AppState::endZipNamePrompt()
{
    if (isZipNamePromptOpen)
        isZipNamePromptOpen = false;
}
void AppState::requestExtract() {}
void AppState::requestZipCompress() {}

// Viewer, previews and gallery
bool AppState::isGallery(PaneSide side) const
{
    // In the dual layout the content of the asked pane decides, so both sides can be galleries at
    // once. In the other layouts the leftGallery flag decides, and the right side is never a
    // gallery.
    if (layoutMode == LayoutMode::dualFiler)
        return dualContent(side) == DualPaneContent::gallery;
    return side == PaneSide::left && leftGallery;
}
void AppState::syncGalleryHighlight(PaneSide) {}
// The gallery takes the rows the pane displays, in the same order, so an index into one list fits
// the other as long as the rows have not changed between the two calls.
QList<FileEntry> AppState::collectGalleryItems(PaneSide side) const { return displayedEntries(side); }
void AppState::setGalleryItems(const QList<FileEntry> &items, PaneSide side)
{
    (side == PaneSide::left ? leftGalleryItems : rightGalleryItems) = items;
}
void AppState::syncDualPreviewToFocus() {}
void AppState::refreshAlwaysPreview() {}
// Drops the snapshots of both sides together with the two markers that name a side or an owner, so
// that neither marker outlives the snapshot it may refer to.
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
// Finds the pane that shows the viewer, or nothing if none does. Outside the dual layout that can
// only be the right pane, and rightMode tells.
std::optional<PaneSide> AppState::viewerHostSide() const
{
    if (layoutMode != LayoutMode::dualFiler)
        return rightMode == RightPaneMode::viewer ? std::optional(PaneSide::right) : std::nullopt;
    // The focused pane is asked first so that it wins when both show a viewer: with the focus on
    // the right and viewers on both sides the answer is right. If only the left shows one, the
    // answer is left wherever the focus is. The focused side comes up twice in the list, which
    // costs one more test and cannot change the result.
    for (PaneSide side : {m_focusedSide, PaneSide::left, PaneSide::right})
        if (dualContent(side) == DualPaneContent::viewer)
            return side;
    return std::nullopt;
}
// Answers that the key does not belong to the viewer, so a caller must not take it as handled.
AppState::ViewerScrollAction AppState::handleViewerScrollKey(uint16_t) { return ViewerScrollAction::notViewerKey; }
void AppState::scrollViewerByPage(int) {}
bool AppState::dismissDualViewer() { return false; }
bool AppState::dismissViewerOpenedFromDualFiler() { return false; }
bool AppState::viewerIgnoresDirectoryShortcut() const { return false; }
void AppState::toggleAlwaysPreviewMode()
{
    setAlwaysPreviewMode(!m_alwaysPreviewMode);
    // The field is read again after the setter ran, so the preview is refreshed for the mode now
    // in force, and turning the mode off asks for no refresh.
    if (m_alwaysPreviewMode)
        refreshAlwaysPreview();
}
void AppState::toggleGallery() {}
void AppState::moveGallerySelection(int, int, PaneSide) {}
void AppState::confirmGallery(std::optional<int>, PaneSide) {}
void AppState::editGallerySelection(PaneSide) {}

// Editor
void AppState::resetDualEditorHolds()
{
    // Both sides go back to having the filer beneath the editor. The snapshots and the two side
    // markers below are cleared in the same call, so no side is still named as active or as owner
    // of the live buffer once its snapshot is gone.
    leftEditorUnder = rightEditorUnder = DualPaneContent::filer;
    leftEditorSnapshot = std::nullopt;
    rightEditorSnapshot = std::nullopt;
    activeEditorSide.reset();
    liveBufferSide.reset();
}
// Passing an empty optional removes the snapshot of that side; the other side is left alone. A
// side without a snapshot counts as having no unsaved text in editorSessionIsDirty.
void AppState::setEditorSnapshot(const std::optional<PaneEditorSnapshot> &snapshot, PaneSide side)
{
    (side == PaneSide::left ? leftEditorSnapshot : rightEditorSnapshot) = snapshot;
}
PaneEditorSnapshot AppState::captureEditorSnapshot() const { return {}; }
bool AppState::editorSessionIsDirty() const
{
    // Each side is tested for a snapshot before its face is read, since reading through an empty
    // optional is undefined. With no left snapshot and a dirty right one, the left half yields
    // false unread and the right half makes the answer true.
    return (leftEditorSnapshot->has_value() && leftEditorSnapshot.get()->face.isDirty) ||
           (rightEditorSnapshot->has_value() && rightEditorSnapshot.get()->face.isDirty);
}

// Follows the same order as viewerHostSide: rightMode decides outside the dual layout, and inside
// it the focused pane wins over the left, then the right.
std::optional<PaneSide> AppState::editorHostSide() const
{
    if (layoutMode != LayoutMode::dualFiler)
        return rightMode == RightPaneMode::editor ? std::optional(PaneSide::right) : std::nullopt;
    for (PaneSide side : {m_focusedSide, PaneSide::left, PaneSide::right})
        if (dualContent(side) == DualPaneContent::editor)
            return side;
    return std::nullopt;
}
void AppState::enterEditorMode() {}
void AppState::requestExitEditorToViewer() {}
bool AppState::insertEditorGlyph(const QString &) { return false; }

// File search
void AppState::endFileSearch()
{
    if (isFileSearchMode)
        isFileSearchMode = false;
}
void AppState::previewFileSearchSelection() {}
// The search flag is asked before the panes, so no side is named while no search runs. Outside the
// dual layout a running search always sits on the left; inside it the pane must hold search
// content, and the result can be empty even though the flag is set.
std::optional<PaneSide> AppState::searchHostSide() const
{
    if (!isFileSearchMode)
        return std::nullopt;
    if (layoutMode != LayoutMode::dualFiler)
        return PaneSide::left;
    for (PaneSide side : {m_focusedSide, PaneSide::left, PaneSide::right})
        if (dualContent(side) == DualPaneContent::search)
            return side;
    return std::nullopt;
}
int AppState::fileSearchResultCount() const { return 0; }
bool AppState::fileSearchFieldEditorIsActive() const { return false; }
void AppState::closeDualSearch(PaneSide) {}
void AppState::moveFileSearchFocus(int) {}
void AppState::moveFileSearchSelection(int) {}
void AppState::enterFileSearchResults() {}
void AppState::moveFileSearchSelectionToStart() {}
void AppState::moveFileSearchSelectionToEnd() {}
void AppState::moveFileSearchSelectionByPage(int) {}
void AppState::cycleFileSearchTarget(int) {}
void AppState::cycleFileSearchSort(int) {}
void AppState::toggleSearchTagAndMoveDown() {}
void AppState::handleFileSearchSpace() {}
void AppState::activateFileSearchSelection() {}
void AppState::enterEditorFromFileSearch() {}
void AppState::beginOpenWithFromFileSearch() {}
void AppState::beginSearchCopyMove(CopyMoveKind) {}
void AppState::requestSearchDelete(bool) {}

// Folder tree
void AppState::setTreeMode(bool on, PaneSide side)
{
    (side == PaneSide::left ? leftTreeMode : rightTreeMode) = on;
    // The counter moves on every call, even when the mode was already the requested one, so a
    // changed count does not prove that the mode changed.
    treeRevision = treeRevision + 1;
}
// The result can be null, so callers must test it before use.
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
bool AppState::isTreeModeActiveForFocus() const
{
    const auto side = focusedFilerSide();
    // With no filer pane in focus the side is empty, and the test stops before it is dereferenced;
    // the answer is then false.
    return side && isTreeMode(*side);
}
void AppState::toggleTreeMode() {}
void AppState::exitTreeMode()
{
    // Leaves the tree of the focused filer pane alone and keeps the other pane's mode. Going
    // through setTreeMode also advances treeRevision, which a direct write to the flag would miss.
    if (const auto side = focusedFilerSide(); side && isTreeMode(*side))
        setTreeMode(false, *side);
}
bool AppState::handleTreeKeys(const std::optional<QString> &, uint16_t) { return false; }
void AppState::treeActivate(PaneSide) {}

// FTP
void AppState::refreshFTP(PaneSide, const std::optional<QString> &, bool, bool, bool) {}
void AppState::openFTPTransferFile(const FTPDirectoryLocation &, const QString &, const QString &, bool) {}
std::optional<QString> AppState::currentFTPFreeSpaceText() { return std::nullopt; }
// A move is blocked when either end is on FTP. The source is checked first, whatever its pane is
// showing.
bool AppState::ftpBlocksMove(PaneSide from) const
{
    if (location(from).isFTP())
        return true;
    const PaneSide to = other(from);
    // The other pane's location counts only while it is a plain filer pane. From a local folder on
    // the left, a plain right pane on FTP blocks the move; the same location behind other content
    // does not.
    return isPlainFilerPane(to) && location(to).isFTP();
}
void AppState::refreshFTPFreeSpaceForShift() {}
// Closes the form as well as the prompt. The two flags are tested separately, so a form left open
// is closed even when the prompt's own flag is already off.
void AppState::endFtpConnectPrompt()
{
    if (ftpFormOpen)
        ftpFormOpen = false;
    if (isFtpConnectPromptOpen)
        isFtpConnectPromptOpen = false;
}
// Closes the form alone; the connect prompt stays open if it was.
void AppState::closeFtpForm()
{
    if (ftpFormOpen)
        ftpFormOpen = false;
}
void AppState::moveFtpSelection(int) {}
void AppState::openFtpForm() {}
void AppState::deleteFtpProfile() {}
void AppState::moveFtpFormField(int) {}
void AppState::toggleFtpFormSwitch() {}
void AppState::confirmFtpConnectPrompt() {}

// Pickers, prompts and dialogs
void AppState::beginVolumePicker() {}
void AppState::endVolumePicker()
{
    if (isVolumePickerOpen)
        isVolumePickerOpen = false;
}
void AppState::moveVolumePickerSelection(int) {}
void AppState::confirmVolumePicker(std::optional<int>) {}
void AppState::unmountVolumePickerSelection() {}
void AppState::beginOpenWith() {}
void AppState::endOpenWithPicker()
{
    if (isOpenWithPickerOpen)
        isOpenWithPickerOpen = false;
}
void AppState::moveOpenWithSelection(int) {}
void AppState::confirmOpenWith(std::optional<int>) {}
void AppState::beginJumpDialog() {}
void AppState::endJumpDialog()
{
    if (isJumpDialogOpen)
        isJumpDialogOpen = false;
    // Runs even if the dialog was already closed, so no selected path is carried into the next
    // opening.
    focusJumpFilter();
}
// Having the filter in focus is expressed by having no selected row, so the selection is emptied
// here.
void AppState::focusJumpFilter()
{
    if (jumpSelectedPath->has_value())
        jumpSelectedPath = std::nullopt;
}
void AppState::moveJumpSelection(int) {}
void AppState::confirmJumpSelection() {}
void AppState::jumpByDigit(int) {}
void AppState::deleteJumpSelection() {}
void AppState::setStartupDirectoryFromJump() {}
void AppState::beginPairDialog() {}
void AppState::endPairDialog()
{
    if (isPairDialogOpen)
        isPairDialogOpen = false;
    // As with the jump dialog, the selected pair is dropped on closing, whether or not the dialog
    // was open.
    focusPairFilter();
}
void AppState::focusPairFilter()
{
    if (pairSelectedIdentity->has_value())
        pairSelectedIdentity = std::nullopt;
}
void AppState::movePairSelection(int) {}
void AppState::confirmPairSelection() {}
void AppState::pairByDigit(int) {}
void AppState::deletePairSelection() {}
void AppState::bookmarkCurrentDirectory() {}
void AppState::bookmarkCurrentPanePair() {}
void AppState::goStartupDirectory() {}
void AppState::setStartupDirectoryFromCurrent() {}
void AppState::goVolumeRoot() { goAbsoluteDirectory(QStringLiteral("/")); }
void AppState::beginAppLaunchConfirm(const QString &, const QString &) {}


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

// Editor commands of the menus and the row menu
void AppState::saveEditor() {}

// Viewer toggles read by the legend
bool AppState::canToggleGallery() const
{
    // The pane that would change: the focused one in the dual layout, otherwise the left, the only
    // side isGallery can accept there.
    const PaneSide host = layoutMode == LayoutMode::dualFiler ? m_focusedSide : PaneSide::left;
    // Must come before the checks below, so that a gallery already showing can be switched off
    // whatever its location is.
    if (isGallery(host))
        return true;
    if (location(host).isFTP())
        return false;
    // In the dual layout a pane holding a viewer, an editor or a search offers no gallery.
    if (layoutMode == LayoutMode::dualFiler)
        return dualContent(host) == DualPaneContent::filer || dualContent(host) == DualPaneContent::gallery;
    // Outside the dual layout a running search occupies the left pane, the same one the gallery
    // would need.
    return !isFileSearchMode;
}

// File search
void AppState::beginFileSearch() {}

// FTP
void AppState::beginFtpConnectPrompt() {}

// Navigation dialogs

// File operations and their prompts

// Archives
namespace {
// The location's isZip is true for more than the zip format, so the archive's own format is asked
// too. The order matters: the format is looked up only for a location inside an archive.
bool isChangeableArchiveFolder(const FilerLocation &location)
{
    return location.isZip() && ArchiveService::format(location.url) == ArchiveFormat::zip;
}
} // namespace
// True only when a filer pane has the focus and shows the inside of an archive whose format is not
// zip. Ordinary folders and zip archives give false, as does having no filer pane in focus.
bool AppState::isFocusedArchiveDeleteBlocked() const
{
    const auto side = focusedFilerSide();
    if (!side || !location(*side).isZip())
        return false;
    return !isChangeableArchiveFolder(location(*side));
}


// Dragging out of a pane and dropping onto one
QStringList AppState::prepareFilerDrag(PaneSide side, int index)
{
    if (location(side).isFTP())
        return {};
    // A local copy of the list, so the reference to the row taken below stays valid to the end of
    // the method.
    const QList<FileEntry> shown = displayedEntries(side);
    // The index comes from the caller and may lie outside the rows now shown; such a drag carries
    // nothing. The early returns leave the drag state as it was.
    if (index < 0 || index >= shown.size())
        return {};
    const FileEntry &row = shown[index];
    // The parent row and rows inside an archive have no file of their own to hand over.
    if (row.isParent || row.isInsideZip())
        return {};
    QStringList urls;
    const QSet<QString> &selected = mouseSelection(side);
    if (selected.contains(Paths::standardized(row.url))) {
        // Dragging a selected row takes the whole selection, in displayed order. With rows a, b
        // and c and a and b selected, dragging b gives a and b, while dragging c gives c alone and
        // leaves the selection unchanged.
        for (const FileEntry &e : shown)
            if (!e.isParent && !e.isInsideZip() && selected.contains(mouseSelectionKey(e)))
                urls << Paths::standardized(e.url);
    } else {
        urls << Paths::standardized(row.url);
    }
    // The payload and its source side are kept for the length of the drag; finishFilerDrag clears
    // them along with the drop target.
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
// A path makes this side the target, replacing the other pane's. An empty path clears the target
// only if this side still owns it: when the pointer has moved from left to right and the right has
// set its path, a late clearing from the left changes nothing.
void AppState::setFilerDropTarget(PaneSide side, const std::optional<QString> &path)
{
    if (path) {
        filerDropTargetSide = side;
        filerDropTargetPath = path;
    } else if (filerDropTargetSide.get() == side) {
        filerDropTargetPath = std::nullopt;
    }
}
bool AppState::acceptFilerDrop(const QStringList &, PaneSide, const std::optional<FileEntry> &)
{
    // Copying is not built yet: refuse the drop rather than tell the source it was copied.
    reportError(QStringLiteral("Copying dropped files is not available in this version"));
    return false;
}
