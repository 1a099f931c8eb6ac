/*
 * Builds one side's state and trades it between sides: every published field is tied to the one
 * notifier given at construction, and an exchange moves the contents member by member while the
 * Pane objects stay put.
 */
#include "State/Pane.h"

#include "Features/FolderTree/TreeSession.h"
#include "Services/Listing/DirectoryWatcher.h"

Pane::Pane(ChangeNotifier *owner)
    : location(owner), entries(owner), selection(owner, 0), listEpoch(owner, 0), sortMode(owner, FilerSortMode::name),
      tags(owner), mouseSelection(owner), cursorHidden(owner, false), reading(owner), dualContent(owner, DualPaneContent::filer),
      viewerSnapshot(owner), editorSnapshot(owner), galleryItems(owner), gallerySelection(owner),
      treeMode(owner, false), ftpConnected(owner, false), watcher(std::make_unique<DirectoryWatcher>())
{
}

// Defined here, where TreeSession and DirectoryWatcher are complete: the header only declares
// them, and unique_ptr needs the full type to delete.
Pane::~Pane() = default;

void Pane::swapContents(Pane &other)
{
    location.swap(other.location);
    entries.swap(other.entries);
    selection.swap(other.selection);
    // The mouse selection goes with the row it grows from and with the hidden cursor bar it
    // stands in for: Shift+Down extends it from its own anchor.
    mouseSelection.swap(other.mouseSelection);
    std::swap(mouseAnchor, other.mouseAnchor);
    cursorHidden.swap(other.cursorHidden);
    tags.swap(other.tags);
    reading.swap(other.reading);
    std::swap(relistAfterReading, other.relistAfterReading);
    dualContent.swap(other.dualContent);
    std::swap(viewerUnder, other.viewerUnder);
    std::swap(editorUnder, other.editorUnder);
    viewerSnapshot.swap(other.viewerSnapshot);
    editorSnapshot.swap(other.editorSnapshot);
    galleryItems.swap(other.galleryItems);
    gallerySelection.swap(other.gallerySelection);
    treeMode.swap(other.treeMode);
    std::swap(treeSession, other.treeSession);
    ftpConnected.swap(other.ftpConnected);
    // The token follows the rows: applyPackageSizes looks for the pane holding it, so a running
    // fill still reaches its own listing.
    std::swap(packageFill, other.packageFill);
}
