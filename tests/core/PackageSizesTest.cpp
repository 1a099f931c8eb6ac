/*
 * Checks that package sizes are summed correctly, reach the caller in batches and stop when
 * cancelled. makePackages builds folders whose sizes tell them apart, and measure collects what
 * the blocking call hands out, so batching and cancelling can be checked as soon as it returns.
 * The last test takes the asynchronous call instead: its callbacks run while the test waits in the
 * event loop, and one of them cancels the stream.
 */
#include "Services/Listing/FileSystemService.h"
#include "SettledJobs.h"
#include "TestDir.h"
#include "HangBound.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using namespace FileSystemService;

// Small "packages" (plain folders here), the n-th holding n + 1 bytes.
QStringList makePackages(TestDir &dir, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << dir.folder(QStringLiteral("pkg%1.app").arg(i, 2, 10, QLatin1Char('0')));
    // Package 0 holds one byte, not none, so its size differs from the 0 that a missing or empty
    // folder gives.
    for (int i = 0; i < count; ++i)
        dir.file(QStringLiteral("pkg%1.app/Contents/data").arg(i, 2, 10, QLatin1Char('0')), QByteArray(i + 1, 'x'));
    return paths;
}

QList<PackageSizeBatch> measure(const QStringList &paths, const std::function<bool()> &isCancelled = [] { return false; })
{
    QList<PackageSizeBatch> batches;
    measurePackageSizes(paths, isCancelled, [&](const PackageSizeBatch &batch) { batches << batch; });
    return batches;
}

} // namespace

TEST(PackageSizes, WalkSumsEverythingBelowAndNeverFails)
{
    TestDir dir;
    dir.file("p/a", "123");
    dir.file("p/deep/er/b", "4567");
    dir.file("p/.hidden", "89");
    dir.symlink("p/link", "/usr"); // counted as the link itself, never followed
    // A link's own size is the length of its target text, here 4, so the sum is 3 + 4 + 2 + 4 =
    // 13.
    const qint64 linkSize = QByteArray("/usr").size();
    EXPECT_EQ(packageByteSize(dir("p")), 3 + 4 + 2 + linkSize);
    EXPECT_EQ(packageByteSize(dir("missing")), 0);
    dir.folder("empty");
    EXPECT_EQ(packageByteSize(dir("empty")), 0);
}

TEST(PackageSizes, BatchesOfEightInListOrder)
{
    TestDir dir;
    const QStringList paths = makePackages(dir, 20);
    const QList<PackageSizeBatch> batches = measure(paths);
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].size(), 8);
    EXPECT_EQ(batches[1].size(), 8);
    EXPECT_EQ(batches[2].size(), 4);
    for (int i = 0; i < 20; ++i) {
        // Packages 0 to 7 belong to the first batch, 8 to 15 to the second, 16 to 19 to the last;
        // one found in the wrong batch reads as -1 and fails.
        const PackageSizeBatch &batch = batches[i / 8];
        EXPECT_EQ(batch.value(paths[i], -1), i + 1) << paths[i].toStdString();
    }

    EXPECT_TRUE(measure({}).isEmpty());
    // A repeated path is one entry, and spellings of one path are one key.
    const QList<PackageSizeBatch> twice = measure({paths[3], paths[3] + "/"});
    ASSERT_EQ(twice.size(), 1);
    EXPECT_EQ(twice[0], (PackageSizeBatch{{paths[3], 4}}));
}

TEST(PackageSizes, CancellingDropsTheOpenBatch)
{
    TestDir dir;
    const QStringList paths = makePackages(dir, 20);
    // The test is asked once before each package: answering true on the eleventh question
    // cancels after the tenth package.
    int questions = 0;
    // Packages 0 to 9 are measured: the first eight have been handed over by then, while 8 and 9
    // are lost with their unfilled batch.
    const QList<PackageSizeBatch> batches = measure(paths, [&] { return ++questions > 10; });
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0].size(), 8);
    EXPECT_FALSE(batches[0].contains(paths[8]));
    EXPECT_EQ(questions, 11);
}

TEST(PackageSizes, StreamDeliversBatchesOnTheMainThreadUntilCancelled)
{
    TestDir dir;
    const QStringList paths = makePackages(dir, 20);
    QObject receiver;

    QList<PackageSizeBatch> all;
    bool finished = false;
    packageSizeBatches(
        &receiver, paths,
        [&](const PackageSizeBatch &batch) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            all << batch;
        },
        [&] { finished = true; }, CancelToken());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, HangBound::milliseconds));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[2].size(), 4);

    // Cancelled on the first batch: no later batch and no end arrive, even those already measured.
    QList<PackageSizeBatch> some;
    finished = false;
    const CancelToken token;
    packageSizeBatches(
        &receiver, paths,
        [&](const PackageSizeBatch &batch) {
            some << batch;
            token.cancel();
        },
        [&] { finished = true; }, token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !some.isEmpty(); }, HangBound::milliseconds));
    // The wait above ends at the first batch, so the jobs must settle before the counts can show
    // that nothing came later.
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(some.size(), 1);
    EXPECT_FALSE(finished);
}
