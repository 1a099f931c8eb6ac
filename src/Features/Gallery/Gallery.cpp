/*
 * Turns a pane's displayed entries into grid cells and keeps the grid's highlight and the list
 * cursor on the same entry. Cells and highlight are stored in the pane's state, while isGallery
 * decides from the layout whether a side counts as a gallery at all. Opening and rebuilding take
 * the same two steps: collectGalleryItems makes the cells, then syncGalleryHighlight looks up the
 * cursor's entry in them, so the order matters. Arrow moves and clicks go the other way, from a
 * cell to the list cursor. setGalleryItems also notices a change of location and stops the
 * thumbnail jobs of the old one.
 */
#include "Features/Gallery/Gallery.h"

#include "Features/Archives/Archives.h"
#include "Features/Editor/Editor.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Gallery/GalleryThumbnails.h"
#include "Features/Navigation/Navigation.h"
#include "Features/Viewer/Viewer.h"
#include "Services/Listing/ContentType.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

#include <QHash>
#include <QUuid>
#include <algorithm>

namespace {
// Index of a side in m_cellsLocation.
int slot(PaneSide side)
{
    return side == PaneSide::left ? 0 : 1;
}
} // namespace

// The thumbnail object receives *this while the gallery is still being built. That works because
// its constructor only stores the reference; it must not call into the gallery there.
Gallery::Gallery(AppState &state)
    : Feature(state), m_thumbnails(std::make_unique<GalleryThumbnails>(state, *this))
{
}

// Defined here, where GalleryThumbnails is a complete type: the header only forward-declares it,
// and the unique_ptr needs the full type to delete it.
Gallery::~Gallery() = default;

// The two layouts keep this state in different places: per side in the two-pane layout, and in the
// single leftGallery flag otherwise, where the right side is never a gallery.
bool Gallery::isGallery(PaneSide side) const
{
    if (state().layoutMode == LayoutMode::dualFiler)
        return state().dualContent(side) == DualPaneContent::gallery;
    return side == PaneSide::left && leftGallery;
}

PaneSide Gallery::galleryHostSide() const
{
    return state().layoutMode == LayoutMode::dualFiler ? state().focusedSide() : PaneSide::left;
}

bool Gallery::canToggleGallery() const
{
    const AppState &s = state();
    const PaneSide host = galleryHostSide();
    // Asked first, so an open gallery can be closed whatever the checks below would say about
    // opening one.
    if (isGallery(host))
        return true;
    if (s.location(host).isFTP())
        return false;
    if (s.layoutMode == LayoutMode::dualFiler)
        return s.dualContent(host) == DualPaneContent::filer || s.dualContent(host) == DualPaneContent::gallery;
    return !s.fileSearch().isFileSearchMode;
}

void Gallery::toggleGallery()
{
    AppState &s = state();
    const FileOperations &files = s.fileOperations();
    const Navigation &navigation = s.navigation();
    // While one of these prompts, pickers or dialogs is open, the toggle does nothing, so the pane
    // does not change underneath it.
    if (files.createItemKind->has_value() || files.isRenamePromptOpen || s.archives().isZipNamePromptOpen ||
        files.copyMovePathKind->has_value() || s.ftp().isFtpConnectPromptOpen || files.pendingCopyMove->has_value() ||
        s.isSortPickerOpen || navigation.isJumpDialogOpen || navigation.isPairDialogOpen ||
        navigation.isVolumePickerOpen || files.isWildcardPromptOpen)
        return;
    const PaneSide host = galleryHostSide();
    if (s.layoutMode == LayoutMode::dualFiler) {
        // A pane holding anything but the file list or a gallery is left as it is; opening would
        // overwrite its content.
        if (s.dualContent(host) != DualPaneContent::filer && s.dualContent(host) != DualPaneContent::gallery)
            return;
    } else if (s.fileSearch().isFileSearchMode ||
               (s.focusedSide() == PaneSide::right && s.rightMode == RightPaneMode::editor)) {
        return;
    }
    // Closing comes before the FTP check, which therefore refuses only the opening of a gallery.
    if (isGallery(host)) {
        closeGallery(host);
        return;
    }
    if (s.location(host).isFTP()) {
        s.reportError(s.localized(QStringLiteral("ftp.readonly")));
        return;
    }
    openGallery(host);
}

void Gallery::openGallery(PaneSide side)
{
    AppState &s = state();
    // Search and tree mode end before the cells are collected, so the cells are made from the
    // entries the pane displays after both are off.
    if (s.isSearching)
        s.endSearch(true);
    if (s.folderTree().isTreeMode(side))
        s.folderTree().setTreeMode(false, side);
    if (s.layoutMode == LayoutMode::dualFiler)
        s.setDualContent(DualPaneContent::gallery, side);
    else
        leftGallery = true;
    // isGallery reads the mode set just above, so this test has to follow it. The cells go in
    // before the highlight, which is looked up among them.
    if (isGallery(side)) {
        setGalleryItems(collectGalleryItems(side), side);
        syncGalleryHighlight(side);
    }
    s.setFocusedSide(side);
    s.viewer().refreshAlwaysPreview();
}

void Gallery::closeGallery(PaneSide side)
{
    AppState &s = state();
    // Storing an empty list also clears the remembered location, which stops the pane's thumbnail
    // jobs. The highlight goes too, so no index is left pointing into an empty grid.
    setGalleryItems({}, side);
    setGallerySelection(std::nullopt, side);
    if (s.layoutMode == LayoutMode::dualFiler) {
        // Only a pane that still shows the gallery goes back to the file list; other content
        // chosen in the meantime is kept.
        if (s.dualContent(side) == DualPaneContent::gallery)
            s.setDualContent(DualPaneContent::filer, side);
    } else if (side == PaneSide::left) {
        leftGallery = false;
    }
    s.setFocusedSide(side);
}

// The reference is to the pane's own list, not a copy. Take what you need from it before calling
// anything that may replace the cells, as confirmGallery does with the id.
const QList<GalleryItem> &Gallery::galleryItems(PaneSide side) const
{
    return state().pane(side).galleryItems.get();
}

std::optional<int> Gallery::gallerySelection(PaneSide side) const
{
    return state().pane(side).gallerySelection.get();
}

void Gallery::setGalleryItems(const QList<GalleryItem> &items, PaneSide side)
{
    // An empty list counts as having no location, so clearing a pane that had cells stops its
    // jobs. A rebuild in the same folder, for example after a filter change, leaves the running
    // jobs alone; the next want() sorts out which are still needed.
    const QString location = items.isEmpty() ? QString() : galleryLocationID(side);
    if (location != m_cellsLocation[slot(side)]) {
        m_thumbnails->stopSide(side);
        m_cellsLocation[slot(side)] = location;
    }
    state().pane(side).galleryItems = items;
}

// The index is not checked against the cells here. Callers pass a checked index or none, and
// readers such as galleryEditTarget check it again because the cells may have changed since.
void Gallery::setGallerySelection(std::optional<int> index, PaneSide side)
{
    Published<std::optional<int>> &selection = state().pane(side).gallerySelection;
    if (selection.get() != index)
        selection = index;
}

QList<GalleryItem> Gallery::collectGalleryItems(PaneSide side) const
{
    const AppState &s = state();
    const bool local = s.location(side).isDirectory();
    const QList<FileEntry> shown = s.displayedEntries(side);
    // Whether a name's extension says "picture", says something else, or says nothing; asked
    // once per extension, and from the name only: nothing is read here, on the main thread.
    enum class ByName { image, other, unknown };
    // The answer for the first file of an extension serves all later ones in this call: 500 files
    // ending in "jpg" cost one check and 499 lookups.
    QHash<QString, ByName> byExtension;
    QList<GalleryItem> items;
    items.reserve(shown.size());
    for (const FileEntry &entry : shown) {
        GalleryItem item{entry, false};
        // Folders, archives and the parent entry keep showsImageThumbnail false, so no thumbnail
        // job is ever made for them.
        if (!entry.isDirectory && !entry.isZipArchive && !entry.isParent) {
            const QString extension = FilePreviewSupport::extensionOf(entry.name);
            auto known = byExtension.find(extension);
            if (known == byExtension.end()) {
                const ByName kind = FilePreviewSupport::isImageFile(entry.name, std::nullopt) ? ByName::image
                                    : ContentType::declaredForExtension(extension)             ? ByName::other
                                                                                               : ByName::unknown;
                known = byExtension.insert(extension, kind);
            }
            // A local file whose name tells nothing may still be a picture: its thumbnail job
            // looks at its first bytes. An archive member is judged by its name alone.
            item.showsImageThumbnail = *known == ByName::image || (*known == ByName::unknown && local && !entry.isInsideZip());
        }
        items.append(std::move(item));
    }
    return items;
}

void Gallery::followFilter()
{
    // Acts only when the focused file pane is a gallery, but then rebuilds both sides, since both
    // may be showing one.
    if (const auto side = state().focusedFilerSide(); side && isGallery(*side))
        rebuildGalleries();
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
    // Clears only the flag of the file-and-viewer layout; what each side holds in the two-pane
    // layout is not changed here.
    leftGallery = false;
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        setGalleryItems({}, side);
        setGallerySelection(std::nullopt, side);
    }
}

void Gallery::syncGalleryHighlight(PaneSide side)
{
    // Matching goes by entry id, not by index, because after a rebuild the same index may hold
    // another entry. No cursor, no cells or no match leaves nothing highlighted.
    const QList<GalleryItem> &items = galleryItems(side);
    const auto cursor = state().selectionEntry(side);
    if (items.isEmpty() || !cursor) {
        setGallerySelection(std::nullopt, side);
        return;
    }
    // The cell at the cursor's own index is the usual answer; ids are unique in a listing.
    const int guess = state().selection(side);
    if (guess >= 0 && guess < items.size() && items[guess].id() == cursor->id) {
        setGallerySelection(guess, side);
        return;
    }
    const auto found = std::find_if(items.cbegin(), items.cend(), [&](const GalleryItem &item) { return item.id() == cursor->id; });
    setGallerySelection(found == items.cend() ? std::nullopt : std::optional<int>(int(found - items.cbegin())), side);
}

void Gallery::moveGallerySelection(int dx, int dy, PaneSide side)
{
    const int n = int(galleryItems(side).size());
    if (!isGallery(side) || n == 0)
        return;
    const auto selected = gallerySelection(side);
    // A missing or outdated highlight counts as cell 0, and the move starts from there: a first
    // press of Right lands on cell 1.
    const int current = selected && *selected >= 0 && *selected < n ? *selected : 0;
    int row = current / columns + dy;
    int column = current % columns + dx;
    // One wrap step at the ends of a row, only for a sideways move.
    if (dx != 0 && column < 0) {
        // The row changes along with the column, so a sideways move runs on into the neighbouring
        // row: Left from cell 5 (row 1, column 0) gives row 0, column 4, which is cell 4.
        row -= 1;
        column = columns - 1;
    } else if (dx != 0 && column >= columns) {
        row += 1;
        column = 0;
    }
    // Rounds up to count a partly filled row: 12 cells give 16 / 5 = 3 rows, so the last is row 2;
    // 10 cells give 14 / 5 = 2 rows, so the last is row 1.
    const int lastRow = (n + columns - 1) / columns - 1;
    row = std::clamp(row, 0, lastRow);
    // The second clamp handles a short last row: with 12 cells, Down from cell 8 asks for row 2,
    // column 3, which is 13, and lands on cell 11.
    const int index = std::clamp(row * columns + column, 0, n - 1);
    setGallerySelection(index, side);
    selectFilerEntryMatchingGallery(index, side);
}

bool Gallery::selectFilerEntryMatchingGallery(int index, PaneSide side)
{
    const QList<GalleryItem> &items = galleryItems(side);
    if (index < 0 || index >= items.size())
        return false;
    const QString id = items[index].id();
    const QList<FileEntry> shown = state().displayedEntries(side);
    // Tries the same index first, since cells and list normally run in step. The scan below runs
    // only when they differ, and finds the entry by id wherever it has moved.
    int found = index < shown.size() && shown[index].id == id ? index : -1;
    for (int i = 0; found < 0 && i < shown.size(); ++i)
        if (shown[i].id == id)
            found = i;
    if (found < 0)
        return false;
    state().setSelection(found, side, false);
    return true;
}

void Gallery::selectGallery(int index, PaneSide side)
{
    // An index from outside is checked here against the current cells, so a late click on a grid
    // that has since shrunk is ignored.
    if (!isGallery(side) || index < 0 || index >= galleryItems(side).size())
        return;
    setGallerySelection(index, side);
    state().setFocusedSide(side);
    selectFilerEntryMatchingGallery(index, side);
}

void Gallery::confirmGallery(std::optional<int> index, PaneSide side)
{
    if (!isGallery(side))
        return;
    const auto chosen = index ? index : gallerySelection(side);
    if (!chosen || *chosen < 0 || *chosen >= galleryItems(side).size())
        return;
    // The id is copied before selecting, so the comparison below still refers to the chosen cell
    // even if the cells are replaced on the way.
    const QString id = galleryItems(side)[*chosen].id();
    selectGallery(*chosen, side);
    // Return opens the cell's own entry: when the list no longer holds it (the cells are older
    // than the list), the cursor stayed elsewhere and nothing opens.
    const auto cursor = state().selectionEntry(side);
    if (!cursor || cursor->id != id)
        return;
    state().activate(side);
}

std::optional<QString> Gallery::galleryEditTarget(PaneSide side) const
{
    const QList<GalleryItem> &items = galleryItems(side);
    const auto selected = gallerySelection(side);
    if (!selected || *selected < 0 || *selected >= items.size())
        return std::nullopt;
    const FileEntry &entry = items[*selected].entry;
    if (entry.isDirectory || entry.isZipArchive || entry.isParent)
        return std::nullopt;
    // Only a file of a local folder is a file the editor can read and write back; an archive
    // member or an FTP entry is not.
    if (!state().location(side).isDirectory() || entry.isInsideZip() || !entry.url.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return entry.url;
}

void Gallery::editGallerySelection(PaneSide side)
{
    if (const auto target = galleryEditTarget(side))
        state().editor().openEditor(*target);
    else
        state().reportError(QStringLiteral("No file to edit"));
}

// The prefix keeps a folder, an archive and a remote path from ever comparing equal. Archive and
// FTP identities include the inner path, so moving between folders inside one archive or site also
// counts as a new location. Finished thumbnails are compared against this too.
QString Gallery::galleryLocationID(PaneSide side) const
{
    const FilerLocation &location = state().location(side);
    switch (location.kind) {
    case FilerLocation::Kind::directory: return QStringLiteral("dir:") + location.url;
    case FilerLocation::Kind::zip: return QStringLiteral("zip:") + location.url + QLatin1Char('!') + location.innerPath;
    case FilerLocation::Kind::ftp:
        return QStringLiteral("ftp:") + location.ftpLocation.profileID.toString(QUuid::WithoutBraces).toUpper() +
               QLatin1Char('!') + location.ftpLocation.path;
    }
    return {};
}

std::optional<bool> Gallery::handleKey(const KeyRoute &key)
{
    AppState &s = state();
    const PaneSide focused = s.focusedSide();
    // None hands the key on to the next handler; true or false ends its route here.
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
    // Must stay ahead of the plain arrows: Shift with a sideways arrow changes the pane focus, and
    // the next branch refuses Shift, so Shift with Up or Down falls through to the layout keys.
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
