// A pane's listing on the job runtime: started with a short wait on the main thread, installed
// when it arrives, superseded by a newer one, abandoned with Esc; and the keys typed meanwhile.
#include "State/PaneReadings.h"

#include "State/AppState.h"
#include "State/AppState/AllFeatures.h"

#include "Models/Paths.h"
#include "Platform/FolderMounts.h"
#include "Services/Listing/FileSystemService.h"
#include "State/KeyRoute.h"
#include "State/ListingWait.h"

namespace {
// Keys typed ahead for a pane that waits; more are dropped (a key held down while a dead mount
// never answers must not pile up).
constexpr qsizetype heldKeyLimit = 256;
} // namespace

QList<FileEntry> PaneReadings::list(const FilerLocation &location, const ListingSettings &settings)
{
    switch (location.kind) {
    case FilerLocation::Kind::directory:
        return FileSystemService::listDirectory(location.url, settings.includeHidden, settings.sortMode,
                                                settings.byLocalizedName, settings.packagesAsFolders);
    case FilerLocation::Kind::zip:
        return Archives::listArchiveFolder(Paths::standardized(location.url), location.innerPath, settings);
    case FilerLocation::Kind::ftp:
        return {};
    }
    return {};
}

ListingSource PaneReadings::systemListing()
{
    return [](const FilerLocation &location, const ListingSettings &settings, const CancelToken &) {
        return list(location, settings);
    };
}

PaneReadings::PaneReadings(AppState &state)
    : m_state(state)
{
}

void PaneReadings::setSourceForTesting(ListingSource source)
{
    m_source = source ? std::move(source) : systemListing();
}

bool PaneReadings::awaitsNewPlace(PaneSide side) const
{
    const Pane &pane = m_state.pane(side);
    const auto &pending = pane.reading.get();
    // A pane with no rows yet (its first listing, at start) has nothing to keep showing dimmed:
    // it reads like a pane on its way to a new place, not like an empty folder.
    return pending && (!(pending->location == m_state.location(side)) || pane.entries->isEmpty());
}

const FilerLocation &PaneReadings::shownLocation(PaneSide side) const
{
    const auto &pending = m_state.pane(side).reading.get();
    return pending ? pending->location : m_state.location(side);
}

void PaneReadings::start(PaneSide side, PaneReading request)
{
    Pane &p = m_state.pane(side);
    if (const auto &older = p.reading.get()) {
        older->token.cancel(); // superseded: its rows are dropped when they come
        request.replacedRelisting = !older->navigation || older->replacedRelisting;
        releaseSharer(*older);
    }
    request.token = CancelToken();
    request.sharedFrom.reset();
    const PaneSide other = ::other(side);
    if (const auto &theirs = m_state.pane(other).reading.get();
        theirs && !theirs->sharedFrom && !theirs->token.isCancelled() && theirs->location == request.location && theirs->settings == request.settings) {
        // Both panes start in the same folder: it is read once.
        request.sharedFrom = theirs->token;
        p.reading = std::move(request);
        return;
    }
    const CancelToken token = request.token;
    const FilerLocation where = request.location;
    const ListingSettings settings = request.settings;
    p.reading = std::move(request);
    // Archives are read by external tools, and a network folder may never answer: both get a
    // thread of their own. Only the mount table is asked, never the folder.
    const JobLane lane = where.isZip() || FolderMounts::mayHang(where.url) ? JobLane::mayHang : JobLane::io;
    Jobs::runAwaiting<QList<FileEntry>>(
        &m_state, lane, ListingWait::current(),
        [source = m_source, where, settings](const CancelToken &t) { return source(where, settings, t); },
        [this, token](JobResult<QList<FileEntry>> result) { arrived(token, std::move(result)); }, token);
}

std::optional<PaneSide> PaneReadings::sideOf(const std::function<bool(const PaneReading &)> &matches) const
{
    // Found by its token, not by a side: the panes may have been exchanged meanwhile.
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (const auto &reading = m_state.pane(side).reading.get(); reading && matches(*reading))
            return side;
    return std::nullopt;
}

void PaneReadings::releaseSharer(const PaneReading &dropped)
{
    const auto sharer = sideOf([&](const PaneReading &r) { return r.sharedFrom == dropped.token; });
    if (!sharer)
        return;
    // The pane that waited for the dropped listing's rows reads the folder itself now.
    PaneReading own = std::move(*m_state.pane(*sharer).reading.get());
    m_state.pane(*sharer).reading = std::nullopt;
    start(*sharer, std::move(own));
}

void PaneReadings::arrived(const CancelToken &token, JobResult<QList<FileEntry>> result)
{
    const auto owner = sideOf([&](const PaneReading &r) { return r.token == token; });
    if (!owner)
        return;
    const auto sharer = sideOf([&](const PaneReading &r) { return r.sharedFrom == token; });
    const QList<KeyInput> ownerKeys = install(*owner, result, true);
    const QList<KeyInput> sharerKeys = sharer ? install(*sharer, result, false) : QList<KeyInput>();
    // Typed while the pane waited: they act now, in order, on the rows they were meant for. Keys
    // go to the focused pane, so those of a pane the user has left since are dropped: they must
    // never move the cursor of, tag or delete in the other pane.
    const auto replay = [this](PaneSide side, const QList<KeyInput> &keys) {
        for (const KeyInput &key : keys)
            if (m_state.focusedFilerSide() == side)
                m_state.handleKeyEvent(key);
    };
    replay(*owner, ownerKeys);
    if (sharer)
        replay(*sharer, sharerKeys);
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const auto changed = std::exchange(m_state.pane(side).relistAfterReading, std::nullopt);
        if (changed && *changed == m_state.location(side) && !m_state.isReading(side) && !m_state.showsViewerOrEditor(side))
            m_state.refresh(side, true, false);
    }
}

QList<KeyInput> PaneReadings::install(PaneSide side, const JobResult<QList<FileEntry>> &result, bool reportFailure)
{
    Pane &p = m_state.pane(side);
    PaneReading request = std::move(*p.reading.get());
    p.reading = std::nullopt;

    if (!result.ok()) {
        // The folder the pane shows is gone (deleted, moved away, renamed, here or by another
        // program): the pane goes up to what is left of its path, onto the entry it came from.
        // A folder on a mount that may hang is not looked at from here.
        if (!request.navigation && request.location.isDirectory() && request.location == m_state.location(side) &&
            !FolderMounts::mayHang(request.location.url)) {
            if (const auto gone = FileSystemService::vanishedFolder(request.location.url)) {
                m_state.navigate(FilerLocation::directory(gone->ancestor), side, gone->name);
                return {};
            }
        }
        // The pane stays as it was; the keys typed for rows that never came go with them.
        if (reportFailure)
            m_state.reportError(result.errorMessage());
        return {};
    }
    if (request.navigation) {
        QList<FileEntry> listed = result.value();
        if (!m_state.tags(side).isEmpty())
            m_state.setTags({}, side);
        m_state.setLocation(request.location, side);
        int index = 0;
        if (request.selectName) {
            for (int i = 0; i < listed.size(); ++i) {
                if (listed[i].name == *request.selectName) {
                    index = i;
                    break;
                }
            }
        }
        m_state.installEntries(std::move(listed), side, index);
        if (m_state.gallery().isGallery(side))
            m_state.gallery().rebuildGalleries();
        return request.heldKeys;
    }
    if (request.location != m_state.location(side))
        return {};
    std::optional<int> index;
    if (request.followsCursorRow) {
        if (const auto row = m_state.selectionEntry(side))
            index = m_state.indexOfEntryId(m_state.filterForDisplay(result.value(), side), row->id);
    }
    m_state.installEntries(result.value(), side, index);
    return {};
}

bool PaneReadings::drop(PaneSide side)
{
    Pane &p = m_state.pane(side);
    if (!p.reading->has_value())
        return false;
    PaneReading dropped = std::move(*p.reading.get());
    p.reading = std::nullopt;
    p.relistAfterReading.reset();
    dropped.token.cancel();
    releaseSharer(dropped);
    return dropped.replacedRelisting;
}

void PaneReadings::abandon(PaneSide side)
{
    // The listing of the place shown that the dropped one replaced is owed still (at the start,
    // the pane may have no rows at all yet).
    if (drop(side))
        m_state.refresh(side, false, false);
}

bool PaneReadings::holdKey(const KeyInput &key)
{
    const auto side = m_state.focusedFilerSide();
    if (!side)
        return false;
    const auto &pending = m_state.pane(*side).reading.get();
    if (!pending || !pending->navigation)
        return false;
    if (pending->heldKeys.size() < heldKeyLimit)
        m_state.pane(*side).reading.modify([&](std::optional<PaneReading> &r) { r->heldKeys.append(key); });
    return true;
}

std::optional<bool> PaneReadings::routePaneKey(const KeyRoute &key)
{
    const auto side = m_state.focusedFilerSide();
    if (!side || !m_state.isReading(*side))
        return std::nullopt;
    if (key.code == KeyCode::escape) {
        abandon(*side);
        return true;
    }
    // The focus, the other pane and quitting never wait for a listing.
    if (key.code == KeyCode::tab || key.isHorizontalArrow() || key.is("q"))
        return std::nullopt;
    if (holdKey(key.event))
        return true;
    return std::nullopt;
}
