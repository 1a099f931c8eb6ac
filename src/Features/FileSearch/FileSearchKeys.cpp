// The keys of the file search: the search pane's fields and results, and the viewer beside it
// that previews the hits.
#include "Features/FileSearch/FileSearch.h"

#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

std::optional<bool> FileSearch::handleKey(const KeyRoute &key)
{
    if (!isFileSearchMode)
        return std::nullopt;
    AppState &s = state();
    const PaneSide focused = s.focusedSide();
    // The viewer of the file-and-viewer layout previews the hit under the search cursor.
    const bool viewerOfSearch = s.layoutMode != LayoutMode::dualFiler && focused == PaneSide::right &&
                                s.rightMode == RightPaneMode::viewer;
    if (searchHostSide() != focused && !viewerOfSearch)
        return std::nullopt;
    if (s.isIMEComposing())
        return false;
    if (key.code == KeyCode::escape) {
        if (s.layoutMode == LayoutMode::dualFiler && s.dualContent(focused) == DualPaneContent::search)
            closeDualSearch(focused);
        else
            endFileSearch();
        return true;
    }
    if (viewerOfSearch && s.layoutMode == LayoutMode::filerViewer)
        return handleViewerKey(key);
    return handlePaneKey(key);
}

bool FileSearch::handleViewerKey(const KeyRoute &key)
{
    AppState &s = state();
    Viewer &viewer = s.viewer();
    if (key.code == KeyCode::tab)
        s.setFocusedSide(PaneSide::left);
    else if (key.isHorizontalArrow())
        s.movePaneFocus(key.code == KeyCode::right);
    else if (key.code == KeyCode::space && !key.option && !key.control)
        viewer.scrollViewerByPage(key.shift ? -1 : 1);
    else if (viewer.handleViewerScrollKey(key.code) != Viewer::ViewerScrollAction::notViewerKey)
        ; // scrolled
    else if (s.handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        ; // layout switched
    else if (key.is("e"))
        enterEditorFromFileSearch();
    return true;
}

bool FileSearch::handlePaneKey(const KeyRoute &key)
{
    AppState &s = state();
    const FileSearchFocusField focus = fileSearchFocusField;
    const bool hasResults = fileSearchResultCount() > 0;
    const bool typing = fieldTakesTyping();
    switch (key.code) {
    case KeyCode::tab:
        moveFileSearchFocus(key.shift ? -1 : 1);
        return true;
    case KeyCode::up:
        if (focus == FileSearchFocusField::results && hasResults && fileSearchSelection > 0)
            moveFileSearchSelection(-1);
        else if (focus == FileSearchFocusField::results)
            fileSearchFocusField = FileSearchFocusField::name;
        else
            moveFileSearchFocus(-1);
        return true;
    case KeyCode::down:
        if (hasResults && focus != FileSearchFocusField::results)
            enterFileSearchResults();
        else if (hasResults)
            moveFileSearchSelection(1);
        else
            moveFileSearchFocus(1);
        return true;
    // In the place and query fields these move in the text, as in every other prompt; taking
    // them for the hits put the keyboard in the list, where the next letter typed ran a file
    // command on the hit under the cursor.
    case KeyCode::home:
        if (typing)
            return false;
        moveFileSearchSelectionToStart();
        return true;
    case KeyCode::end:
        if (typing)
            return false;
        moveFileSearchSelectionToEnd();
        return true;
    case KeyCode::pageUp:
    case KeyCode::pageDown:
        if (typing)
            return false;
        moveFileSearchSelectionByPage(key.code == KeyCode::pageUp ? -1 : 1);
        return true;
    default:
        break;
    }
    if (key.isHorizontalArrow()) {
        if (focus == FileSearchFocusField::target) {
            cycleFileSearchTarget(key.arrowDelta());
            return true;
        }
        if (focus == FileSearchFocusField::sort) {
            cycleFileSearchSort(key.arrowDelta());
            return true;
        }
        if (focus == FileSearchFocusField::results && s.layoutMode == LayoutMode::filerViewer &&
            s.rightMode == RightPaneMode::viewer)
            return s.movePaneFocus(key.code == KeyCode::right);
    }
    if (key.code == KeyCode::space) {
        switch (focus) {
        case FileSearchFocusField::results:
            if (!key.shift)
                toggleSearchTagAndMoveDown();
            else if (key.shiftOnly)
                clearSearchTags();
            return true;
        case FileSearchFocusField::sort: handleFileSearchSpace(); return true;
        case FileSearchFocusField::target: cycleFileSearchTarget(1); return true;
        case FileSearchFocusField::folder:
        case FileSearchFocusField::name: return false;
        }
    }
    if (key.isConfirm()) {
        if (focus == FileSearchFocusField::results) {
            activateFileSearchSelection();
        } else {
            fileSearchFocusField = FileSearchFocusField::results;
            if (hasResults)
                previewFileSearchSelection();
        }
        return true;
    }
    // Shift with an arrow selects in a field: moving the pane focus from there would leave the
    // caret in the field while the letters went to the other pane's commands.
    if (key.isHorizontalArrow() && s.layoutMode == LayoutMode::dualFiler && key.shiftOnly && !typing)
        return s.movePaneFocus(key.code == KeyCode::right);
    if (typing)
        return false; // typed into the field
    // The list draws its cursor only while it has the keyboard: on the Match and Sort rows a
    // command letter (or its function key) would act on a hit the user cannot see, so there it
    // does nothing.
    const bool commandLetter = key.is("e") || key.is("x") || key.is("c") || key.is("m") || key.is("d");
    if (commandLetter && !hitListHasFocus())
        return true;
    if (key.is("e")) {
        enterEditorFromFileSearch();
        return true;
    }
    if (key.is("x")) {
        beginOpenWithFromFileSearch();
        return true;
    }
    if (key.is("c") || key.is("m")) {
        beginSearchCopyMove(key.is("c") ? CopyMoveKind::copy : CopyMoveKind::move);
        return true;
    }
    if (key.is("d")) {
        if (!key.shift)
            requestSearchDelete(false);
        else if (key.shiftOnly)
            requestSearchDelete(true);
        return true;
    }
    return s.handleShiftLayoutKeyEvent(key.event, key.shiftOnly);
}
