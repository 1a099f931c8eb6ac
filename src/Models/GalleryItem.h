// One cell of a pane's gallery: the file-list entry it shows and whether it loads a picture of
// the file or shows the file's icon.
#pragma once

#include "Models/FileEntry.h"

struct GalleryItem {
    FileEntry entry;
    // True when the cell loads a thumbnail. A local file whose name does not tell its type counts
    // too: its first bytes decide on the worker that makes the thumbnail, never on the main thread.
    bool showsImageThumbnail = false;

    const QString &id() const { return entry.id; }
    bool operator==(const GalleryItem &) const = default;
};
