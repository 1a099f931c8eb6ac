// The cursor of a pane, paging, and the quick filter.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"
#include "State/PaneReadings.h"

#include <algorithm>

// Moves the cursor of a pane and runs the quick filter that narrows its rows. The move commands
// act on the focused filer pane, do nothing without one, and pass through setSelection, which
// keeps the index inside the displayed rows. Search starts by closing competing prompts, and each
// query change clamps the cursor again. When search ends, the cursor can be carried from the
// filtered rows to the same entry in the full list. Panes in tree mode with a session hand their
// part to the folder tree.
void AppState::setSelection(int index, PaneSide side, bool autoScroll)
{
    // Passing true does not clear a suppression that is already set.
    if (!autoScroll)
        suppressSelectionAutoScroll = true;
    const int n = int(displayedEntries(side).size());
    if (n > 0) {
        // With 5 rows, index 9 lands on 4 and index -3 on 0, so callers may pass a plain sum.
        pane(side).selection = std::clamp(index, 0, n - 1);
        setFilerCursorHidden(side, false);
    } else {
        pane(side).selection = 0;
    }
    if (m_gallery->isGallery(side)) {
        m_gallery->syncGalleryHighlight(PaneSide::left);
        m_gallery->syncGalleryHighlight(PaneSide::right);
    }
    if (m_alwaysPreviewMode && focusedFilerSide() == side)
        m_viewer->refreshAlwaysPreview();
}

void AppState::setFilerCursorHidden(PaneSide side, bool hidden)
{
    Published<bool> &flag = pane(side).cursorHidden;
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
    // Read back after the clamp: from row 3 of 5, a delta of 4 asks for 7 but cursor and anchor
    // both end on 4.
    pane(*side).mouseAnchor = selection(*side);
}

void AppState::moveSelectionToStart()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    setMouseSelection(*side, {});
    setSelection(0, *side, true);
    pane(*side).mouseAnchor = 0;
}

void AppState::moveSelectionToEnd()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    const int n = int(displayedEntries(*side).size());
    // An empty pane returns before its mouse selection is cleared, unlike in moveSelectionToStart.
    if (n == 0)
        return;
    setMouseSelection(*side, {});
    setSelection(n - 1, *side, true);
    pane(*side).mouseAnchor = n - 1;
}

void AppState::moveSelectionByPage(int direction)
{
    const auto side = focusedFilerSide();
    if (!side || direction == 0)
        return;
    setMouseSelection(*side, {});
    setSelection(selection(*side) + direction * filerPageSize(), *side, true);
    pane(*side).mouseAnchor = selection(*side);
}

std::optional<FileEntry> AppState::selectionEntry(PaneSide side) const
{
    // A pane that waits for the rows of its new place shows none: no command acts on an old one.
    if (m_readings->awaitsNewPlace(side))
        return std::nullopt;
    const QList<FileEntry> &shown = displayedEntries(side);
    const int index = selection(side);
    // An empty pane keeps selection 0, so index 0 must still be refused here.
    if (index < 0 || index >= shown.size())
        return std::nullopt;
    return shown[index];
}

std::optional<FileEntry> AppState::focusedSelectionEntry() const
{
    const auto side = focusedFilerSide();
    if (!side)
        return std::nullopt;
    if (m_folderTree->isTreeMode(*side) && m_folderTree->treeSession(*side))
        return m_folderTree->treeSelectionEntry(*side);
    return selectionEntry(*side);
}

void AppState::beginSearch()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    m_fileSearch->endFileSearch();
    if (isSortPickerOpen)
        isSortPickerOpen = false;
    if (m_navigation->isVolumePickerOpen)
        m_navigation->endVolumePicker();
    if (m_fileOperations->isWildcardPromptOpen) {
        m_fileOperations->isWildcardPromptOpen = false;
        resignOverlayTextFocus();
    }
    isSearching = true;
    searchQuery = QString();
    if (m_folderTree->isTreeMode(*side) && m_folderTree->treeSession(*side))
        m_folderTree->focusTreeFiles(*side);
    markChanged();
}

void AppState::setSearchQuery(const QString &query)
{
    searchQuery = query;
    resetSelectionAfterFilter();
    m_gallery->followFilter();
}

void AppState::resetSelectionAfterFilter()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    if (m_folderTree->isTreeMode(*side) && m_folderTree->treeSession(*side)) {
        m_folderTree->resetTreeSelectionAfterFilter(*side);
        return;
    }
    const int n = int(displayedEntries(*side).size());
    // The inner max covers an empty result, where n - 1 would be -1. With 3 rows left, a cursor on
    // 7 moves to 2.
    setSelection(std::min(std::max(n - 1, 0), selection(*side)), *side, true);
}

void AppState::endSearch(bool keepSelection)
{
    // Must come before the search state is cleared, because the remap reads the cursor as an index
    // into the filtered rows.
    if (keepSelection) {
        if (const auto side = focusedFilerSide())
            remapSelectionFromDisplayed(*side);
    }
    isSearching = false;
    searchQuery = QString();
    m_gallery->followFilter();
    m_folderTree->bumpRevision();
    resignOverlayTextFocus();
    m_viewer->refreshAlwaysPreview();
}

void AppState::remapSelectionFromDisplayed(PaneSide side)
{
    if (m_folderTree->isTreeMode(side) && m_folderTree->treeSession(side)) {
        m_folderTree->remapTreeSelectionFromDisplayed(side);
        return;
    }
    const auto row = selectionEntry(side);
    if (!row)
        return;
    // Matched by id because positions differ: shown row 1 may be row 6 of the full list.
    const auto index = indexOfEntryId(entries(side), row->id);
    if (!index)
        return;
    // Written directly, since setSelection would clamp to the rows still filtered: index 6 with 2
    // shown would become 1. The gallery highlight therefore has to be synced here too.
    pane(side).selection = *index;
    if (m_gallery->isGallery(side)) {
        m_gallery->syncGalleryHighlight(PaneSide::left);
        m_gallery->syncGalleryHighlight(PaneSide::right);
    }
}
