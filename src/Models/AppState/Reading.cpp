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
    }
    request.token = CancelToken();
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

void AppState::readingArrived(const CancelToken &token, JobResult<QList<FileEntry>> result)
{
    // Found by its token, not by a side: the panes may have been exchanged meanwhile.
    std::optional<PaneSide> owner;
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (pane(side).reading->has_value() && pane(side).reading->value().token == token)
            owner = side;
    if (!owner)
        return;
    const PaneSide side = *owner;
    Pane &p = pane(side);
    PaneReading request = std::move(*p.reading.get());
    p.reading = std::nullopt;

    if (!result.ok()) {
        // The pane stays as it was; the keys typed for rows that never came go with them.
        reportError(result.errorMessage());
    } else if (request.navigation) {
        QList<FileEntry> listed = std::move(result.value());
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
        // Typed while the pane waited: they act now, in order, on the rows they were meant for.
        for (const KeyInput &key : std::as_const(request.heldKeys))
            handleKeyEvent(key);
    } else if (request.location == location(side)) {
        installEntries(std::move(result.value()), side, std::nullopt);
    }

    const auto changed = std::exchange(p.relistAfterReading, std::nullopt);
    if (changed && *changed == location(side) && !isReading(side) && !showsViewerOrEditor(side))
        refresh(side, true, false);
}

bool AppState::dropReading(PaneSide side)
{
    Pane &p = pane(side);
    if (!p.reading->has_value())
        return false;
    p.reading->value().token.cancel();
    const bool replacedRelisting = p.reading->value().replacedRelisting;
    p.reading = std::nullopt;
    p.relistAfterReading.reset();
    return replacedRelisting;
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
