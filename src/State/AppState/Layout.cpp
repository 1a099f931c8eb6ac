// Layout modes, pane contents, focus and the exchange of the two panes.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Services/Listing/DirectoryWatcher.h"

#include <algorithm>
#include <cmath>

// Keeps the state of the two panes consistent when the layout, the focus or a pane's content
// changes. A layout request either waits for an answer about the editor or goes to
// applyLayoutMode, which resets both panes. A pane covered by a viewer or editor loses its watcher
// and is marked, and relistUncoveredPanes lists it afresh once its list shows again.
// focusedFilerSide tells which list a command acts on.
void AppState::setFocusedSide(PaneSide side)
{
    m_focusedSide = side;
    markChanged();
    m_viewer->syncDualPreviewToFocus();
}

// Sets the field only; syncDualModeFlag brings rightMode and the watchers into line.
void AppState::setDualContent(DualPaneContent content, PaneSide side)
{
    pane(side).dualContent = content;
}

std::optional<PaneSide> AppState::dualHostOf(DualPaneContent content) const
{
    // The focused side is tried first, so it wins when both panes show the same content.
    for (PaneSide side : {m_focusedSide, PaneSide::left, PaneSide::right})
        if (dualContent(side) == content)
            return side;
    return std::nullopt;
}

void AppState::requestLayoutMode(LayoutMode mode)
{
    // A switch drops every editor buffer: it asks while the editor is shown or text is unsaved.
    if (rightMode == RightPaneMode::editor || m_editor->editorSessionIsDirty()) {
        pendingLayoutMode = mode;
        dosDialogActionIndex = 0;
        return;
    }
    applyLayoutMode(mode);
}

void AppState::toggleRightMode()
{
    if (layoutMode == LayoutMode::dualFiler)
        requestLayoutMode(LayoutMode::filerViewer);
    else if (rightMode != RightPaneMode::filer)
        requestLayoutMode(LayoutMode::dualFiler);
    else
        requestLayoutMode(LayoutMode::filerViewer);
}

void AppState::applyLayoutMode(LayoutMode mode)
{
    m_viewer->returnToDualFilerOnViewerEsc = false;
    const LayoutMode old = layoutMode;
    m_gallery->resetGalleries();
    layoutMode = mode;
    FileSearch &search = *m_fileSearch;

    if (mode == LayoutMode::dualFiler) {
        // A running file search survives the change into two lists by taking the left pane. If two
        // lists were already shown, it is ended instead.
        const bool searchMovesLeft = old != LayoutMode::dualFiler && search.isFileSearchMode;
        if (!searchMovesLeft && search.isFileSearchMode)
            search.endFileSearch();
        resetPaneContents(searchMovesLeft ? DualPaneContent::search : DualPaneContent::filer);
        rightMode = RightPaneMode::filer;
        refresh(PaneSide::right, false, false);
        // Needs layoutMode and the pane contents already set, since showsViewerOrEditor reads
        // them.
        relistUncoveredPanes();
        if (!searchMovesLeft && m_focusedSide == PaneSide::right)
            return;
        setFocusedSide(PaneSide::left);
        return;
    }

    // filerViewer, and the gallery layout that nothing switches to, which behaves alike.
    resetPaneContents(DualPaneContent::filer);
    rightMode = RightPaneMode::viewer;
    // The right list is covered from now on. The mark makes relistUncoveredPanes list it again
    // later, as changes made meanwhile go unseen.
    pane(PaneSide::right).watcher->stop();
    pane(PaneSide::right).unwatchedWhileCovered = true;
    relistUncoveredPanes();
    setFocusedSide(PaneSide::left);
    m_viewer->refreshAlwaysPreview();
    if (search.isFileSearchMode)
        search.previewFileSearchSelection();
}

void AppState::resetPaneContents(DualPaneContent left)
{
    pane(PaneSide::left).dualContent = left;
    pane(PaneSide::right).dualContent = DualPaneContent::filer;
    m_editor->resetDualEditorHolds();
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        pane(side).viewerUnder = DualPaneContent::filer;
    m_viewer->clearViewerSnapshots();
}

// In the two-list layout rightMode describes the pair, not the right pane. An editor on either
// side wins over a viewer: with a viewer left and an editor right it becomes editor.
void AppState::syncDualModeFlag()
{
    if (layoutMode != LayoutMode::dualFiler)
        return;
    const auto shows = [this](DualPaneContent c) { return dualContent(PaneSide::left) == c || dualContent(PaneSide::right) == c; };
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

void AppState::stopWatchersOfNonListPanes()
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        if (showsViewerOrEditor(side)) {
            pane(side).watcher->stop();
            pane(side).unwatchedWhileCovered = true;
        }
    }
}

void AppState::relistUncoveredPanes()
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        bool &unwatched = pane(side).unwatchedWhileCovered;
        if (unwatched && !showsViewerOrEditor(side)) {
            unwatched = false;
            refresh(side, true, false);
        }
    }
}

bool AppState::isPlainFilerPane(PaneSide side) const
{
    if (layoutMode != LayoutMode::dualFiler)
        return false;
    const DualPaneContent c = dualContent(side);
    return (c == DualPaneContent::filer || c == DualPaneContent::gallery) && !m_folderTree->isTreeMode(side);
}

// With the viewer focused on the right, commands still act on the left list. With the editor
// focused there is no list, so callers must handle nullopt.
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

// Saves the owner's viewer or editor state before the other side takes over the live buffer. With
// left as owner and right claiming, left gets a snapshot; left claiming again does nothing.
void AppState::parkLiveBufferIfNeeded(PaneSide beforeClaiming)
{
    const auto &live = m_editor->liveBufferSide;
    if (layoutMode != LayoutMode::dualFiler || !live || *live == beforeClaiming)
        return;
    const PaneSide holder = *live;
    if (dualContent(holder) == DualPaneContent::viewer)
        m_viewer->setViewerSnapshot(m_viewer->capturePreviewSnapshot(), holder);
    else if (dualContent(holder) == DualPaneContent::editor)
        m_editor->setEditorSnapshot(m_editor->captureEditorSnapshot(), holder);
}

void AppState::swapDualFilerPanes()
{
    if (layoutMode != LayoutMode::dualFiler)
        return;
    // The filter applies to the focused side only, so it ends before that side gets other rows.
    if (isSearching)
        endSearch(true);

    Pane &left = pane(PaneSide::left);
    Pane &right = pane(PaneSide::right);
    // Both modes are read before the swap and set crosswise after it, so each list keeps its
    // order.
    const FilerSortMode leftMode = left.sortMode, rightModeValue = right.sortMode;
    left.swapContents(right);
    setSortMode(rightModeValue, PaneSide::left);
    setSortMode(leftMode, PaneSide::right);

    // Sides stored elsewhere must follow their content, and an unset side stays unset.
    // m_focusedSide is not mirrored.
    const auto mirror = [](std::optional<PaneSide> &side) {
        if (side)
            side = other(*side);
    };
    mirror(m_editor->activeEditorSide);
    mirror(m_editor->liveBufferSide);
    mirror(m_viewer->activePreviewSide);
    mirror(m_viewer->previewLoadOwner);
    m_ftp->ftpPanesExchanged();

    for (PaneSide side : {PaneSide::left, PaneSide::right})
        pane(side).listEpoch = listEpoch(side) + 1;
    m_folderTree->bumpRevision();
    startWatching(PaneSide::left);
    startWatching(PaneSide::right);
}

int AppState::filerPageSize() const
{
    // A font size of 13 gives 400 / 17, rounded down to 23 rows. The divisor is at least 12 and
    // the result at least 8, which keeps it between 8 and 33.
    return std::max(8, int(std::floor(400.0 / std::max(12.0, m_uiFontSize + 4))));
}
