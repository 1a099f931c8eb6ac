/*
 * Decides which kind of view a pane shows and derives from it the key under which the view is
 * kept. The gallery comes first, then the content of each pane in the two-pane layout, and
 * otherwise the side alone decides.
 */
#include "Views/PaneChoice.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Gallery/Gallery.h"
#include "State/AppState.h"

namespace PaneChoice {

namespace {
PaneViewKind filerOrTree(const AppState &state, PaneSide side)
{
    return state.folderTree().isTreeMode(side) ? PaneViewKind::tree : PaneViewKind::filer;
}
} // namespace

PaneViewKind kind(const AppState &state, PaneSide side)
{
    if (state.gallery().isGallery(side))
        return PaneViewKind::gallery;
    if (state.layoutMode == LayoutMode::dualFiler) {
        // A pane whose content says gallery while its gallery is off falls back to the filer or
        // the tree.
        switch (state.dualContent(side)) {
        case DualPaneContent::filer:
        case DualPaneContent::gallery: return filerOrTree(state, side);
        case DualPaneContent::search: return PaneViewKind::search;
        case DualPaneContent::viewer:
        case DualPaneContent::editor: return PaneViewKind::viewerEditor;
        }
    }
    // Outside the two-pane layout, only the left pane can show files or the search; the right one
    // is left to the viewer and editor.
    if (side == PaneSide::left)
        return state.fileSearch().isFileSearchMode ? PaneViewKind::search : filerOrTree(state, side);
    return PaneViewKind::viewerEditor;
}

QString identity(const AppState &state, PaneSide side)
{
    const QString sideName = rawValue(side);
    // Viewer and editor share one kind, so switching between them keeps the identity and with it
    // the view.
    switch (kind(state, side)) {
    case PaneViewKind::filer: return QStringLiteral("filer-") + sideName;
    case PaneViewKind::tree: return QStringLiteral("tree-") + sideName;
    case PaneViewKind::gallery: return QStringLiteral("gallery-") + sideName;
    case PaneViewKind::search: return QStringLiteral("search-") + sideName;
    case PaneViewKind::viewerEditor: return QStringLiteral("viewer-") + sideName;
    }
    return {};
}

} // namespace PaneChoice
