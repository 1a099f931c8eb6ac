// The search engine of the file search: for one search it runs a query on file names and, for a
// contents search, a second one on file text; it merges what both deliver (a contents hit
// replaces the name hit of its path), sorts it, keeps the first 500 and publishes them: only these
// become hits, built in the background, where the status of the items is read. A new
// search, stop() and fail() end the one before at once; a late delivery of an older search is
// dropped by its generation. Main thread only.
#pragma once

#include "Platform/JobRuntime.h"
#include "Services/Search/FolderSearchHit.h"
#include "Services/Search/MetadataQuery.h"
#include "State/Published.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class FolderSearchService : public QObject {
    Q_OBJECT
public:
    static constexpr int maxCollected = 2000; // the most items each query gathers
    static constexpr int maxResults = 500;    // the most hits published

    // The published fields notify `owner`; `localize` gives the text of a localization key.
    FolderSearchService(ChangeNotifier &owner, std::function<QString(const QString &)> localize,
                        MetadataQueryFactory factory, QObject *parent = nullptr);
    ~FolderSearchService() override;

    Published<QList<FolderSearchHit>> results;
    Published<bool> isSearching;
    Published<std::optional<QString>> lastError;
    Published<int> scannedCount; // the number of hits in results
    // The items the queries gathered (a contents hit and the name hit of its path count once): the
    // hits are the first of these in the sort; more than it, when a query stopped at its cap.
    Published<int> foundCount;
    Published<bool> foundCapped;
    Published<bool> didCompleteSearch;

    // Called after every change of `results`.
    std::function<void()> onResultsChanged;

    // Starts a new search in place of any running one; the term is never empty.
    void search(const QString &term, const QString &root, FolderSearchSort sort, bool includeHidden,
                bool includeContents, bool packagesAsFolders);
    // Ends the search and empties everything: the idle state.
    void stop();
    // The searching state while the caller waits to start a search; results stay.
    void markSearching();
    // Ends the search as failed with the message.
    void fail(const QString &message);
    // Removes the hits whose items are gone (after a copy, move or delete), keeping the order of
    // the others. The items are looked at in the background: one may lie on a mount that hangs.
    void dropMissingHits();
    void setPackagesAsFolders(bool on);

    int searchGeneration() const { return m_generation; }
    FolderSearchSort activeSort() const { return m_activeSort; }

private:
    enum class QueryKind { name, text };
    struct QueryDeleter {
        void operator()(MetadataQuery *query) const;
    };
    using QueryHandle = std::unique_ptr<MetadataQuery, QueryDeleter>;

    void cancelQuery();
    QueryHandle makeQuery(int generation, QueryKind kind, const MetadataQuery::Request &request);
    void delivered(int generation, QueryKind kind, const QList<FoundItem> &items, bool finishing);
    void publish(int generation);
    void setResults(QList<FolderSearchHit> hits);
    // Ends what the publishing of the search before may still be doing.
    void stopPublishing();

    std::function<QString(const QString &)> m_localize;
    MetadataQueryFactory m_factory;

    QueryHandle m_nameQuery;
    QueryHandle m_textQuery;
    int m_generation = 0;
    QByteArray m_root; // of the current search, native
    QList<FoundItem> m_nameHits;
    QList<FoundItem> m_textHits;
    bool m_nameFinished = false;
    bool m_textFinished = false;
    // The lists of the deliveries are turned into hits in the background, in the order they came;
    // a list that comes back after a later one is dropped.
    CancelToken m_publishing;
    quint64 m_publishTicket = 0;
    quint64 m_shownTicket = 0;
    FolderSearchSort m_activeSort = FolderSearchSort::name;
    bool m_packagesAsFolders = true;
};
