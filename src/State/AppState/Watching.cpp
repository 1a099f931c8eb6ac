// Folder watching and the background fill of package sizes.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Models/Paths.h"
#include "Models/SplitAmongThreads.h"
#include "Services/Listing/DirectoryWatcher.h"
#include "Services/Listing/FileSystemService.h"

#include <QPointer>

void AppState::startWatching(PaneSide side)
{
    DirectoryWatcher &w = *pane(side).watcher;
    const FilerLocation &loc = location(side);
    pane(side).unwatchedWhileCovered = showsViewerOrEditor(side);
    if (!loc.isDirectory() || showsViewerOrEditor(side)) {
        w.stop();
        return;
    }
    // From this many rows the kernel's setting up of the watch takes a millisecond or more; it
    // holds no row back from the screen.
    constexpr qsizetype rowsWatchedFromWorker = 10000;
    const auto setup = pane(side).entries->size() >= rowsWatchedFromWorker ? DirectoryWatcher::Setup::onWorker
                                                                            : DirectoryWatcher::Setup::here;
    QPointer<AppState> self(this);
    w.watch(Paths::standardized(loc.url), [self, side] {
        // A pane that shows the viewer or editor now keeps its listing as it was.
        if (!self || self->showsViewerOrEditor(side))
            return;
        // A listing on its way may have read the folder before this change: one more follows it.
        if (self->isReading(side))
            self->pane(side).relistAfterReading = self->location(side);
        else
            self->refresh(side, true, false);
    }, setup);
}

void AppState::beginPackageSizeFill(const QList<FileEntry> &entries, PaneSide side)
{
    CancelToken &current = pane(side).packageFill;
    current.cancel();
    current = CancelToken();

    // A pass over every row's memory, a few milliseconds for each 100,000 rows, and the rows wait
    // for it: a big listing is looked through in stretches on several threads.
    const qsizetype count = entries.size();
    std::vector<char> unmeasured(static_cast<size_t>(count));
    SplitAmongThreads::run(count, SplitAmongThreads::threadsFor(count), [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i)
            unmeasured[size_t(i)] = entries[i].isPackage && !entries[i].size;
    });
    QStringList urls;
    for (qsizetype i = 0; i < count; ++i)
        if (unmeasured[size_t(i)])
            urls << entries[i].url;
    if (urls.isEmpty())
        return;
    const CancelToken fill = current;
    FileSystemService::packageSizeBatches(
        this, urls, [this, fill](const FileSystemService::PackageSizeBatch &batch) { applyPackageSizes(batch, fill); }, {}, fill);
}

void AppState::applyPackageSizes(const QHash<QString, qint64> &sizes, const CancelToken &fill)
{
    std::optional<PaneSide> owner;
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (pane(side).packageFill == fill)
            owner = side;
    if (!owner || fill.isCancelled())
        return;
    const PaneSide side = *owner;
    const auto cursorRow = selectionEntry(side);

    QList<FileEntry> updated = entries(side);
    if (!FileSystemService::fillPackageSizes(updated, sizes))
        return;
    const bool bySize = sortMode(side) == FilerSortMode::size;
    if (bySize)
        FilerSortModes::sortInPlace(updated, FilerSortMode::size, m_showLocalizedNames, m_showAllFileExtensions);
    pane(side).entries = std::move(updated);
    if (bySize && cursorRow) {
        const auto index = indexOfEntryId(displayedEntries(side), cursorRow->id);
        if (index && *index != selection(side))
            setSelection(*index, side, false);
    }
}
