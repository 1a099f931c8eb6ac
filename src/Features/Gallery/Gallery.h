// The gallery: a pane shown as a grid of thumbnails of its entries, five to a row. It shows
// exactly the pane's displayed entries, so a cell's index is also the list index, and its
// highlight stays paired with the list cursor. Its cells and highlight live in the Pane.
#pragma once

#include "Features/Feature.h"
#include "Models/GalleryItem.h"
#include "Models/PaneMode.h"

#include <memory>
#include <optional>

struct KeyRoute;
class GalleryThumbnails;

class Gallery : public Feature {
    Q_OBJECT
public:
    static constexpr int columns = 5;

    explicit Gallery(AppState &state);
    ~Gallery() override;

    // The left pane shows the gallery in the file-and-viewer layout.
    Published<bool> leftGallery{this, false};

    bool isGallery(PaneSide side) const;
    // The pane the gallery key acts on: the focused one in the two-pane layout, else the left.
    PaneSide galleryHostSide() const;
    bool canToggleGallery() const;
    // G: closes the host pane's gallery, or opens it.
    void toggleGallery();
    void openGallery(PaneSide side);
    void closeGallery(PaneSide side);

    const QList<GalleryItem> &galleryItems(PaneSide side) const;
    std::optional<int> gallerySelection(PaneSide side) const;
    void setGalleryItems(const QList<GalleryItem> &items, PaneSide side);
    void setGallerySelection(std::optional<int> index, PaneSide side);
    QList<GalleryItem> collectGalleryItems(PaneSide side) const;
    // Rebuilds the cells and highlight of every pane that shows a gallery.
    void rebuildGalleries();
    // The quick filter changed: a gallery's cells are the rows it lets through, index for index.
    void followFilter();
    // Leaves the gallery of both panes (a layout switch).
    void resetGalleries();
    // The highlight follows the list cursor's entry.
    void syncGalleryHighlight(PaneSide side);

    // Arrow keys: a move on the grid, with one wrap at a row's ends, mirrored into the cursor.
    void moveGallerySelection(int dx, int dy, PaneSide side);
    // Moves the list cursor to a cell's entry; false when the cell's entry is not listed.
    bool selectFilerEntryMatchingGallery(int index, PaneSide side);
    // A click: highlights the cell and focuses its pane.
    void selectGallery(int index, PaneSide side);
    // Return: opens the cell (none: the highlighted one) like Return on the list.
    void confirmGallery(std::optional<int> index, PaneSide side);
    // E: the highlighted local file in the editor, else "No file to edit".
    void editGallerySelection(PaneSide side);
    // The file E opens: none for no highlight, a folder, an archive or anything not local.
    std::optional<QString> galleryEditTarget(PaneSide side) const;
    // The identity of what the pane shows: a new location starts a fresh grid.
    QString galleryLocationID(PaneSide side) const;

    GalleryThumbnails &thumbnails() const { return *m_thumbnails; }

    // The keys of the gallery while its pane has the focus; none lets the key go on.
    std::optional<bool> handleKey(const KeyRoute &key);

private:
    std::unique_ptr<GalleryThumbnails> m_thumbnails;
    // The location each pane's cells were last made for; a new one stops the old thumbnail jobs.
    QString m_cellsLocation[2];
};
