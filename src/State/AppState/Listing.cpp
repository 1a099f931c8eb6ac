// Listing a pane's location, installing a listing, sort modes and the displayed (filtered) list.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Models/Paths.h"
#include "Services/Listing/FileAccessMemory.h"
#include "Services/Listing/FileSystemPosix.h"
#include "State/PaneReadings.h"

void AppState::setLocation(const FilerLocation &location, PaneSide side)
{
    // A server folder left while its listing runs: the listing stops (its answer would be dropped).
    if (this->location(side).isFTP() && !(this->location(side) == location))
        m_ftp->stopFTPListing(side);
    pane(side).location = location;
}

QList<FileEntry> AppState::listEntries(const FilerLocation &location, PaneSide side) const
{
    return PaneReadings::list(location, listingSettings(side));
}

ListingSettings AppState::listingSettings(PaneSide side) const
{
    return {m_showHiddenFiles, sortMode(side), m_showLocalizedNames, m_showAllFileExtensions};
}

void AppState::installEntries(QList<FileEntry> entries, PaneSide side, std::optional<int> selectIndex)
{
    markChanged();
    const int index = selectIndex.value_or(selection(side));
    pane(side).entries = entries;
    pane(side).listEpoch = listEpoch(side) + 1;
    pruneMouseSelection(side, entries);
    setSelection(index, side, true);
    startWatching(side);
    // Whichever pane was listed: a gallery's cells must stay the list's rows, index for index.
    if (m_gallery->isGallery(PaneSide::left) || m_gallery->isGallery(PaneSide::right))
        m_gallery->rebuildGalleries();
    beginPackageSizeFill(entries, side);
}

void AppState::pruneMouseSelection(PaneSide side, const QList<FileEntry> &entries)
{
    if (mouseSelection(side).isEmpty()) {
        // Nothing to keep; skipping the keys of every row matters in a folder of 100,000.
        setMouseSelection(side, {});
        return;
    }
    QSet<QString> listed;
    listed.reserve(entries.size());
    for (const FileEntry &e : entries)
        if (!e.isParent)
            listed.insert(mouseSelectionKey(e));
    QSet<QString> kept = mouseSelection(side);
    kept.intersect(listed);
    setMouseSelection(side, std::move(kept));
}

void AppState::applySortMode(FilerSortMode mode, std::optional<PaneSide> side)
{
    const auto resolved = side ? side : focusedFilerSide();
    if (!resolved)
        return;
    setSortMode(mode, *resolved);
    if (m_folderTree->isTreeMode(*resolved) && m_folderTree->treeSession(*resolved))
        m_folderTree->applySortModeToTree(mode, *resolved);
    // A new order keeps the cursor's row number, not its entry.
    relist(*resolved, false, false, false);
}

void AppState::cycleSortMode(std::optional<PaneSide> side)
{
    if (isSortPickerOpen)
        isSortPickerOpen = false;
    const auto resolved = side ? side : focusedFilerSide();
    if (!resolved)
        return;
    const FilerSortMode next = FilerSortModes::all[(int(sortMode(*resolved)) + 1) % 3];
    applySortMode(next, *resolved);
}

std::optional<int> AppState::indexOfEntryId(const QList<FileEntry> &list, const QString &id) const
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return std::nullopt;
}

void AppState::resortPane(PaneSide side)
{
    // The cursor counts rows of the displayed list, so the entry it is on is found there.
    const auto current = selectionEntry(side);
    QList<FileEntry> sorted = FilerSortModes::sort(entries(side), sortMode(side), m_showLocalizedNames, m_showAllFileExtensions);
    const std::optional<int> index = current ? indexOfEntryId(filterForDisplay(sorted, side), current->id) : std::nullopt;
    installEntries(std::move(sorted), side, index);
}

const QList<FileEntry> &AppState::displayedEntries(PaneSide side) const
{
    const Pane &p = pane(side);
    if (!isSearching || searchQuery->isEmpty() || focusedFilerSide() != side)
        return p.entries;
    // Filtered once per listing and query: the cursor, the view and every key read these rows.
    Pane::FilteredRows &cache = p.filtered;
    if (!cache.valid || cache.entriesRevision != p.entries.revision() || cache.query != searchQuery.get()) {
        cache.rows = filterForDisplay(p.entries, side);
        cache.entriesRevision = p.entries.revision();
        cache.query = searchQuery;
        cache.valid = true;
    }
    return cache.rows;
}

QList<FileEntry> AppState::filterForDisplay(const QList<FileEntry> &all, PaneSide side) const
{
    if (!isSearching || searchQuery->isEmpty() || focusedFilerSide() != side)
        return all;
    QList<FileEntry> shown;
    const QString query = searchQuery;
    for (const FileEntry &e : all)
        if (e.isParent || e.name.contains(query, Qt::CaseInsensitive))
            shown.append(e);
    return shown;
}

QString AppState::directoryLabel(const QStringList &urls)
{
    QStringList folders;
    for (const QString &url : urls) {
        const QString folder = Paths::standardized(Paths::deletingLastComponent(Paths::standardized(url)));
        if (!folders.contains(folder))
            folders << folder;
    }
    if (folders.size() <= 4)
        return folders.join(QLatin1Char('\n'));
    return folders.mid(0, 4).join(QLatin1Char('\n')) + QStringLiteral("\n\u2026 (%1)").arg(folders.size());
}

void AppState::refresh(PaneSide side, bool invalidateAccess, bool reloadRemote)
{
    relist(side, invalidateAccess, reloadRemote, true);
}

void AppState::relist(PaneSide side, bool invalidateAccess, bool reloadRemote, bool followsCursorRow)
{
    const FilerLocation loc = location(side);
    if (loc.isFTP()) {
        const auto row = selectionEntry(side);
        m_ftp->refreshFTP(side, row ? std::optional<QString>(row->name) : std::nullopt, true, reloadRemote, false);
        return;
    }
    if (invalidateAccess && loc.isDirectory())
        FileAccessMemory::invalidateSubtree(loc.url);
    if (const auto &pending = pane(side).reading.get()) {
        if (pending->settings != listingSettings(side)) {
            // Listed with settings that changed since: the same request again, as it is now.
            PaneReading again = *pending;
            again.settings = listingSettings(side);
            again.followsCursorRow = followsCursorRow;
            m_readings->start(side, std::move(again));
        } else if (!loc.isDirectory()) {
            // An archive has no watcher to tell of a change made after its listing began.
            pane(side).relistAfterReading = loc;
        }
        // A folder's watcher tells of every later change; the listing on its way is as fresh.
        return;
    }
    PaneReading request;
    request.location = loc;
    request.settings = listingSettings(side);
    request.followsCursorRow = followsCursorRow;
    m_readings->start(side, std::move(request));
}

void AppState::refreshAllFilers(bool reloadRemote)
{
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (!showsViewerOrEditor(side))
            refresh(side, true, reloadRemote);
}
