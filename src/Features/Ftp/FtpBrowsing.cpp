// A pane on a server folder: the cached listing shown at once, the server's listing fetched on
// the job runtime and installed only while the pane still shows that folder, the mirror into the
// other pane, and the re-listing after a change on the server. Neither the keyring nor the server
// is ever asked on the main thread: a locked keyring or a dead server leaves the pane on its
// placeholder, which Esc or any other navigation leaves.
#include "Features/Ftp/Ftp.h"

#include "Features/Gallery/Gallery.h"
#include "Models/FilerSortMode.h"
#include "Models/Paths.h"
#include "Platform/FTPCredentialStore.h"
#include "Services/Ftp/FTPClient.h"
#include "Services/Ftp/FTPDiskCaches.h"
#include "State/AppState.h"
#include "State/ListingWait.h"

#include <QPointer>
#include <algorithm>

namespace {

int sideIndex(PaneSide side)
{
    return side == PaneSide::left ? 0 : 1;
}

QString parentRowID(const FTPDirectoryLocation &site)
{
    return QStringLiteral("ftp-parent:") + site.profileID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('!') +
           site.path;
}

bool sameFolder(const FilerLocation &location, const QUuid &profileID, const QString &normalizedPath)
{
    return location.isFTP() && location.ftpLocation.profileID == profileID &&
           FTPDirectoryLocation::normalizePath(location.ftpLocation.path) == normalizedPath;
}

bool hasChildNamed(const QList<FileEntry> &rows, const QString &name)
{
    return std::any_of(rows.begin(), rows.end(), [&](const FileEntry &e) { return !e.isParent && e.name == name; });
}

// The rows of a listing as a pane shows them: the ".." row, where there is one, and the visible
// entries in the pane's order. One list, made once: a big folder's rows are many megabytes, each
// new block of which costs its pages. `sorted`: the entries are in that order already.
template <typename View>
QList<FileEntry> rowsOf(const QList<FileEntry> &entries, const View &view, bool sorted, std::optional<FileEntry> parent)
{
    QList<FileEntry> rows;
    rows.reserve(entries.size() + 1);
    if (parent)
        rows.append(std::move(*parent));
    for (const FileEntry &e : entries)
        if (!e.isParent && (view.showHidden || !e.isHidden))
            rows.append(e);
    // The ".." row sorts first.
    if (!sorted)
        FilerSortModes::sortInPlace(rows, view.mode, view.byLocalizedName, true);
    return rows;
}

} // namespace

struct Ftp::FTPListingRequest {
    quint64 token = 0;
    FTPDirectoryLocation site;
    std::optional<QString> selectName;
    bool keepIndex = false;
    // A re-listing after a change on the server: its failure never replaces a message already
    // shown, which tells of the change itself (and maybe of why the server stopped answering).
    bool afterChange = false;
    // How the pane shows rows as it asks: the listing's order, and the rows it makes besides.
    FTPRowsView view;
};

struct Ftp::FTPListingOutcome {
    bool noPassword = false;
    QList<FileEntry> entries;
    // The pane's rows of them, made off the main thread as the request's view has them.
    QList<FileEntry> rows;
};

bool Ftp::ftpConnected(PaneSide side) const
{
    return state().pane(side).ftpConnected;
}

void Ftp::setFTPConnected(bool connected, PaneSide side)
{
    Published<bool> &flag = state().pane(side).ftpConnected;
    if (flag != connected)
        flag = connected;
}

QList<FileEntry> Ftp::visibleFTPChildren(const QList<FileEntry> &entries, PaneSide side) const
{
    return rowsOf(entries, rowsView(side), false, std::nullopt);
}

Ftp::FTPRowsView Ftp::rowsView(PaneSide side) const
{
    const AppState &s = state();
    return {s.sortMode(side), s.showLocalizedNames(), s.showHiddenFiles()};
}

QList<FileEntry> Ftp::paneRows(const FTPDirectoryLocation &site, const QList<FileEntry> &entries, PaneSide side)
{
    const FTPRowsView view = rowsView(side);
    const auto shown = m_ftpShownRows.find({site.profileID, site.path});
    // Only rows made of the very list the cache holds stand for it.
    const bool cached = shown != m_ftpShownRows.end() && !entries.isEmpty() && shown->source == entries.constData();
    if (cached && shown->view == view)
        return shown->rows;
    const bool sorted = cached && shown->sortedAs && shown->sortedAs->mode == view.mode &&
                        shown->sortedAs->byLocalizedName == view.byLocalizedName;
    QList<FileEntry> rows = rowsOf(entries, view, sorted, FTPClient::parentEntry(site));
    if (cached) {
        shown->view = view;
        shown->rows = rows;
    }
    return rows;
}

bool Ftp::showingFTPDirectory(const FTPDirectoryLocation &site, PaneSide side) const
{
    const AppState &s = state();
    const QString path = FTPDirectoryLocation::normalizePath(site.path);
    if (!sameFolder(s.location(side), site.profileID, path))
        return false;
    const QList<FileEntry> &rows = s.entries(side);
    if (rows.isEmpty())
        return false;
    const QString parentID = parentRowID(site);
    bool anyParent = false;
    for (const FileEntry &e : rows) {
        if (!e.isParent)
            continue;
        anyParent = true;
        if (e.id == parentID)
            return true;
    }
    if (anyParent)
        return false;
    // The root has no ".." row: its first row's folder tells.
    const auto &remote = rows.first().zipEntryPath();
    if (!remote)
        return false;
    return FTPDirectoryLocation::normalizePath(Paths::deletingLastComponent(*remote)) == path;
}

void Ftp::showFTPListing(PaneSide side, const FTPDirectoryLocation &site, const QList<FileEntry> &entries,
                         const FTPCursorRequest &cursor)
{
    AppState &s = state();
    QList<FileEntry> rows = paneRows(site, entries, side);
    const int old = s.selection(side);
    const bool showing = showingFTPDirectory(site, side);

    s.markChanged();
    Pane &pane = s.pane(side);
    pane.entries = rows;
    if (!showing)
        pane.listEpoch = pane.listEpoch + 1;
    s.pruneMouseSelection(side, rows);

    const int count = int(rows.size());
    const int clamped = count > 0 ? std::min(old, count - 1) : 0;
    const auto named = [&] {
        if (cursor.selectName) {
            for (int i = 0; i < count; ++i)
                if (rows[i].name == *cursor.selectName)
                    return i;
        }
        return (cursor.keepIndex || showing) && count > 0 ? clamped : 0;
    };
    int index = 0;
    switch (cursor.rule) {
    case FTPCursorRule::named: index = named(); break;
    case FTPCursorRule::placeholder: index = 0; break;
    case FTPCursorRule::fresh: index = showing && cursor.moved ? clamped : named(); break;
    case FTPCursorRule::mirror: index = clamped; break;
    }
    if (!(showing && index == old))
        s.setSelection(index, side, !showing);
    s.startWatching(side);
    if (s.gallery().isGallery(side)) {
        for (PaneSide each : {PaneSide::left, PaneSide::right}) {
            if (!s.gallery().isGallery(each))
                continue;
            s.gallery().setGalleryItems(s.gallery().collectGalleryItems(each), each);
            s.gallery().syncGalleryHighlight(each);
        }
    }
}

void Ftp::refreshFTP(PaneSide side, const std::optional<QString> &selectName, bool keepIndex, bool reload, bool keepVisible)
{
    AppState &s = state();
    const FilerLocation here = s.location(side);
    if (!here.isFTP())
        return;
    const FTPDirectoryLocation site = here.ftpLocation;
    if (!m_didPurgeFTPDiskCache) {
        m_didPurgeFTPDiskCache = true;
        FTPListDiskCache::purgeExpired();
        FTPFileDiskCache::purgeExpired();
    }
    const FTPListCacheKey key{site.profileID, site.path};
    const FTPCursorRequest named{FTPCursorRule::named, selectName, keepIndex, false};

    const int i = sideIndex(side);
    // Numbers count across both panes: a listing finds its pane by its number alone.
    const quint64 token = ++m_lastFTPListToken;
    m_ftpListToken[i] = token;
    if (m_ftpListJob[i])
        m_ftpListJob[i]->cancel(); // superseded: its answer would be dropped anyway

    if (!reload) {
        if (const auto cached = ftpListCache.constFind(key); cached != ftpListCache.constEnd()) {
            // Shown again: the copy on disk must outlive the three-day purge as well.
            FTPListDiskCache::touch(FTPListDiskCache::fileURL(site.profileID, site.path));
            setFTPConnected(true, side);
            showFTPListing(side, site, *cached, named);
        } else {
            showStoredListing(side, site, token, named);
        }
    }

    // What the pane shows while the keyring and then the server are asked. Both are asked in the
    // background, so a folder never seen shows its placeholder at once, whether a password is
    // kept or not (without one it stays on it).
    if (const auto cached = ftpListCache.constFind(key); cached != ftpListCache.constEnd()) {
        if (reload)
            showFTPListing(side, site, *cached, named);
    } else if (!keepVisible) {
        setFTPConnected(false, side);
        showFTPListing(side, site, {}, {FTPCursorRule::placeholder, std::nullopt, false, false});
    }
    m_ftpSelectionAtFetch[i] = s.selection(side);

    FTPListingRequest request{token, site, selectName, keepIndex, keepVisible, rowsView(side)};
    const FTPCredentialStore store = credentialStore();
    const QString account = FTPCredentialStore::account(site.host, site.port, site.user);
    const FTPRowsView view = request.view;
    const CancelToken job;
    m_ftpListJob[i] = job;
    // The keyring may wait for an unlock and a server may never answer: a thread of its own.
    Jobs::run<FTPListingOutcome>(
        this, JobLane::mayHang,
        [store, account, site, view](const CancelToken &cancel) {
            FTPListingOutcome outcome;
            const std::optional<QString> password = store.loadPassword(account);
            if (!password) {
                outcome.noPassword = true;
                return outcome;
            }
            if (cancel.isCancelled())
                return outcome;
            outcome.entries = FTPClient::list(site, *password, true, view.mode, view.byLocalizedName, &cancel);
            outcome.rows = rowsOf(outcome.entries, view, true, FTPClient::parentEntry(site));
            return outcome;
        },
        [this, request](JobResult<FTPListingOutcome> result) { installFTPListing(request, result); }, job);
}

void Ftp::showStoredListing(PaneSide side, const FTPDirectoryLocation &site, quint64 token,
                            const FTPCursorRequest &cursor)
{
    struct Stored {
        std::optional<QList<FileEntry>> entries;
        QList<FileEntry> rows;
    };
    const FTPRowsView view = rowsView(side);
    // Read and made into rows on a worker: a big folder's copy on disk is tens of megabytes. The
    // window waits for it as briefly as for a local folder, so a small one is there in this turn.
    Jobs::runAwaiting<Stored>(
        this, JobLane::io, ListingWait::current(),
        [site, view](const CancelToken &) {
            Stored stored;
            stored.entries = FTPListDiskCache::load(site);
            if (stored.entries)
                stored.rows = rowsOf(*stored.entries, view, false, FTPClient::parentEntry(site));
            return stored;
        },
        [this, side, site, token, view, cursor](JobResult<Stored> result) {
            const int i = sideIndex(side);
            const FTPListCacheKey key{site.profileID, site.path};
            // Only while this is the pane's newest request, the pane still shows that folder,
            // and no listing of it (the server's) came first.
            const FilerLocation here = state().location(side);
            if (!result.ok() || !result.value().entries || m_ftpListToken[i] != token || !here.isFTP() ||
                !(here.ftpLocation == site) || ftpListCache.contains(key))
                return;
            const QList<FileEntry> &entries = *result.value().entries;
            ftpListCache.insert(key, entries);
            m_ftpShownRows.insert(key, {entries.constData(), std::nullopt, view, result.value().rows});
            setFTPConnected(true, side);
            showFTPListing(side, site, entries, cursor);
            // The cursor the server's listing finds is where these rows put it, unless the user moves.
            m_ftpSelectionAtFetch[i] = state().selection(side);
        });
}

std::optional<PaneSide> Ftp::sideListing(quint64 token) const
{
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (m_ftpListToken[sideIndex(side)] == token)
            return side;
    return std::nullopt;
}

void Ftp::installFTPListing(const FTPListingRequest &request, const JobResult<FTPListingOutcome> &result)
{
    AppState &s = state();
    const auto side = sideListing(request.token);
    if (!side)
        return; // a newer request of the pane superseded it
    const int i = sideIndex(*side);
    m_ftpListJob[i].reset();
    const FilerLocation here = s.location(*side);
    if (!here.isFTP() || !(here.ftpLocation == request.site))
        return; // the pane has left the folder

    if (!result.ok() || result.value().noPassword) {
        setFTPConnected(false, *side);
        if (!(request.afterChange && s.errorMessage->has_value()))
            s.reportError(result.ok() ? s.localized(QStringLiteral("ftp.no_password_list")) : result.errorMessage());
        return;
    }
    const FTPDirectoryLocation &site = request.site;
    const QList<FileEntry> &entries = result.value().entries;
    m_ftpDeparture[i].reset();
    setFTPConnected(true, *side);
    const bool moved = !m_ftpSelectionAtFetch[i] || *m_ftpSelectionAtFetch[i] != s.selection(*side);
    ftpListCache.insert({site.profileID, site.path}, entries);
    m_ftpShownRows.insert({site.profileID, site.path}, {entries.constData(), request.view, request.view, result.value().rows});
    // The copy on disk is written on a worker: for a big folder it is many megabytes of text.
    Jobs::runVoid(
        this, JobLane::io, [site, entries](const CancelToken &) { FTPListDiskCache::store(site, entries); },
        [](JobResult<std::monostate>) {});
    showFTPListing(*side, site, entries, {FTPCursorRule::fresh, request.selectName, request.keepIndex, moved});

    const PaneSide mirror = other(*side);
    const FilerLocation there = s.location(mirror);
    if (there.isFTP() && there.ftpLocation.profileID == site.profileID && there.ftpLocation.path == site.path)
        showFTPListing(mirror, there.ftpLocation, entries, {FTPCursorRule::mirror, std::nullopt, false, false});
}

void Ftp::reloadFTPDirectory(const QUuid &profileID, const QString &path, const std::optional<QString> &selectName)
{
    const QString normalized = FTPDirectoryLocation::normalizePath(path);
    const auto changed = [&](const auto &entry) {
        return entry.key().profileID == profileID && FTPDirectoryLocation::normalizePath(entry.key().path) == normalized;
    };
    ftpListCache.removeIf(changed);
    m_ftpShownRows.removeIf(changed);
    FTPListDiskCache::remove(profileID, normalized);
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (sameFolder(state().location(side), profileID, normalized))
            refreshFTP(side, selectName, !selectName, true, true);
}

bool Ftp::ftpChildExists(const QUuid &profileID, const QString &parent, const QString &name) const
{
    const QString normalized = FTPDirectoryLocation::normalizePath(parent);
    if (const auto cached = ftpListCache.constFind({profileID, normalized});
        cached != ftpListCache.constEnd() && hasChildNamed(*cached, name))
        return true;
    for (PaneSide side : {PaneSide::left, PaneSide::right})
        if (sameFolder(state().location(side), profileID, normalized) && hasChildNamed(state().entries(side), name))
            return true;
    return false;
}

bool Ftp::isListingFTP(PaneSide side) const
{
    return m_ftpListJob[sideIndex(side)].has_value() || m_ftpLoginWait[sideIndex(side)].has_value();
}

void Ftp::openFTPFromLoginFolder(const FTPConnectionProfile &profile, PaneSide side, const QString &path)
{
    AppState &s = state();
    const int i = sideIndex(side);
    if (m_ftpLoginWait[i])
        m_ftpLoginWait[i]->job.cancel(); // superseded
    m_ftpLoginWait[i].reset();
    const QString account = FTPCredentialStore::account(profile.host, profile.port, profile.user);
    if (const auto known = m_ftpLoginFolders.constFind(account); known != m_ftpLoginFolders.constEnd()) {
        s.navigate(FilerLocation::ftp(profile.location(FTPClient::fromLoginFolder(*known, path))), side);
        return;
    }
    const CancelToken job;
    m_ftpLoginWait[i] = FTPLoginWait{job, s.location(side)};
    const FTPCredentialStore store = credentialStore();
    const FTPDirectoryLocation site = profile.location(QStringLiteral("/"));
    struct Outcome {
        bool noPassword = false;
        QString loginFolder;
    };
    // The keyring may wait for an unlock and a server may never answer: a thread of its own.
    Jobs::run<Outcome>(
        this, JobLane::mayHang,
        [store, account, site](const CancelToken &cancel) {
            Outcome outcome;
            const std::optional<QString> password = store.loadPassword(account);
            if (!password)
                outcome.noPassword = true;
            else if (!cancel.isCancelled())
                outcome.loginFolder = FTPClient::loginFolder(site, *password, &cancel);
            return outcome;
        },
        [this, job, profile, account, path](JobResult<Outcome> result) {
            AppState &s = state();
            std::optional<PaneSide> side;
            for (PaneSide each : {PaneSide::left, PaneSide::right})
                if (const auto &wait = m_ftpLoginWait[sideIndex(each)]; wait && wait->job == job)
                    side = each;
            if (!side)
                return; // superseded or left with Esc
            const FTPLoginWait wait = *std::exchange(m_ftpLoginWait[sideIndex(*side)], std::nullopt);
            if (result.ok() && !result.value().noPassword)
                m_ftpLoginFolders.insert(account, result.value().loginFolder);
            if (!(s.location(*side) == wait.from))
                return; // the pane went elsewhere meanwhile
            if (!result.ok() || result.value().noPassword) {
                s.reportError(result.ok() ? s.localized(QStringLiteral("ftp.no_password_list")) : result.errorMessage());
                return;
            }
            s.navigate(FilerLocation::ftp(profile.location(FTPClient::fromLoginFolder(result.value().loginFolder, path))),
                       *side);
        },
        job);
}

void Ftp::noteFTPDeparture(PaneSide side, const FilerLocation &from, const std::optional<QString> &cursorName)
{
    const int i = sideIndex(side);
    // Going on from a folder that is still loading: Esc leads back to where the wait began.
    if (from.isFTP() && m_ftpListJob[i] && m_ftpDeparture[i])
        return;
    m_ftpDeparture[i] = FTPDeparture{from, cursorName};
}

void Ftp::ftpPanesExchanged()
{
    std::swap(m_ftpListToken[0], m_ftpListToken[1]);
    std::swap(m_ftpSelectionAtFetch[0], m_ftpSelectionAtFetch[1]);
    std::swap(m_ftpListJob[0], m_ftpListJob[1]);
    std::swap(m_ftpDeparture[0], m_ftpDeparture[1]);
    std::swap(m_ftpLoginWait[0], m_ftpLoginWait[1]);
}

void Ftp::stopFTPListing(PaneSide side)
{
    const int i = sideIndex(side);
    if (!m_ftpListJob[i])
        return;
    m_ftpListJob[i]->cancel();
    m_ftpListJob[i].reset();
    m_ftpListToken[i] = ++m_lastFTPListToken;
}

bool Ftp::abandonFTPListing(PaneSide side)
{
    AppState &s = state();
    const int i = sideIndex(side);
    if (m_ftpLoginWait[i]) {
        m_ftpLoginWait[i]->job.cancel();
        m_ftpLoginWait[i].reset();
        return true; // the pane has not moved yet
    }
    if (!m_ftpListJob[i] || !s.location(side).isFTP())
        return false;
    stopFTPListing(side);
    const std::optional<FTPDeparture> departure = std::exchange(m_ftpDeparture[i], std::nullopt);
    // Cached rows of the folder stay; a placeholder is left for the place the pane came from.
    const FTPDirectoryLocation &site = s.location(side).ftpLocation;
    if (ftpListCache.contains({site.profileID, site.path}) || !departure)
        return true;
    s.navigate(departure->location, side, departure->cursorName);
    return true;
}

std::optional<QString> Ftp::ftpPassword(const FTPDirectoryLocation &site)
{
    if (auto password = credentialStore().loadPassword(FTPCredentialStore::account(site.host, site.port, site.user)))
        return password;
    Jobs::post(QPointer<QObject>(this), [this] {
        state().reportError(state().localized(QStringLiteral("ftp.no_password")));
        state().dosDialogActionIndex = 0;
    });
    return std::nullopt;
}
