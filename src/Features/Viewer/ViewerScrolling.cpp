// The viewer's scroll keys: Home, End, Page Up, Page Down and the vertical arrows move the view of
// the pane that hosts the viewer, without that view taking the keyboard; the arrows step the
// frames of an animation first. The folder shortcut keys are left alone while the viewer is used.
#include "Features/Viewer/Viewer.h"

#include "Features/Viewer/ViewerScrollSurface.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

namespace {
int indexOf(PaneSide side)
{
    return side == PaneSide::left ? 0 : 1;
}
} // namespace

Viewer::ViewerScrollAction Viewer::handleViewerScrollKey(uint16_t keyCode)
{
    switch (keyCode) {
    case KeyCode::home: scrollViewerToEdge(true); return ViewerScrollAction::consumed;
    case KeyCode::end: scrollViewerToEdge(false); return ViewerScrollAction::consumed;
    case KeyCode::pageUp: scrollViewerByPage(-1); return ViewerScrollAction::consumed;
    case KeyCode::pageDown: scrollViewerByPage(1); return ViewerScrollAction::consumed;
    case KeyCode::down:
        if (!advanceAnimatedFrame(1))
            scrollViewerByLine(1);
        return ViewerScrollAction::consumed;
    case KeyCode::up:
        if (!advanceAnimatedFrame(-1))
            scrollViewerByLine(-1);
        return ViewerScrollAction::consumed;
    default: return ViewerScrollAction::notViewerKey;
    }
}

void Viewer::scrollViewerByLine(int direction)
{
    if (direction != 0)
        makeScrollMove({ScrollMove::Kind::line, direction});
}

void Viewer::scrollViewerByPage(int direction)
{
    if (direction != 0)
        makeScrollMove({ScrollMove::Kind::page, direction});
}

void Viewer::scrollViewerToEdge(bool start)
{
    makeScrollMove({start ? ScrollMove::Kind::start : ScrollMove::Kind::end, 0});
}

// A key that comes after one kept while the viewer learns what its picture is waits behind it:
// made now, it would be overtaken by the kept one once the answer comes.
void Viewer::makeScrollMove(const ScrollMove &move)
{
    if (holdsKeys()) {
        m_keptMoves.push_back(move);
        return;
    }
    ViewerScrollSurface *surface = hostScrollSurface();
    if (!surface)
        return;
    switch (move.kind) {
    case ScrollMove::Kind::line: surface->scrollByLine(move.direction); break;
    case ScrollMove::Kind::page: surface->scrollByPage(move.direction); break;
    case ScrollMove::Kind::start: surface->scrollToEdge(true); break;
    case ScrollMove::Kind::end: surface->scrollToEdge(false); break;
    }
}

ViewerScrollSurface *Viewer::hostScrollSurface() const
{
    const auto host = viewerHostSide();
    return host ? scrollSurface(*host) : nullptr;
}

bool Viewer::viewerIgnoresDirectoryShortcut() const
{
    const AppState &s = state();
    return viewerHostSide() == s.focusedSide() || s.textFocusKind() == KeyboardContext::FocusKind::readOnlyTextView;
}

void Viewer::setScrollSurface(PaneSide side, ViewerScrollSurface *surface)
{
    m_scrollSurfaces[indexOf(side)] = surface;
}

void Viewer::removeScrollSurface(PaneSide side, const ViewerScrollSurface *surface)
{
    if (m_scrollSurfaces[indexOf(side)] == surface)
        m_scrollSurfaces[indexOf(side)] = nullptr;
}

ViewerScrollSurface *Viewer::scrollSurface(PaneSide side) const
{
    return m_scrollSurfaces[indexOf(side)];
}
