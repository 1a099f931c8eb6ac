/*
 * Decides what a key does while the viewer's pane has the focus. handleKey tries its checks from
 * top to bottom and the first match ends it, so their order sets which meaning wins. An empty
 * result says that the focused pane does not host the viewer. The constructor ties the media
 * information to state changes.
 */
#include "Features/Viewer/Viewer.h"

#include "Features/Editor/Editor.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

namespace {
bool isScrollKey(uint16_t code)
{
    return code == KeyCode::home || code == KeyCode::end || code == KeyCode::pageUp || code == KeyCode::pageDown ||
           code == KeyCode::up || code == KeyCode::down;
}
} // namespace

Viewer::Viewer(AppState &state)
    : Feature(state)
{
    // Runs on any state change, which is cheap because followMediaKey returns at once while the
    // key is the same.
    connect(&state, &AppState::anyChanged, this, &Viewer::followMediaKey);
}

std::optional<bool> Viewer::handleKey(const KeyRoute &key)
{
    AppState &s = state();
    const PaneSide focused = s.focusedSide();
    if (viewerHostSide() != focused)
        return std::nullopt;
    if (key.code == KeyCode::tab) {
        s.setFocusedSide(s.layoutMode == LayoutMode::dualFiler ? other(focused) : PaneSide::left);
        return true;
    }
    if (key.isHorizontalArrow())
        return s.movePaneFocus(key.code == KeyCode::right);
    if (key.code == KeyCode::space && !key.option && !key.control) {
        scrollViewerByPage(key.shift ? -1 : 1);
        return true;
    }
    if (isScrollKey(key.code)) {
        const ViewerScrollAction scrolled = handleViewerScrollKey(key.code);
        // passThrough leaves here as false; notViewerKey goes on to the checks below.
        if (scrolled != ViewerScrollAction::notViewerKey)
            return scrolled == ViewerScrollAction::consumed;
    }
    if (s.handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    if (key.is("e")) {
        s.editor().enterEditorMode();
        return true;
    }
    if (key.is("w")) {
        s.toggleRightMode();
        return true;
    }
    if (key.isConfirm()) {
        // The second dismissal is tried only when the first did nothing, and the focus moves left
        // only when neither applied.
        if (!dismissDualViewer() && !dismissViewerOpenedFromDualFiler())
            s.setFocusedSide(PaneSide::left);
        return true;
    }
    if (key.code == KeyCode::escape) {
        if (!dismissDualViewer())
            dismissViewerOpenedFromDualFiler();
        return true;
    }
    return true; // the viewer owns every key
}
