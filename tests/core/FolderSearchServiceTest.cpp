// The search engine of the file search: merging the two queries, sorting, the cap, the states,
// and that a superseded search can never change what is shown.
#include "Features/FileSearch/FolderSearchService.h"
#include "Services/Search/FolderWalkQuery.h"
#include "SettledJobs.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <QPointer>
#include <gtest/gtest.h>
#include <random>

namespace {

// A query whose deliveries the test makes.
class FakeQuery : public MetadataQuery {
public:
    FakeQuery(Request r, bool canStart) : request(std::move(r)), m_canStart(canStart) {}
    bool start() override { return m_canStart; }
    void stop() override { stopped = true; }
    void deliver(const QList<FolderSearchHit> &hits, bool finishing)
    {
        if (finishing)
            emit finished(hits);
        else
            emit updated(hits);
    }
    Request request;
    bool stopped = false;

private:
    bool m_canStart;
};

struct Notifier : ChangeNotifier {
    void markChanged() override { ++changes; }
    int changes = 0;
};

FolderSearchHit hit(const QString &relative, std::optional<qint64> size = std::nullopt, bool folder = false)
{
    FolderSearchHit h;
    h.id = h.url = QStringLiteral("/root/") + relative;
    h.name = relative.section(QLatin1Char('/'), -1);
    h.relativePath = relative;
    h.isDirectory = folder;
    h.size = size;
    return h;
}

QStringList titles(const QList<FolderSearchHit> &hits)
{
    QStringList out;
    for (const FolderSearchHit &h : hits)
        out << h.relativePath;
    return out;
}

class SearchService : public ::testing::Test {
protected:
    FolderSearchService &make(bool nameStarts = true, bool textStarts = true)
    {
        service = std::make_unique<FolderSearchService>(
            notifier, [](const QString &key) { return QStringLiteral("<%1>").arg(key); },
            [this, nameStarts, textStarts](const MetadataQuery::Request &r) -> std::unique_ptr<MetadataQuery> {
                const bool name = r.attribute == MetadataQuery::Attribute::fileName;
                auto query = std::make_unique<FakeQuery>(r, name ? nameStarts : textStarts);
                (name ? nameQuery : textQuery) = query.get();
                return query;
            });
        service->onResultsChanged = [this] { ++resultChanges; };
        return *service;
    }
    void searchFor(const QString &term, bool contents, FolderSearchSort sort = FolderSearchSort::name)
    {
        service->search(term, QStringLiteral("/root"), sort, false, contents, true);
    }

    Notifier notifier;
    std::unique_ptr<FolderSearchService> service;
    QPointer<FakeQuery> nameQuery;
    QPointer<FakeQuery> textQuery;
    int resultChanges = 0;
};

} // namespace

TEST_F(SearchService, ContentsHitsReplaceNameHitsAndTheSearchEndsWithTheLastQuery)
{
    make();
    searchFor("  term ", true);
    ASSERT_TRUE(nameQuery && textQuery);
    EXPECT_EQ(nameQuery->request.term, "term");
    EXPECT_EQ(nameQuery->request.limit, FolderSearchService::maxCollected);
    nameQuery->deliver({hit("both.txt", 1), hit("name-only.txt")}, true);
    EXPECT_TRUE(service->isSearching) << "the contents query still gathers";
    EXPECT_FALSE(service->didCompleteSearch);
    textQuery->deliver({hit("both.txt", 2), hit("text-only.txt")}, true);
    EXPECT_FALSE(service->isSearching);
    EXPECT_TRUE(service->didCompleteSearch);
    EXPECT_EQ(titles(service->results), (QStringList{"both.txt", "name-only.txt", "text-only.txt"}));
    EXPECT_EQ(service->results->first().size, 2) << "the contents hit wins";
    EXPECT_EQ(service->scannedCount, 3);
}

TEST_F(SearchService, PublishesAtMostTheFirstFiveHundredInSortOrder)
{
    make();
    searchFor("f", false);
    QList<FolderSearchHit> many;
    for (int i = 1; i <= 600; ++i)
        many << hit(QStringLiteral("f%1.txt").arg(i));
    std::shuffle(many.begin(), many.end(), std::mt19937(7));
    nameQuery->deliver(many, false);
    EXPECT_TRUE(service->isSearching);
    ASSERT_EQ(service->results->size(), 500);
    EXPECT_EQ(service->scannedCount, 500);
    EXPECT_EQ(service->results->first().relativePath, "f1.txt");
    EXPECT_EQ(service->results->last().relativePath, "f500.txt") << "digits by value";
}

TEST_F(SearchService, ADeliveryOfAnEndedSearchChangesNothing)
{
    const std::function<void(FolderSearchService &)> endings[] = {
        [](FolderSearchService &s) { s.stop(); },
        [](FolderSearchService &s) { s.fail(QStringLiteral("failed")); },
        [](FolderSearchService &s) { s.search(QStringLiteral("new"), QStringLiteral("/root"), FolderSearchSort::name, false, false, true); },
    };
    for (const auto &end : endings) {
        make();
        searchFor("old", false);
        QPointer<FakeQuery> old = nameQuery;
        end(*service);
        ASSERT_TRUE(old) << "the stopped query lives until the next turn";
        EXPECT_TRUE(old->stopped);
        const QList<FolderSearchHit> before = service->results;
        const bool searching = service->isSearching;
        old->deliver({hit("late.txt")}, false);
        old->deliver({hit("late.txt")}, true);
        EXPECT_EQ(service->results.get(), before);
        EXPECT_EQ(service->isSearching.get(), searching);
    }
}

TEST_F(SearchService, ASearchNoQueryCanRunFailsAtOnce)
{
    make(false, false);
    searchFor("x", true);
    EXPECT_FALSE(service->isSearching);
    EXPECT_TRUE(service->didCompleteSearch);
    EXPECT_EQ(service->lastError.get(), QStringLiteral("<search.spotlight_fail>"));

    make(false, true);
    searchFor("x", true);
    EXPECT_TRUE(service->isSearching) << "the contents query alone supplies hits";
    EXPECT_EQ(service->lastError.get(), std::nullopt);
    textQuery->deliver({hit("x.txt")}, true);
    EXPECT_TRUE(service->didCompleteSearch);
    EXPECT_EQ(titles(service->results), QStringList{"x.txt"});
}

TEST_F(SearchService, StatesOfStopMarkAndFail)
{
    make();
    searchFor("x", false);
    nameQuery->deliver({hit("x.txt")}, true);
    service->markSearching();
    EXPECT_TRUE(service->isSearching);
    EXPECT_FALSE(service->didCompleteSearch);
    EXPECT_EQ(service->results->size(), 1) << "waiting keeps the results";
    service->fail(QStringLiteral("No folder"));
    EXPECT_EQ(service->lastError.get(), QStringLiteral("No folder"));
    EXPECT_TRUE(service->didCompleteSearch);
    EXPECT_TRUE(service->results->isEmpty());
    service->stop();
    EXPECT_FALSE(service->isSearching || service->didCompleteSearch || service->lastError->has_value());
}

TEST_F(SearchService, ReSortingEmptyResultsPublishesNothing)
{
    make();
    const int before = resultChanges;
    service->setPackagesAsFolders(false);
    EXPECT_EQ(resultChanges, before);
}

TEST_F(SearchService, HitsWhoseItemsAreGoneLeaveTheListInOrder)
{
    TestDir dir;
    make();
    searchFor("f", false);
    QList<FolderSearchHit> hits;
    for (int i = 1; i <= 5; ++i) {
        FolderSearchHit h = hit(QStringLiteral("f%1").arg(i));
        h.id = h.url = dir.file(h.relativePath);
        hits << h;
    }
    nameQuery->deliver(hits, true);
    QFile::remove(dir("f2"));
    QFile::remove(dir("f4"));
    service->dropMissingHits();
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(titles(service->results), (QStringList{"f1", "f3", "f5"}));
    EXPECT_EQ(service->scannedCount, 5) << "the count of the last delivery stays";
}

TEST(FolderSearchHits, SortOrdersAndTitles)
{
    FolderSearchHit folder = hit("b-folder", std::nullopt, true);
    FolderSearchHit package = hit("Big.app", 800, true);
    package.isPackage = true;
    FolderSearchHit sizeless = hit("a-sizeless.txt");
    FolderSearchHit small = hit("c10.txt", 1);
    FolderSearchHit small2 = hit("c9.txt", 1);
    small.modificationDate = QDateTime::fromSecsSinceEpoch(100);
    small2.modificationDate = QDateTime::fromSecsSinceEpoch(200);
    const QList<FolderSearchHit> all{small, folder, package, sizeless, small2};
    struct Row {
        FolderSearchSort sort;
        bool packagesAsFolders;
        QStringList order;
    } rows[] = {
        {FolderSearchSort::name, false, {"b-folder", "a-sizeless.txt", "Big.app", "c9.txt", "c10.txt"}},
        {FolderSearchSort::size, false, {"b-folder", "Big.app", "c9.txt", "c10.txt", "a-sizeless.txt"}},
        {FolderSearchSort::size, true, {"Big.app", "b-folder", "c9.txt", "c10.txt", "a-sizeless.txt"}},
        {FolderSearchSort::date, false, {"b-folder", "c9.txt", "c10.txt", "a-sizeless.txt", "Big.app"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(titles(FolderSearchHits::sorted(all, row.sort, row.packagesAsFolders)), row.order)
            << int(row.sort) << row.packagesAsFolders;

    EXPECT_EQ(hit("docs/a.txt").listTitle(false), "docs/a.txt");
    EXPECT_EQ(folder.listTitle(false), "b-folder/");
    EXPECT_EQ(package.listTitle(false), "Big");
    EXPECT_EQ(package.listTitle(true), "Big.app/");
}

TEST(FolderWalkQuery, ANewSearchReplacesTheRunningOneAtOnce)
{
    TestDir dir;
    for (int i = 0; i < 300; ++i) {
        dir.file(QStringLiteral("d%1/old%2.txt").arg(i % 10).arg(i), "old text");
        dir.file(QStringLiteral("d%1/new%2.txt").arg(i % 10).arg(i), "new text");
    }
    Notifier notifier;
    FolderSearchService service(notifier, [](const QString &key) { return key; }, FolderWalkQuery::factory());
    bool sawOld = false;
    service.onResultsChanged = [&] {
        for (const FolderSearchHit &h : service.results.get())
            sawOld = sawOld || h.name.startsWith("old");
    };
    service.search("old text", dir.path(), FolderSearchSort::name, false, true, true);
    service.search("new", dir.path(), FolderSearchSort::name, false, true, true);
    ASSERT_TRUE(waitUntil([&] { return service.didCompleteSearch.get(); }, 30000));
    EXPECT_EQ(service.results->size(), 300);
    EXPECT_FALSE(sawOld);
    EXPECT_TRUE(settleJobs()) << "the replaced walk ended";
}
