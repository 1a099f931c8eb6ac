// Layout modes, pane contents, focus and the exchange of the two panes.
#include "Models/AppState.h"

#include "Models/DirectoryWatcher.h"

#include <algorithm>
#include <cmath>

// The side is stored first because the preview sync works from the focus. There is no early return
// for an unchanged side, so the sync runs then as well.
void AppState::setFocusedSide(PaneSide side)
{
    m_focusedSide = side;
    markChanged();
    syncDualPreviewToFocus();
}

// Only stores the content. The shared rightMode flag and the watchers are brought into line by
// syncDualModeFlag.
void AppState::setDualContent(DualPaneContent content, PaneSide side)
{
    (side == PaneSide::left ? leftDualContent : rightDualContent) = content;
}

void AppState::requestLayoutMode(LayoutMode mode)
{
    // With an editor open the wish is only noted, and the dialog starts at its first action. The
    // layout stays as it is until applyLayoutMode is called.
    if (rightMode == RightPaneMode::editor) {
        pendingLayoutMode = mode;
        dosDialogActionIndex = 0;
        return;
    }
    applyLayoutMode(mode);
}

// From the dual layout this leads to file-and-viewer and back again. Both ways go through
// requestLayoutMode, so an open editor holds the change up.
void AppState::toggleRightMode()
{
    if (layoutMode == LayoutMode::dualFiler)
        requestLayoutMode(LayoutMode::filerViewer);
    else if (rightMode != RightPaneMode::filer)
        requestLayoutMode(LayoutMode::dualFiler);
    else
        requestLayoutMode(LayoutMode::filerViewer);
}

// Switches at once, without the editor test of requestLayoutMode, and drops the gallery state of
// both panes.
void AppState::applyLayoutMode(LayoutMode mode)
{
    returnToDualFilerOnViewerEsc = false;
    // Must be read before layoutMode is overwritten, since the search is kept only when coming
    // from another layout.
    const LayoutMode old = layoutMode;
    leftGallery = false;
    leftGalleryItems = {};
    rightGalleryItems = {};
    leftGallerySelection = std::nullopt;
    rightGallerySelection = std::nullopt;
    layoutMode = mode;

    if (mode == LayoutMode::dualFiler) {
        // A search carried over from another layout becomes the content of the left pane. If the
        // layout was already dual, the search is ended instead.
        const bool searchMovesLeft = old != LayoutMode::dualFiler && isFileSearchMode;
        if (!searchMovesLeft && isFileSearchMode)
            endFileSearch();
        resetPaneContents(searchMovesLeft ? DualPaneContent::search : DualPaneContent::filer);
        rightMode = RightPaneMode::filer;
        refresh(PaneSide::right, false, false);
        relistUncoveredPanes();
        // A focus on the right pane is kept, unless the search has just moved to the left.
        if (!searchMovesLeft && m_focusedSide == PaneSide::right)
            return;
        setFocusedSide(PaneSide::left);
        return;
    }

    // filerViewer, and the gallery layout that nothing switches to, which behaves alike.
    resetPaneContents(DualPaneContent::filer);
    rightMode = RightPaneMode::viewer;
    m_rightWatcher->stop();
    // The viewer now covers the right list. The flag remembers that changes on disk go unnoticed,
    // so the list is read again once it shows.
    m_rightUnwatchedWhileCovered = true;
    relistUncoveredPanes();
    setFocusedSide(PaneSide::left);
    refreshAlwaysPreview();
    if (isFileSearchMode)
        previewFileSearchSelection();
}

void AppState::resetPaneContents(DualPaneContent left)
{
    leftDualContent = left;
    rightDualContent = DualPaneContent::filer;
    resetDualEditorHolds();
    leftViewerUnder = rightViewerUnder = DualPaneContent::filer;
    clearViewerSnapshots();
}

// In the dual layout rightMode speaks for both panes, and the editor wins over the viewer: a
// viewer on the left and an editor on the right give editor. That is what makes requestLayoutMode
// wait, whichever side the editor is on.
void AppState::syncDualModeFlag()
{
    if (layoutMode != LayoutMode::dualFiler)
        return;
    const auto shows = [this](DualPaneContent c) { return leftDualContent == c || rightDualContent == c; };
    if (shows(DualPaneContent::editor)) {
        rightMode = RightPaneMode::editor;
        stopWatchersOfNonListPanes();
    } else if (shows(DualPaneContent::viewer)) {
        rightMode = RightPaneMode::viewer;
        stopWatchersOfNonListPanes();
    } else {
        rightMode = RightPaneMode::filer;
    }
    relistUncoveredPanes();
}

bool AppState::showsViewerOrEditor(PaneSide side) const
{
    if (layoutMode == LayoutMode::dualFiler) {
        const DualPaneContent c = dualContent(side);
        return c == DualPaneContent::viewer || c == DualPaneContent::editor;
    }
    return side == PaneSide::right;
}

// Each stopped watcher leaves a mark, which relistUncoveredPanes later uses to catch up on missed
// changes.
void AppState::stopWatchersOfNonListPanes()
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        if (showsViewerOrEditor(side)) {
            watcher(side).stop();
            unwatchedWhileCoveredRef(side) = true;
        }
    }
}

void AppState::relistUncoveredPanes()
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        bool &unwatched = unwatchedWhileCoveredRef(side);
        if (unwatched && !showsViewerOrEditor(side)) {
            // Cleared before the refresh, so a call back into this method during it would not
            // refresh the same pane again.
            unwatched = false;
            refresh(side, true, false);
        }
    }
}

// Outside the dual layout the answer is false even for the left list. A gallery counts as a list,
// a tree does not.
bool AppState::isPlainFilerPane(PaneSide side) const
{
    if (layoutMode != LayoutMode::dualFiler)
        return false;
    const DualPaneContent c = dualContent(side);
    return (c == DualPaneContent::filer || c == DualPaneContent::gallery) && !isTreeMode(side);
}

// Names the list that file commands act on. In the file-and-viewer layout a focused viewer still
// means the left list; a focused editor or search pane gives no side.
std::optional<PaneSide> AppState::focusedFilerSide() const
{
    if (layoutMode == LayoutMode::dualFiler) {
        const DualPaneContent c = dualContent(m_focusedSide);
        if (c == DualPaneContent::filer || c == DualPaneContent::gallery)
            return m_focusedSide;
        return std::nullopt;
    }
    if (m_focusedSide == PaneSide::left)
        return PaneSide::left;
    if (rightMode == RightPaneMode::viewer)
        return PaneSide::left;
    return std::nullopt;
}

// The live buffer serves one pane at a time. Before the other pane claims it, the holder's viewer
// or editor state is saved as that side's snapshot; if the holder claims it again, nothing is
// saved.
void AppState::parkLiveBufferIfNeeded(PaneSide beforeClaiming)
{
    if (layoutMode != LayoutMode::dualFiler || !liveBufferSide || *liveBufferSide == beforeClaiming)
        return;
    const PaneSide holder = *liveBufferSide;
    if (dualContent(holder) == DualPaneContent::viewer)
        setViewerSnapshot(capturePreviewSnapshot(), holder);
    else if (dualContent(holder) == DualPaneContent::editor)
        setEditorSnapshot(captureEditorSnapshot(), holder);
}

// Exchanges contents and state between the sides but leaves the focus where it is, so the focused
// side then shows what the other one had. New state kept per side has to be swapped here too.
void AppState::swapDualFilerPanes()
{
    if (layoutMode != LayoutMode::dualFiler)
        return;
    // Ended before anything moves, while the entries are still on the side they were filtered on.
    if (isSearching)
        endSearch(true);

    leftLocation.swap(rightLocation);
    leftEntries.swap(rightEntries);
    std::swap(m_leftPackageFill, m_rightPackageFill);
    // Both modes are read before either is set; otherwise the second call would hand back the
    // value just written.
    const FilerSortMode leftMode = leftSortMode, rightModeValue = rightSortMode;
    setSortMode(rightModeValue, PaneSide::left);
    setSortMode(leftMode, PaneSide::right);
    leftSelection.swap(rightSelection);
    leftMouseSelection.swap(rightMouseSelection);
    leftFTPConnected.swap(rightFTPConnected);
    leftTreeMode.swap(rightTreeMode);
    leftDualContent.swap(rightDualContent);
    leftTaggedKeys.swap(rightTaggedKeys);
    leftGalleryItems.swap(rightGalleryItems);
    leftGallerySelection.swap(rightGallerySelection);
    leftViewerSnapshot.swap(rightViewerSnapshot);
    std::swap(leftViewerUnder, rightViewerUnder);
    leftEditorSnapshot.swap(rightEditorSnapshot);
    std::swap(leftEditorUnder, rightEditorUnder);

    // These fields name a side, so they must follow their contents: left becomes right and the
    // reverse, and an empty one stays empty.
    const auto mirror = [](std::optional<PaneSide> &side) {
        if (side)
            side = other(*side);
    };
    mirror(activeEditorSide);
    mirror(liveBufferSide);
    mirror(activePreviewSide);
    mirror(previewLoadOwner);
    swapTreeSessions();

    // Both lists now hold other entries, so both counters move on.
    leftListEpoch = leftListEpoch + 1;
    rightListEpoch = rightListEpoch + 1;
    treeRevision = treeRevision + 1;
    // The watchers themselves are not swapped; they are started again after the locations have
    // changed sides.
    startWatching(PaneSide::left);
    startWatching(PaneSide::right);
}

int AppState::filerPageSize() const
{
    // Rows in a nominal height of 400, each the font size plus 4 but at least 12. Size 13 gives
    // 400 / 17 = 23.5, so 23 rows; size 60 gives 6, which is raised to 8. The result stays between
    // 8 and 33.
    return std::max(8, int(std::floor(400.0 / std::max(12.0, m_uiFontSize + 4))));
}
