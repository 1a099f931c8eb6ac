/*
 * Runs one folder search at a time on up to two metadata queries and publishes their merged hits.
 * search() raises the generation and starts the queries; their signals reach delivered(), which
 * keeps the newest list of each and calls publish(), and that has a background job turn both lists
 * into sorted hits. The generation shuts out signals and jobs of an ended search, while the
 * tickets order the jobs within one. Each change of the results goes through setResults(), so
 * onResultsChanged runs with the new list already in place.
 */
#include "Features/FileSearch/FolderSearchService.h"

#include "Models/Paths.h"
#include "Services/Listing/FileSystemPosix.h"
#include "State/ListingWait.h"

#include <QSet>
#include <algorithm>

// As the deleter of QueryHandle this also runs for a query that makeQuery gives up because it did
// not start.
void FolderSearchService::QueryDeleter::operator()(MetadataQuery *query) const
{
    // A query may be let go from inside its own signal: it goes on the next turn.
    query->stop();
    query->deleteLater();
}

FolderSearchService::FolderSearchService(ChangeNotifier &owner, std::function<QString(const QString &)> localize,
                                         MetadataQueryFactory factory, QObject *parent)
    : QObject(parent),
      results(&owner),
      isSearching(&owner, false),
      lastError(&owner),
      scannedCount(&owner, 0),
      foundCount(&owner, 0),
      foundCapped(&owner, false),
      didCompleteSearch(&owner, false),
      m_localize(std::move(localize)),
      m_factory(std::move(factory))
{
}

FolderSearchService::~FolderSearchService()
{
    // Tells a job that is still building hits to stop. The job works on copies of the lists, so it
    // reads nothing that belongs to this object.
    m_publishing.cancel();
}

void FolderSearchService::setResults(QList<FolderSearchHit> hits)
{
    results = std::move(hits);
    if (onResultsChanged)
        onResultsChanged();
}

void FolderSearchService::cancelQuery()
{
    m_nameQuery.reset();
    m_textQuery.reset();
}

void FolderSearchService::stopPublishing()
{
    m_publishing.cancel();
    // The jobs of the next search need a token that has not been cancelled.
    m_publishing = CancelToken();
}

FolderSearchService::QueryHandle FolderSearchService::makeQuery(int generation, QueryKind kind,
                                                                const MetadataQuery::Request &request)
{
    // Ownership moves from the factory's pointer to a handle with QueryDeleter, so that the query
    // is deleted later and not on the spot.
    QueryHandle query(m_factory(request).release());
    connect(query.get(), &MetadataQuery::updated, this,
            [this, generation, kind](const QList<FoundItem> &items) { delivered(generation, kind, items, false); });
    connect(query.get(), &MetadataQuery::finished, this,
            [this, generation, kind](const QList<FoundItem> &items) { delivered(generation, kind, items, true); });
    // Both signals are connected before the start, or the first ones could be missed. A null
    // result tells search() that there is no query to wait for.
    if (!query->start())
        return nullptr;
    return query;
}

void FolderSearchService::search(const QString &term, const QString &root, FolderSearchSort sort, bool includeHidden,
                                 bool includeContents, bool packagesAsFolders)
{
    cancelQuery();
    stopPublishing();
    // Raised before the queries are made, as each captures the number it must later match in
    // delivered().
    const int generation = ++m_generation;
    m_activeSort = sort;
    m_packagesAsFolders = packagesAsFolders;
    m_root = Paths::toNative(root);
    m_nameHits.clear();
    m_textHits.clear();
    m_nameFinished = false;
    m_textFinished = false;

    isSearching = true;
    didCompleteSearch = false;
    lastError = std::nullopt;
    scannedCount = 0;
    foundCount = 0;
    foundCapped = false;
    // Comes after the flags and counts are reset, so that onResultsChanged sees a running search
    // and no numbers of the one before.
    setResults({});

    MetadataQuery::Request request;
    request.root = root;
    request.term = term.trimmed();
    request.includeHidden = includeHidden;
    request.limit = maxCollected;
    request.attribute = MetadataQuery::Attribute::fileName;
    m_nameQuery = makeQuery(generation, QueryKind::name, request);
    // A query that did not start counts as finished; otherwise the search would wait for it
    // without end.
    m_nameFinished = !m_nameQuery;
    if (includeContents) {
        request.attribute = MetadataQuery::Attribute::textContent;
        m_textQuery = makeQuery(generation, QueryKind::text, request);
    }
    // Without a contents search the handle is still null from cancelQuery(), so the text side is
    // finished from the start and the names alone complete the search.
    m_textFinished = !m_textQuery;

    // Only when no query runs has the search failed. If one of two started, the search goes on
    // with that one and reports no error.
    if (m_nameFinished && m_textFinished) {
        isSearching = false;
        didCompleteSearch = true;
        lastError = m_localize(QStringLiteral("search.spotlight_fail"));
    }
}

void FolderSearchService::delivered(int generation, QueryKind kind, const QList<FoundItem> &items, bool finishing)
{
    if (generation != m_generation)
        return;
    (kind == QueryKind::name ? m_nameHits : m_textHits) = items;
    if (finishing) {
        (kind == QueryKind::name ? m_nameFinished : m_textFinished) = true;
        // Already stopped; it goes once its signal has returned.
        (kind == QueryKind::name ? m_nameQuery : m_textQuery).reset();
    }
    // Must follow the setting of the finished flag: publish() copies the flags for its job, and
    // the last delivery has to carry them.
    publish(generation);
}

void FolderSearchService::publish(int generation)
{
    if (generation != m_generation)
        return;
    const quint64 ticket = ++m_publishTicket;
    // The flags belong to the lists taken now. If the job read them on its return, a job begun
    // before the last delivery could declare the search complete with an incomplete list.
    const bool nameFinished = m_nameFinished;
    const bool textFinished = m_textFinished;
    const bool packagesAsFolders = m_packagesAsFolders;
    // A query that gathered its cap stopped there: more items match than it holds.
    const bool capped = m_nameHits.size() >= maxCollected || m_textHits.size() >= maxCollected;
    using Published = std::pair<QList<FolderSearchHit>, int>; // the first hits, the items gathered
    // The window waits for the hits as for a quick listing: mostly they are in place in this turn.
    Jobs::runAwaiting<Published>(
        this, JobLane::mayHang, ListingWait::current(),
        [root = m_root, nameItems = m_nameHits, textItems = m_textHits, sort = m_activeSort,
         packagesAsFolders](const CancelToken &token) {
            // The worker sees only the captured copies, since the main thread may change the
            // members while the job runs.
            const QList<FoundItem> items = FoundItems::merged(nameItems, textItems);
            return Published(FoundItems::firstHits(root, items, sort, packagesAsFolders, maxResults, token),
                             int(items.size()));
        },
        [this, generation, ticket, nameFinished, textFinished, packagesAsFolders, capped](JobResult<Published> hits) {
            // If jobs 4 and 5 are under way and 5 returns first, the shown ticket becomes 5, and 4
            // is dropped when it comes back.
            if (!hits.ok() || generation != m_generation || ticket <= m_shownTicket)
                return;
            m_shownTicket = ticket;
            QList<FolderSearchHit> list = std::move(hits.value().first);
            if (packagesAsFolders != m_packagesAsFolders) // the setting changed meanwhile
                list = FolderSearchHits::sorted(std::move(list), m_activeSort, m_packagesAsFolders);
            // With 700 name items and 400 text items that share 100 paths, 1000 are found, while
            // 500 are published and counted here.
            scannedCount = int(list.size());
            foundCount = hits.value().second;
            foundCapped = capped;
            setResults(std::move(list));
            // The search is complete only when both sides are finished: an open name query keeps
            // it running even if the text query is done, and the other way round.
            if (!nameFinished) {
                isSearching = true;
                return;
            }
            isSearching = !textFinished;
            if (textFinished)
                didCompleteSearch = true;
        },
        m_publishing);
}

void FolderSearchService::stop()
{
    cancelQuery();
    stopPublishing();
    // Only the generation is raised here. The tickets are not reset but go on rising, so the first
    // job of the next search is still above the shown ticket.
    ++m_generation;
    m_nameHits.clear();
    m_textHits.clear();
    setResults({});
    isSearching = false;
    lastError = std::nullopt;
    scannedCount = 0;
    foundCount = 0;
    foundCapped = false;
    didCompleteSearch = false;
}

// Sets the flags only. Queries and generation stay as they are, so a search that is running still
// delivers until search(), stop() or fail() ends it.
void FolderSearchService::markSearching()
{
    isSearching = true;
    didCompleteSearch = false;
    lastError = std::nullopt;
}

void FolderSearchService::fail(const QString &message)
{
    ++m_generation;
    cancelQuery();
    stopPublishing();
    m_nameHits.clear();
    m_textHits.clear();
    setResults({});
    isSearching = false;
    lastError = message;
    scannedCount = 0;
    foundCount = 0;
    foundCapped = false;
    // The difference from stop(): a failed search counts as completed with an error, the same
    // state that search() sets when no query starts.
    didCompleteSearch = true;
}

void FolderSearchService::dropMissingHits()
{
    QStringList paths;
    for (const FolderSearchHit &hit : results.get())
        paths << hit.id;
    if (paths.isEmpty())
        return;
    Jobs::run<QStringList>(
        this, JobLane::mayHang,
        [paths](const CancelToken &token) {
            QStringList missing;
            for (const QString &path : paths) {
                if (token.isCancelled())
                    break;
                // The id of a hit serves as its path. Paths not reached after a cancel are not
                // reported as missing, so their hits stay.
                if (!FileSystemPosix::itemExists(path))
                    missing << path;
            }
            return missing;
        },
        [this](JobResult<QStringList> missing) {
            if (!missing.ok() || missing.value().isEmpty())
                return;
            // The results may have changed while the job ran, so the current list is filtered by
            // id and not by the rows of the list that was checked.
            const QSet<QString> gone(missing.value().begin(), missing.value().end());
            QList<FolderSearchHit> kept;
            for (const FolderSearchHit &hit : results.get())
                if (!gone.contains(hit.id))
                    kept << hit;
            if (kept.size() != results->size()) {
                // The found count falls by the number of hits dropped: 1200 found and 3 of 500
                // hits gone give 1197. If nothing is dropped, the list is not set and
                // onResultsChanged is not called.
                foundCount = std::max(0, foundCount - int(results->size() - kept.size()));
                setResults(std::move(kept));
            }
        });
}

void FolderSearchService::setPackagesAsFolders(bool on)
{
    // Stored even without results, because a job still under way compares its own copy with this
    // member on return and sorts its hits again if they differ.
    m_packagesAsFolders = on;
    if (results->isEmpty())
        return;
    // Only the published hits are put in a new order; which of the gathered items are among them
    // is not decided again.
    setResults(FolderSearchHits::sorted(results, m_activeSort, on));
}
