#include "Features/FileSearch/FolderSearchService.h"

#include "Platform/JobRuntime.h"
#include "Services/Listing/FileSystemPosix.h"

#include <QSet>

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
      didCompleteSearch(&owner, false),
      m_localize(std::move(localize)),
      m_factory(std::move(factory))
{
}

FolderSearchService::~FolderSearchService() = default;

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

FolderSearchService::QueryHandle FolderSearchService::makeQuery(int generation, QueryKind kind,
                                                                const MetadataQuery::Request &request)
{
    QueryHandle query(m_factory(request).release());
    connect(query.get(), &MetadataQuery::updated, this,
            [this, generation, kind](const QList<FolderSearchHit> &hits) { delivered(generation, kind, hits, false); });
    connect(query.get(), &MetadataQuery::finished, this,
            [this, generation, kind](const QList<FolderSearchHit> &hits) { delivered(generation, kind, hits, true); });
    if (!query->start())
        return nullptr;
    return query;
}

void FolderSearchService::search(const QString &term, const QString &root, FolderSearchSort sort, bool includeHidden,
                                 bool includeContents, bool packagesAsFolders)
{
    cancelQuery();
    const int generation = ++m_generation;
    m_activeSort = sort;
    m_packagesAsFolders = packagesAsFolders;
    m_nameHits.clear();
    m_textHits.clear();
    m_nameFinished = false;
    m_textFinished = false;

    isSearching = true;
    didCompleteSearch = false;
    lastError = std::nullopt;
    scannedCount = 0;
    setResults({});

    MetadataQuery::Request request;
    request.root = root;
    request.term = term.trimmed();
    request.includeHidden = includeHidden;
    request.limit = maxCollected;
    request.attribute = MetadataQuery::Attribute::fileName;
    m_nameQuery = makeQuery(generation, QueryKind::name, request);
    m_nameFinished = !m_nameQuery;
    if (includeContents) {
        request.attribute = MetadataQuery::Attribute::textContent;
        m_textQuery = makeQuery(generation, QueryKind::text, request);
    }
    m_textFinished = !m_textQuery;

    if (m_nameFinished && m_textFinished) {
        isSearching = false;
        didCompleteSearch = true;
        lastError = m_localize(QStringLiteral("search.spotlight_fail"));
    }
}

void FolderSearchService::delivered(int generation, QueryKind kind, const QList<FolderSearchHit> &hits, bool finishing)
{
    if (generation != m_generation)
        return;
    (kind == QueryKind::name ? m_nameHits : m_textHits) = hits;
    if (finishing) {
        (kind == QueryKind::name ? m_nameFinished : m_textFinished) = true;
        // Already stopped; it goes once its signal has returned.
        (kind == QueryKind::name ? m_nameQuery : m_textQuery).reset();
    }
    publish(generation);
}

void FolderSearchService::publish(int generation)
{
    if (generation != m_generation)
        return;
    QList<FolderSearchHit> list =
        FolderSearchHits::sorted(FolderSearchHits::merged(m_nameHits, m_textHits), m_activeSort, m_packagesAsFolders);
    if (list.size() > maxResults)
        list.resize(maxResults);
    scannedCount = int(list.size());
    setResults(std::move(list));
    if (!m_nameFinished) {
        isSearching = true;
        return;
    }
    isSearching = !m_textFinished;
    if (m_textFinished)
        didCompleteSearch = true;
}

void FolderSearchService::stop()
{
    cancelQuery();
    ++m_generation;
    m_nameHits.clear();
    m_textHits.clear();
    setResults({});
    isSearching = false;
    lastError = std::nullopt;
    scannedCount = 0;
    didCompleteSearch = false;
}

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
    m_nameHits.clear();
    m_textHits.clear();
    setResults({});
    isSearching = false;
    lastError = message;
    scannedCount = 0;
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
                if (!FileSystemPosix::itemExists(path))
                    missing << path;
            }
            return missing;
        },
        [this](JobResult<QStringList> missing) {
            if (!missing.ok() || missing.value().isEmpty())
                return;
            const QSet<QString> gone(missing.value().begin(), missing.value().end());
            QList<FolderSearchHit> kept;
            for (const FolderSearchHit &hit : results.get())
                if (!gone.contains(hit.id))
                    kept << hit;
            if (kept.size() != results->size())
                setResults(std::move(kept));
        });
}

void FolderSearchService::setPackagesAsFolders(bool on)
{
    m_packagesAsFolders = on;
    if (results->isEmpty())
        return;
    setResults(FolderSearchHits::sorted(results, m_activeSort, on));
}
