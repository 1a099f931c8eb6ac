#include "Features/Gallery/Gallery.h"

#include "Features/FileSearch/FileSearch.h"
#include "Models/AppState.h"
#include "Models/KeyRoute.h"

Gallery::Gallery(AppState &state)
    : Feature(state)
{
}

bool Gallery::isGallery(PaneSide side) const
{
    if (state().layoutMode == LayoutMode::dualFiler)
        return state().dualContent(side) == DualPaneContent::gallery;
    return side == PaneSide::left && leftGallery;
}

void Gallery::syncGalleryHighlight(PaneSide) {}

QList<FileEntry> Gallery::collectGalleryItems(PaneSide side) const
{
    return state().displayedEntries(side);
}

void Gallery::setGalleryItems(const QList<FileEntry> &items, PaneSide side)
{
    state().pane(side).galleryItems = items;
}

void Gallery::rebuildGalleries()
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        if (!isGallery(side))
            continue;
        setGalleryItems(collectGalleryItems(side), side);
        syncGalleryHighlight(side);
    }
}

void Gallery::resetGalleries()
{
    leftGallery = false;
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        state().pane(side).galleryItems = {};
        state().pane(side).gallerySelection = std::nullopt;
    }
}

void Gallery::toggleGallery() {}
void Gallery::moveGallerySelection(int, int, PaneSide) {}
void Gallery::confirmGallery(std::optional<int>, PaneSide) {}
void Gallery::editGallerySelection(PaneSide) {}

bool Gallery::canToggleGallery() const
{
    const AppState &s = state();
    const PaneSide host = s.layoutMode == LayoutMode::dualFiler ? s.focusedSide() : PaneSide::left;
    if (isGallery(host))
        return true;
    if (s.location(host).isFTP())
        return false;
    if (s.layoutMode == LayoutMode::dualFiler)
        return s.dualContent(host) == DualPaneContent::filer || s.dualContent(host) == DualPaneContent::gallery;
    return !s.fileSearch().isFileSearchMode;
}

std::optional<bool> Gallery::handleKey(const KeyRoute &key)
{
    AppState &s = state();
    const PaneSide focused = s.focusedSide();
    if (!isGallery(focused))
        return std::nullopt;
    if (key.is("g")) {
        toggleGallery();
        return true;
    }
    if (key.code == KeyCode::tab) {
        s.setFocusedSide(other(focused));
        return true;
    }
    if (key.isHorizontalArrow() && key.shiftOnly)
        return s.movePaneFocus(key.code == KeyCode::right);
    if ((key.isHorizontalArrow() || key.isVerticalArrow()) && !key.shiftOnly) {
        const int delta = key.arrowDelta();
        moveGallerySelection(key.isHorizontalArrow() ? delta : 0, key.isVerticalArrow() ? delta : 0, focused);
        return true;
    }
    if (key.isConfirm()) {
        confirmGallery(std::nullopt, focused);
        return true;
    }
    if (s.handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    if (key.is("e")) {
        editGallerySelection(focused);
        return true;
    }
    return std::nullopt; // the file-pane letters work in the gallery too
}
