// A pane's listing on the job runtime: started with a short wait on the main thread, installed
// when it arrives, superseded by a newer one, abandoned with Esc; and the keys typed meanwhile.
#include "Models/AppState.h"

#include "Models/AppState/AllFeatures.h"

#include "Models/KeyRoute.h"
#include "Models/ListingWait.h"
#include "Platform/FolderMounts.h"

namespace {
// Keys typed ahead for a pane that waits; more are dropped (a key held down while a dead mount
// never answers must not pile up).
constexpr qsizetype heldKeyLimit = 256;
} // namespace

AppState::ListingSource AppState::systemListing()
{
    return [](const FilerLocation &location, const ListingSettings &settings, const CancelToken &) {
        return listLocation(location, settings);
    };
}

void AppState::setListingSourceForTesting(ListingSource source)
{
    m_listingSource = source ? std::move(source) : systemListing();
}

bool AppState::awaitsNewPlace(PaneSide side) const
{
    const auto &pending = pane(side).reading.get();
    return pending && !(pending->location == location(side));
}

const FilerLocation &AppState::shownLocation(PaneSide side) const
{
    const auto &pending = pane(side).reading.get();
    return pending ? pending->location : location(side);
}

void AppState::startReading(PaneSide side, PaneReading request)
{
    Pane &p = pane(side);
    if (const auto &older = p.reading.get()) {
        older->token.cancel(); // superseded: its rows are dropped when they come
        request.replacedRelisting = !older->navigation || older->replacedRelisting;
        releaseSharer(*older);
    }
    request.token = CancelToken();
    request.sharedFrom.reset();
    const PaneSide other = ::other(side);
    if (const auto &theirs = pane(other).reading.get();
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
        this, lane, ListingWait::current(),
        [source = m_listingSource, where, settings](const CancelToken &t) { return source(where, settings, t); },
        [this, token](JobResult<QList<FileEntry>> result) { readingArrived(token, std::move(result)); }, token);
}

std::optional<PaneSide> AppState::readingSide(const std::function<bool(const PaneReading &)> &matches) const
{
    // Found by its token, not by a side: the panes may have been exchanged meanwhile.
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (const auto &reading = pane(side).reading.get(); reading && matches(*reading))
            return side;
    return std::nullopt;
}

void AppState::releaseSharer(const PaneReading &dropped)
{
    const auto sharer = readingSide([&](const PaneReading &r) { return r.sharedFrom == dropped.token; });
    if (!sharer)
        return;
    // The pane that waited for the dropped listing's rows reads the folder itself now.
    PaneReading own = std::move(*pane(*sharer).reading.get());
    pane(*sharer).reading = std::nullopt;
    startReading(*sharer, std::move(own));
}

void AppState::readingArrived(const CancelToken &token, JobResult<QList<FileEntry>> result)
{
    const auto owner = readingSide([&](const PaneReading &r) { return r.token == token; });
    if (!owner)
        return;
    const auto sharer = readingSide([&](const PaneReading &r) { return r.sharedFrom == token; });
    QList<KeyInput> heldKeys = installReading(*owner, result, true);
    if (sharer)
        heldKeys += installReading(*sharer, result, false);
    // Typed while the pane waited: they act now, in order, on the rows they were meant for.
    for (const KeyInput &key : std::as_const(heldKeys))
        handleKeyEvent(key);
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const auto changed = std::exchange(pane(side).relistAfterReading, std::nullopt);
        if (changed && *changed == location(side) && !isReading(side) && !showsViewerOrEditor(side))
            refresh(side, true, false);
    }
}

QList<KeyInput> AppState::installReading(PaneSide side, const JobResult<QList<FileEntry>> &result, bool reportFailure)
{
    Pane &p = pane(side);
    PaneReading request = std::move(*p.reading.get());
    p.reading = std::nullopt;

    if (!result.ok()) {
        // The pane stays as it was; the keys typed for rows that never came go with them.
        if (reportFailure)
            reportError(result.errorMessage());
        return {};
    }
    if (request.navigation) {
        QList<FileEntry> listed = result.value();
        if (!tags(side).isEmpty())
            setTags({}, side);
        setLocation(request.location, side);
        int index = 0;
        if (request.selectName) {
            for (int i = 0; i < listed.size(); ++i) {
                if (listed[i].name == *request.selectName) {
                    index = i;
                    break;
                }
            }
        }
        installEntries(std::move(listed), side, index);
        if (m_gallery->isGallery(side))
            m_gallery->rebuildGalleries();
        return request.heldKeys;
    }
    if (request.location == location(side))
        installEntries(result.value(), side, std::nullopt);
    return {};
}

bool AppState::dropReading(PaneSide side)
{
    Pane &p = pane(side);
    if (!p.reading->has_value())
        return false;
    PaneReading dropped = std::move(*p.reading.get());
    p.reading = std::nullopt;
    p.relistAfterReading.reset();
    dropped.token.cancel();
    releaseSharer(dropped);
    return dropped.replacedRelisting;
}

void AppState::abandonReading(PaneSide side)
{
    // The listing of the place shown that the dropped one replaced is owed still (at the start,
    // the pane may have no rows at all yet).
    if (dropReading(side))
        refresh(side, false, false);
}

bool AppState::holdKeyForReading(const KeyInput &key)
{
    const auto side = focusedFilerSide();
    if (!side)
        return false;
    const auto &pending = pane(*side).reading.get();
    if (!pending || !pending->navigation)
        return false;
    if (pending->heldKeys.size() < heldKeyLimit)
        pane(*side).reading.modify([&](std::optional<PaneReading> &r) { r->heldKeys.append(key); });
    return true;
}

std::optional<bool> AppState::routeReadingPaneKey(const KeyRoute &key)
{
    const auto side = focusedFilerSide();
    if (!side || !isReading(*side))
        return std::nullopt;
    if (key.code == KeyCode::escape) {
        abandonReading(*side);
        return true;
    }
    // The focus, the other pane and quitting never wait for a listing.
    if (key.code == KeyCode::tab || key.isHorizontalArrow() || key.is("q"))
        return std::nullopt;
    if (holdKeyForReading(key.event))
        return true;
    return std::nullopt;
}
