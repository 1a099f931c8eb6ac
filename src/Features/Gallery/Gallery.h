// The gallery: a pane shown as a grid of thumbnails of its entries, its highlight paired with
// the list cursor.
#pragma once

#include "Features/Feature.h"
#include "Models/FileEntry.h"
#include "Models/PaneMode.h"

#include <optional>

struct KeyRoute;

class Gallery : public Feature {
    Q_OBJECT
public:
    explicit Gallery(AppState &state);

    // The left pane shows the gallery in the file-and-viewer layout.
    Published<bool> leftGallery{this, false};

    bool isGallery(PaneSide side) const;
    void syncGalleryHighlight(PaneSide side);
    QList<FileEntry> collectGalleryItems(PaneSide side) const;
    void setGalleryItems(const QList<FileEntry> &items, PaneSide side);
    // Rebuilds the items of every pane that shows a gallery.
    void rebuildGalleries();
    // Leaves the gallery of both panes (a layout switch).
    void resetGalleries();
    void toggleGallery();
    void moveGallerySelection(int dx, int dy, PaneSide side);
    void confirmGallery(std::optional<int> index, PaneSide side);
    void editGallerySelection(PaneSide side);
    bool canToggleGallery() const;

    // The keys of the gallery while its pane has the focus; none lets the key go on.
    std::optional<bool> handleKey(const KeyRoute &key);
};
