// The key tables of the modes that stand in a pane: the file search, the gallery, the editor
// and the viewer.
#include "Models/AppState.h"

#include "Models/AppState/KeyRoute.h"

namespace {
bool isScrollKey(uint16_t code)
{
    return code == KeyCode::home || code == KeyCode::end || code == KeyCode::pageUp || code == KeyCode::pageDown ||
           code == KeyCode::up || code == KeyCode::down;
}
} // namespace

// Answers only while the search is open and has the focus, either in its own pane or in the viewer
// beside it. Otherwise the key passes to the later levels.
std::optional<bool> AppState::routeFileSearchKey(const KeyRoute &key)
{
    if (!isFileSearchMode)
        return std::nullopt;
    // The viewer of the file-and-viewer layout previews the hit under the search cursor.
    const bool viewerOfSearch = layoutMode != LayoutMode::dualFiler && m_focusedSide == PaneSide::right &&
                                rightMode == RightPaneMode::viewer;
    if (searchHostSide() != m_focusedSide && !viewerOfSearch)
        return std::nullopt;
    // Stands before Esc, so that during composition Esc reaches the input method and does not
    // close the search.
    if (isIMEComposing())
        return false;
    if (key.code == KeyCode::escape) {
        // In the dual layout the search is the content of one pane and is closed there; elsewhere
        // the whole search mode ends.
        if (layoutMode == LayoutMode::dualFiler && dualContent(m_focusedSide) == DualPaneContent::search)
            closeDualSearch(m_focusedSide);
        else
            endFileSearch();
        return true;
    }
    // Any other layout that shows a viewer here falls back to the table of the search pane.
    if (viewerOfSearch && layoutMode == LayoutMode::filerViewer)
        return routeSearchViewerKey(key);
    return routeSearchPaneKey(key);
}

bool AppState::routeSearchViewerKey(const KeyRoute &key)
{
    if (key.code == KeyCode::tab)
        setFocusedSide(PaneSide::left);
    else if (key.isHorizontalArrow())
        movePaneFocus(key.code == KeyCode::right);
    else if (key.code == KeyCode::space && !key.option && !key.control)
        scrollViewerByPage(key.shift ? -1 : 1);
    else if (handleViewerScrollKey(key.code) != ViewerScrollAction::notViewerKey)
        ; // scrolled
    else if (handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        ; // layout switched
    else if (key.is("e"))
        enterEditorFromFileSearch();
    // Keys without a branch are used up as well, so they cannot reach the file-pane table.
    return true;
}

// The order carries the meaning: navigation keys work from any field, then come arrows, Space and
// confirm according to the field, then the text fields take what is left. Only after that do
// letters count as commands.
bool AppState::routeSearchPaneKey(const KeyRoute &key)
{
    const FileSearchFocusField focus = fileSearchFocusField;
    const bool hasResults = fileSearchResultCount() > 0;
    switch (key.code) {
    case KeyCode::tab:
        moveFileSearchFocus(key.shift ? -1 : 1);
        return true;
    case KeyCode::up:
        // From row 2, Up goes to 1, then 0, and the next press leaves the list for the name field.
        // An empty list is left at once.
        if (focus == FileSearchFocusField::results && hasResults && fileSearchSelection > 0)
            moveFileSearchSelection(-1);
        else if (focus == FileSearchFocusField::results)
            fileSearchFocusField = FileSearchFocusField::name;
        else
            moveFileSearchFocus(-1);
        return true;
    case KeyCode::down:
        // With hits, Down from any field jumps straight into the list; without hits it walks
        // through the fields.
        if (hasResults && focus != FileSearchFocusField::results)
            enterFileSearchResults();
        else if (hasResults)
            moveFileSearchSelection(1);
        else
            moveFileSearchFocus(1);
        return true;
    // Home and End move the hit selection even from a text field, so there they do not move the
    // caret.
    case KeyCode::home:
        moveFileSearchSelectionToStart();
        return true;
    case KeyCode::end:
        moveFileSearchSelectionToEnd();
        return true;
    case KeyCode::pageUp:
    case KeyCode::pageDown:
        moveFileSearchSelectionByPage(key.code == KeyCode::pageUp ? -1 : 1);
        return true;
    default:
        break;
    }
    // In the folder and name fields no case below matches, and the arrow can still reach the text.
    if (key.isHorizontalArrow()) {
        if (focus == FileSearchFocusField::target) {
            cycleFileSearchTarget(key.arrowDelta());
            return true;
        }
        if (focus == FileSearchFocusField::sort) {
            cycleFileSearchSort(key.arrowDelta());
            return true;
        }
        if (focus == FileSearchFocusField::results && layoutMode == LayoutMode::filerViewer &&
            rightMode == RightPaneMode::viewer)
            return movePaneFocus(key.code == KeyCode::right);
    }
    if (key.code == KeyCode::space) {
        switch (focus) {
        case FileSearchFocusField::results:
            // Plain Space tags the hit and steps down, Shift+Space clears all tags. Shift with
            // Option or Control does nothing but is still used up.
            if (!key.shift)
                toggleSearchTagAndMoveDown();
            else if (key.shiftOnly)
                clearAllTags();
            return true;
        case FileSearchFocusField::sort: handleFileSearchSpace(); return true;
        case FileSearchFocusField::target: cycleFileSearchTarget(1); return true;
        case FileSearchFocusField::folder:
        // The space is typed into the field.
        case FileSearchFocusField::name: return false;
        }
    }
    if (key.isConfirm()) {
        // Confirm takes two steps from a field: the first press moves to the hits and previews the
        // selected one, the second opens it. The focus moves even if there are no hits.
        if (focus == FileSearchFocusField::results) {
            activateFileSearchSelection();
        } else {
            fileSearchFocusField = FileSearchFocusField::results;
            if (hasResults)
                previewFileSearchSelection();
        }
        return true;
    }
    // Must stand before the text-field test below, or Shift+arrow could not leave the pane from
    // the folder or name field.
    if (key.isHorizontalArrow() && layoutMode == LayoutMode::dualFiler && key.shiftOnly)
        return movePaneFocus(key.code == KeyCode::right);
    // Guards the letter commands that follow: without it, typing a "d" in a file name would ask
    // for a delete.
    if (focus == FileSearchFocusField::folder || focus == FileSearchFocusField::name || fileSearchFieldEditorIsActive())
        return false; // typed into the field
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
        // F8 arrives here as "d" too. Shift alone passes true; Shift with Option or Control is
        // used up without a request.
        if (!key.shift)
            requestSearchDelete(false);
        else if (key.shiftOnly)
            requestSearchDelete(true);
        return true;
    }
    return handleShiftLayoutKeyEvent(key.event, key.shiftOnly);
}

// Takes the keys that move or act on the tiles and leaves the rest open, which is why it ends with
// an empty result where the viewer ends with true.
std::optional<bool> AppState::routeGalleryKey(const KeyRoute &key)
{
    if (!isGallery(m_focusedSide))
        return std::nullopt;
    if (key.is("g")) {
        toggleGallery();
        return true;
    }
    if (key.code == KeyCode::tab) {
        setFocusedSide(other(m_focusedSide));
        return true;
    }
    // Tested before the plain arrows, since Shift with Left or Right changes the pane and not the
    // selected item.
    if (key.isHorizontalArrow() && key.shiftOnly)
        return movePaneFocus(key.code == KeyCode::right);
    if (key.isHorizontalArrow() || key.isVerticalArrow()) {
        // Shift+Up and Shift+Down are not used here; they fall through to the layout keys below.
        if (!key.shiftOnly) {
            const int delta = key.arrowDelta();
            // Only the axis of the pressed arrow gets the delta, the other gets 0.
            moveGallerySelection(key.isHorizontalArrow() ? delta : 0, key.isVerticalArrow() ? delta : 0, m_focusedSide);
            return true;
        }
    }
    if (key.isConfirm()) {
        confirmGallery(std::nullopt, m_focusedSide);
        return true;
    }
    if (handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    if (key.is("e")) {
        editGallerySelection(m_focusedSide);
        return true;
    }
    return std::nullopt; // the file-pane letters work in the gallery too
}

// Picks out the few keys with a meaning of their own and returns false for the rest, so that they
// are typed. A new shortcut has to be tested before that last line.
std::optional<bool> AppState::routeEditorKey(const KeyRoute &key)
{
    if (editorHostSide() != m_focusedSide)
        return std::nullopt;
    // Esc during composition belongs to the input method; without this test it would ask to leave
    // the editor.
    if (isIMEComposing())
        return false;
    if (key.code == KeyCode::escape) {
        requestExitEditorToViewer();
        return true;
    }
    if (key.code == KeyCode::tab) {
        // Outside the dual layout the list is on the left, so Tab has just one place to go.
        setFocusedSide(layoutMode == LayoutMode::dualFiler ? other(m_focusedSide) : PaneSide::left);
        return true;
    }
    if (handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    // F3 confirms everywhere else; in the text it is the key that makes a new line.
    if (key.code == KeyCode::f3 && m_keyboardContext && m_keyboardContext->insertLineBreak())
        return true;
    // A glyph shortcut reports whether the insertion worked, a consumed one types nothing, and
    // other kinds go on to the text as ordinary keys.
    if (const auto action = directoryShortcutAction(key.event)) {
        if (action->kind == DirectoryShortcutAction::Kind::insertGlyph)
            return insertEditorGlyph(action->glyph);
        if (action->kind == DirectoryShortcutAction::Kind::consume)
            return true;
    }
    return false; // typed into the text
}

std::optional<bool> AppState::routeViewerKey(const KeyRoute &key)
{
    if (viewerHostSide() != m_focusedSide)
        return std::nullopt;
    if (key.code == KeyCode::tab) {
        setFocusedSide(layoutMode == LayoutMode::dualFiler ? other(m_focusedSide) : PaneSide::left);
        return true;
    }
    // Left and Right change the pane with any modifiers, so only the vertical keys are left for
    // scrolling.
    if (key.isHorizontalArrow())
        return movePaneFocus(key.code == KeyCode::right);
    // Shift+Space pages back. With Option or Control, Space skips this branch.
    if (key.code == KeyCode::space && !key.option && !key.control) {
        scrollViewerByPage(key.shift ? -1 : 1);
        return true;
    }
    if (isScrollKey(key.code)) {
        const ViewerScrollAction scrolled = handleViewerScrollKey(key.code);
        // A scroll key the viewer does not want goes on to the tests below; in the other cases the
        // caller learns whether it was really consumed.
        if (scrolled != ViewerScrollAction::notViewerKey)
            return scrolled == ViewerScrollAction::consumed;
    }
    if (handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    if (key.is("e")) {
        enterEditorMode();
        return true;
    }
    if (key.is("w")) {
        toggleRightMode();
        return true;
    }
    if (key.isConfirm()) {
        // The second dismissal is tried only if the first had nothing to close, and the focus
        // moves left only if neither did.
        if (!dismissDualViewer() && !dismissViewerOpenedFromDualFiler())
            setFocusedSide(PaneSide::left);
        return true;
    }
    if (key.code == KeyCode::escape) {
        // The same dismissals as for confirm, but if nothing closes, the focus stays in the
        // viewer.
        if (!dismissDualViewer())
            dismissViewerOpenedFromDualFiler();
        return true;
    }
    return true; // the viewer owns every key
}
