#include "app/AppPaneViews.h"

#include "Views/Gallery/GalleryView.h"
#include "Views/RootView.h"
#include "Views/Viewer/EditorPaneView.h"

void registerFeaturePaneViews(RootView &root)
{
    // Each feature that stands in a pane registers how its view is made; which kind a pane shows
    // is the state's to say.
    root.registerPaneView(PaneViewKind::viewerEditor, [](AppState &state, PaneSide side, QWidget *parent) -> QWidget * {
        return new EditorPaneView(state, side, parent);
    });
    root.registerPaneView(PaneViewKind::gallery, [](AppState &state, PaneSide side, QWidget *parent) -> QWidget * {
        return new GalleryView(state, side, parent);
    });
}
