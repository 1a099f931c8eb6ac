#include "Services/Listing/DirectoryWatcher.h"
#include "Platform/JobRuntime.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "HangBound.h"

#include <gtest/gtest.h>

namespace {

// A watcher on a temporary folder whose clock the test moves and whose changes it sends.
class Watcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        watcher.setClockForTesting([this] { return now; });
        watcher.watch(dir.path(), [this] { ++calls; });
        ASSERT_TRUE(watcher.isWatching());
    }

    TestDir dir;
    DirectoryWatcher watcher;
    qint64 now = 0;
    int calls = 0;
};

} // namespace

TEST_F(Watcher, ABurstIsCalledBackOnceAfterItsQuietMoment)
{
    for (int i = 0; i < 10; ++i)
        watcher.simulateChangeForTesting();
    ASSERT_TRUE(waitUntil([&] { return watcher.endedBursts() == 1; }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(watcher.burstPending());
}

// Each change restarts the quiet moment; a folder written every 50 ms would never be listed
// again while it keeps changing.
TEST_F(Watcher, AFolderThatNeverSettlesIsCalledBackAtLeastOnceASecond)
{
    for (; now < 3000; now += 50) {
        watcher.simulateChangeForTesting();
        // Two turns: a timer that is due runs on the next one.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_GE(calls, 2);
}

// A big folder's watch is set up on a worker: once that is done, it reports a real change as
// a watch set up at once does; a folder that cannot be watched leaves either watcher idle.
TEST(WatcherSetup, AWatchSetUpOnAWorkerReportsChangesAndFailsLikeOneSetUpAtOnce)
{
    const std::pair<const char *, DirectoryWatcher::Setup> setups[] = {
        {"here", DirectoryWatcher::Setup::here},
        {"on a worker", DirectoryWatcher::Setup::onWorker},
    };
    for (const auto &[label, setup] : setups) {
        SCOPED_TRACE(label);
        TestDir dir;
        DirectoryWatcher watcher;
        int calls = 0;
        watcher.watch(dir.path(), [&] { ++calls; }, setup);
        ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
        EXPECT_TRUE(watcher.isWatching());
        dir.file("new.txt");
        EXPECT_TRUE(waitUntil([&] { return calls == 1; }));

        DirectoryWatcher missing;
        missing.watch(dir("no-such-folder"), [] {}, setup);
        ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration));
        EXPECT_FALSE(missing.isWatching());
    }
}
