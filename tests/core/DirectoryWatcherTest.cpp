#include "Services/Listing/DirectoryWatcher.h"
#include "StateFixture.h"
#include "TestDir.h"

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
