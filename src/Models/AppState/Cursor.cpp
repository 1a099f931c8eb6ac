// The cursor of a pane, paging, and the quick filter.
#include "Models/AppState.h"

#include <algorithm>

// Moves the cursor of a pane and runs the quick filter over its displayed rows. Keyboard moves act
// on the focused pane, clear its mouse selection, go through setSelection for clamping and then
// reset the mouse anchor. The filter narrows what displayedEntries returns, so a cursor index
// counts filtered rows while searching and must be translated back by entry id before the filter
// is dropped. Panes with a tree session hand their filter handling to the tree methods.
void AppState::setSelection(int index, PaneSide side, bool autoScroll)
{
    if (!autoScroll)
        suppressSelectionAutoScroll = true;
    const int n = int(displayedEntries(side).size());
    if (n > 0) {
        // With 12 rows, index 15 becomes 11 and -3 becomes 0, so callers may pass an unchecked
        // sum. An empty pane gets 0 and keeps its hidden-cursor flag.
        selectionRef(side) = std::clamp(index, 0, n - 1);
        setFilerCursorHidden(side, false);
    } else {
        selectionRef(side) = 0;
    }
    if (isGallery(side)) {
        syncGalleryHighlight(PaneSide::left);
        syncGalleryHighlight(PaneSide::right);
    }
    if (m_alwaysPreviewMode && focusedFilerSide() == side)
        refreshAlwaysPreview();
}

void AppState::setFilerCursorHidden(PaneSide side, bool hidden)
{
    Published<bool> &flag = side == PaneSide::left ? leftFilerCursorHidden : rightFilerCursorHidden;
    // Assigned only on a real difference, so the published value is not set again to what it
    // already holds.
    if (flag != hidden)
        flag = hidden;
}

void AppState::moveSelection(int delta)
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    setMouseSelection(*side, {});
    setSelection(selection(*side) + delta, *side, true);
    // Read back after the move, because setSelection may have clamped it; the anchor has to match
    // the row actually reached.
    mouseAnchorRef(*side) = selection(*side);
}

void AppState::moveSelectionToStart()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    setMouseSelection(*side, {});
    setSelection(0, *side, true);
    mouseAnchorRef(*side) = 0;
}

void AppState::moveSelectionToEnd()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    const int n = int(displayedEntries(*side).size());
    // An empty pane returns before the mouse selection is cleared, and n - 1 never becomes -1.
    if (n == 0)
        return;
    setMouseSelection(*side, {});
    setSelection(n - 1, *side, true);
    mouseAnchorRef(*side) = n - 1;
}

void AppState::moveSelectionByPage(int direction)
{
    const auto side = focusedFilerSide();
    if (!side || direction == 0)
        return;
    setMouseSelection(*side, {});
    // With 35 rows, a page of 20 and the cursor on 30, paging down asks for 50 and lands on 34.
    setSelection(selection(*side) + direction * filerPageSize(), *side, true);
    mouseAnchorRef(*side) = selection(*side);
}

std::optional<FileEntry> AppState::selectionEntry(PaneSide side) const
{
    const QList<FileEntry> shown = displayedEntries(side);
    const int index = selection(side);
    // The stored index can outlast a list that has since become shorter, so it is checked before
    // use.
    if (index < 0 || index >= shown.size())
        return std::nullopt;
    return shown[index];
}

std::optional<FileEntry> AppState::focusedSelectionEntry() const
{
    const auto side = focusedFilerSide();
    if (!side)
        return std::nullopt;
    if (isTreeMode(*side) && treeSession(*side))
        return treeSelectionEntry(*side);
    return selectionEntry(*side);
}

void AppState::beginSearch()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    // Other overlays are closed first, so the query does not compete with them for keys or text
    // focus.
    endFileSearch();
    if (isSortPickerOpen)
        isSortPickerOpen = false;
    if (isVolumePickerOpen)
        endVolumePicker();
    if (isWildcardPromptOpen) {
        isWildcardPromptOpen = false;
        resignOverlayTextFocus();
    }
    isSearching = true;
    searchQuery = QString();
    if (isTreeMode(*side) && treeSession(*side))
        focusTreeFiles(*side);
    markChanged();
}

void AppState::setSearchQuery(const QString &query)
{
    searchQuery = query;
    resetSelectionAfterFilter();
}

void AppState::resetSelectionAfterFilter()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    if (isTreeMode(*side) && treeSession(*side)) {
        resetTreeSelectionAfterFilter(*side);
        return;
    }
    const int n = int(displayedEntries(*side).size());
    // If the filter leaves 4 rows, a cursor on 9 moves to 3. With no rows the upper limit is held
    // at 0.
    setSelection(std::min(std::max(n - 1, 0), selection(*side)), *side, true);
}

void AppState::endSearch(bool keepSelection)
{
    if (keepSelection) {
        // Must run before the search state is cleared: the cursor still indexes the filtered rows,
        // and the remap reads the entry under it from there.
        if (const auto side = focusedFilerSide())
            remapSelectionFromDisplayed(*side);
    }
    isSearching = false;
    searchQuery = QString();
    treeRevision = treeRevision + 1;
    resignOverlayTextFocus();
    refreshAlwaysPreview();
}

void AppState::remapSelectionFromDisplayed(PaneSide side)
{
    if (isTreeMode(side) && treeSession(side)) {
        remapTreeSelectionFromDisplayed(side);
        return;
    }
    const auto row = selectionEntry(side);
    if (!row)
        return;
    const auto index = indexOfEntryId(entries(side), row->id);
    if (!index)
        return;
    // Written directly because setSelection would clamp against the list still being filtered:
    // with 2 matches showing, entry 7 would end up as 1.
    selectionRef(side) = *index;
    if (isGallery(side)) {
        syncGalleryHighlight(PaneSide::left);
        syncGalleryHighlight(PaneSide::right);
    }
}
