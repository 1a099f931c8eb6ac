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
    // The tests read the service on the line after a delivery, so the service must handle the
    // signal before emit returns. A finishing delivery ends the query; the other kind leaves it
    // gathering.
    void deliver(const QList<FoundItem> &items, bool finishing)
    {
        if (finishing)
            emit finished(items);
        else
            emit updated(items);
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

// An item as a query delivers it, with its status in place: nothing of it is read from the disk.
FoundItem found(const QString &relative, qint64 size = 0)
{
    FoundItem item;
    item.relative = relative.toUtf8();
    item.size = size;
    item.mode = S_IFREG | 0644;
    item.hasStatus = true;
    return item;
}

// Keeps the order of the list, so one comparison checks both which hits are there and how they are
// sorted.
QStringList titles(const QList<FolderSearchHit> &hits)
{
    QStringList out;
    for (const FolderSearchHit &h : hits)
        out << h.relativePath;
    return out;
}

// Holds one service and watches its queries from outside: the service owns them, and the QPointers
// turn null when it destroys them.
class SearchService : public ::testing::Test {
protected:
    // Replaces any earlier service, so one test can call it again with other flags. The localizer
    // wraps a key in angle brackets, which makes a text that went through it easy to tell: "a"
    // becomes "<a>".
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
    void searchFor(const QString &term, bool contents, const QString &root = QStringLiteral("/root"))
    {
        service->search(term, root, FolderSearchSort::name, false, contents, true);
    }

    Notifier notifier;
    std::unique_ptr<FolderSearchService> service;
    // A later search overwrites these through the factory, so a test that still needs the earlier
    // query must copy the pointer first.
    QPointer<FakeQuery> nameQuery;
    QPointer<FakeQuery> textQuery;
    int resultChanges = 0;
};

} // namespace

// Both queries report both.txt, so two lists of two merge into three hits. The sizes 1 and 2 tell
// which query's copy survived.
TEST_F(SearchService, ContentsHitsReplaceNameHitsAndTheSearchEndsWithTheLastQuery)
{
    make();
    searchFor("  term ", true);
    ASSERT_TRUE(nameQuery && textQuery);
    EXPECT_EQ(nameQuery->request.term, "term");
    EXPECT_EQ(nameQuery->request.limit, FolderSearchService::maxCollected);
    nameQuery->deliver({found("both.txt", 1), found("name-only.txt")}, true);
    EXPECT_TRUE(service->isSearching) << "the contents query still gathers";
    EXPECT_FALSE(service->didCompleteSearch);
    textQuery->deliver({found("both.txt", 2), found("text-only.txt")}, true);
    EXPECT_FALSE(service->isSearching);
    EXPECT_TRUE(service->didCompleteSearch);
    EXPECT_EQ(titles(service->results), (QStringList{"both.txt", "name-only.txt", "text-only.txt"}));
    EXPECT_EQ(service->results->first().size, 2) << "the contents hit wins";
    EXPECT_EQ(service->scannedCount, 3);
}

// Numbers sort by value, so the first 500 of f1.txt to f600.txt end at f500.txt; plain text order
// would put f10.txt before f2.txt.
TEST_F(SearchService, PublishesAtMostTheFirstFiveHundredInSortOrder)
{
    make();
    searchFor("f", false);
    QList<FoundItem> many;
    for (int i = 1; i <= 600; ++i)
        many << found(QStringLiteral("f%1.txt").arg(i));
    std::shuffle(many.begin(), many.end(), std::mt19937(7));
    // An update that doesn't finish still publishes, and scannedCount then counts the 500 kept
    // hits, not the 600 delivered.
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
        // Copied before the late deliveries. In the replacing case isSearching is true here, and
        // the old query's finished signal must not end the new search.
        const QList<FolderSearchHit> before = service->results;
        const bool searching = service->isSearching;
        old->deliver({found("late.txt")}, false);
        old->deliver({found("late.txt")}, true);
        EXPECT_EQ(service->results.get(), before);
        EXPECT_EQ(service->isSearching.get(), searching);
    }
}

TEST_F(SearchService, ASearchNoQueryCanRunFailsAtOnce)
{
    // With both queries refusing there is no source of hits: the search ends inside search(),
    // counted as completed, with a localized error.
    make(false, false);
    searchFor("x", true);
    EXPECT_FALSE(service->isSearching);
    EXPECT_TRUE(service->didCompleteSearch);
    EXPECT_EQ(service->lastError.get(), QStringLiteral("<search.spotlight_fail>"));

    // One refusal is no error as long as the other query runs, and its finish alone then ends the
    // search.
    make(false, true);
    searchFor("x", true);
    EXPECT_TRUE(service->isSearching) << "the contents query alone supplies hits";
    EXPECT_EQ(service->lastError.get(), std::nullopt);
    textQuery->deliver({found("x.txt")}, true);
    EXPECT_TRUE(service->didCompleteSearch);
    EXPECT_EQ(titles(service->results), QStringList{"x.txt"});
}

TEST_F(SearchService, StatesOfStopMarkAndFail)
{
    make();
    searchFor("x", false);
    nameQuery->deliver({found("x.txt")}, true);
    // Marking after a finished search turns the state back to running but leaves the one hit in
    // place; fail() is what empties the list.
    service->markSearching();
    EXPECT_TRUE(service->isSearching);
    EXPECT_FALSE(service->didCompleteSearch);
    EXPECT_EQ(service->results->size(), 1) << "waiting keeps the results";
    service->fail(QStringLiteral("No folder"));
    EXPECT_EQ(service->lastError.get(), QStringLiteral("No folder"));
    EXPECT_TRUE(service->didCompleteSearch);
    EXPECT_TRUE(service->results->isEmpty());
    service->stop();
    // stop() clears the error and the completed flag too, so a stopped search doesn't look like a
    // finished one.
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
    searchFor("f", false, dir.path());
    QList<FoundItem> items;
    for (int i = 1; i <= 5; ++i) {
        dir.file(QStringLiteral("f%1").arg(i));
        items << found(QStringLiteral("f%1").arg(i));
    }
    nameQuery->deliver(items, true);
    QFile::remove(dir("f2"));
    QFile::remove(dir("f4"));
    // The check runs as a job, so the list may be read only after settleJobs(). Taking out f2 and
    // f4 must leave the other three in their order.
    service->dropMissingHits();
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(titles(service->results), (QStringList{"f1", "f3", "f5"}));
    EXPECT_EQ(service->scannedCount, 5) << "the count of the last delivery stays";
}

// Folders lead in each order shown. By size the largest comes first, by date the newest, hits
// without the value come last, and equal ones go by name, so c9.txt precedes c10.txt when both
// have size 1. Names compare without case: Big.app stands after a-sizeless.txt.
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
    // With packages as folders Big.app joins the folder group, where its 800 bytes put it before
    // b-folder, which has no size; by name b-folder would come first.
    for (const Row &row : rows)
        EXPECT_EQ(titles(FolderSearchHits::sorted(all, row.sort, row.packagesAsFolders)), row.order)
            << int(row.sort) << row.packagesAsFolders;

    // A folder's title ends in a slash. A package drops its extension unless it counts as a
    // folder, when it keeps it and gets the slash.
    EXPECT_EQ(hit("docs/a.txt").listTitle(false), "docs/a.txt");
    EXPECT_EQ(folder.listTitle(false), "b-folder/");
    EXPECT_EQ(package.listTitle(false), "Big");
    EXPECT_EQ(package.listTitle(true), "Big.app/");
}

// The second search follows the first without a return to the event loop. Each new file matches by
// name and by text, yet the merge must give 300 hits, not 600.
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
    // Looks at each published list, not just the last one, since an old hit could show briefly and
    // be gone at the end.
    service.onResultsChanged = [&] {
        for (const FolderSearchHit &h : service.results.get())
            sawOld = sawOld || h.name.startsWith("old");
    };
    service.search("old text", dir.path(), FolderSearchSort::name, false, true, true);
    service.search("new", dir.path(), FolderSearchSort::name, false, true, true);
    ASSERT_TRUE(waitUntil([&] { return service.didCompleteSearch.get(); }));
    EXPECT_EQ(service.results->size(), 300);
    EXPECT_FALSE(sawOld);
    EXPECT_TRUE(settleJobs()) << "the replaced walk ended";
}

TEST(FolderWalkQuery, ShowsTheFirstFiveHundredOfEachOrderWithTheFactsOfTheirFiles)
{
    // Name, size and date put these files in three different orders. The walk of a name search
    // reads no file's status: the sizes and dates come in when the shown hits are built.
    TestDir dir;
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    struct File {
        QString name;
        qint64 size;
        QDateTime date;
    };
    std::vector<File> files;
    for (int i = 0; i < 600; ++i) {
        // 7 and 11 share no factor with 600, so sizes 1 to 600 and the minute offsets 0 to 599
        // each occur once and no order has ties. File 1 gets 8 bytes and minute 11, file 100 gets
        // 101 bytes and minute 500.
        File f{QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')), (i * 7) % 600 + 1, base.addSecs((i * 11) % 600 * 60)};
        dir.file(f.name, QByteArray(f.size, 'x'));
        dir.setModificationTime(f.name, f.date);
        files.push_back(f);
    }
    // Indexed by int(sort), so the entries must stand in the order of the enum's values: name,
    // size, date.
    const std::function<bool(const File &, const File &)> orders[] = {
        [](const File &a, const File &b) { return a.name < b.name; },
        [](const File &a, const File &b) { return a.size > b.size; },
        [](const File &a, const File &b) { return a.date > b.date; },
    };
    Notifier notifier;
    FolderSearchService service(notifier, [](const QString &key) { return key; }, FolderWalkQuery::factory());
    for (const FolderSearchSort sort : FolderSearchSorts::all) {
        std::sort(files.begin(), files.end(), orders[int(sort)]);
        QStringList expected;
        for (size_t i = 0; i < 500; ++i)
            expected << files[i].name;
        service.search("f", dir.path(), sort, false, false, true);
        // The service is reused, so search() must clear didCompleteSearch before it returns; a
        // flag left from the previous sort would end this wait at once.
        ASSERT_TRUE(waitUntil([&] { return service.didCompleteSearch.get(); }));
        EXPECT_EQ(titles(service.results), expected) << int(sort);
        EXPECT_EQ(service.scannedCount, 500);
        for (const FolderSearchHit &h : service.results.get()) {
            const auto file = std::find_if(files.begin(), files.end(), [&](const File &f) { return f.name == h.name; });
            ASSERT_NE(file, files.end());
            EXPECT_EQ(h.id, dir(file->name));
            EXPECT_EQ(h.size, file->size) << h.name.toStdString();
            EXPECT_EQ(h.modificationDate, file->date) << h.name.toStdString();
            EXPECT_TRUE(h.permissionMode.startsWith('-'));
        }
    }
}
