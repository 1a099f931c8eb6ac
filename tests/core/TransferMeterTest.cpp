// The transfer meter's notification rules and the display's lifetime, on a fake clock.
#include "AppStateFixture.h"
#include "Services/Transfer/TransferMeter.h"
#include "State/AppState.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// The time sits behind a shared pointer that the returned function copies, so set() also reaches a
// meter that was given its clock earlier, and the function stays valid after the FakeClock is
// gone.
struct FakeClock {
    std::shared_ptr<double> now = std::make_shared<double>(100.0);
    TransferMeter::Clock clock() const
    {
        auto t = now;
        return [t] { return *t; };
    }
    void set(double seconds) { *now = seconds; }
};

} // namespace

TEST(TransferMeter, ThrottledWritesNotifyOncePerTenthOfASecondAndForcedOnesAlways)
{
    FakeClock clock;
    TransferMeter meter("COPY", "a.bin", 1, 2, clock.clock());
    QList<TransferProgress> seen;
    meter.setOnChange([&](const TransferProgress &p) { seen << p; });

    // The steps run in order on one meter, and notifiedSoFar is the running total, not the count
    // for that step. The times are multiples of 1/16 s, which a double holds exactly. The last
    // step shows why the forced write matters: 100.25 is 0.125 s after the throttled notification
    // at 100.125, enough to pass, but only 0.0625 s after the forced one at 100.1875.
    struct Step {
        double at;
        std::function<void()> write;
        int notifiedSoFar;
        const char *label;
    };
    const Step steps[] = {
        {100.0, [&] { meter.setBytes(10, 100); }, 1, "the first throttled write passes at once"},
        {100.0625, [&] { meter.setBytes(20, 100); }, 1, "within 0.1 s: values only"},
        {100.125, [&] { meter.setBytes(30, 100); }, 2, "more than 0.1 s later: notifies"},
        {100.1875, [&] { meter.startItem("b.bin", 2, 2); }, 3, "a new item always notifies"},
        {100.25, [&] { meter.setBytes(5, 50); }, 3, "the forced write restarted the interval"},
    };
    for (const Step &s : steps) {
        clock.set(s.at);
        s.write();
        EXPECT_EQ(seen.size(), s.notifiedSoFar) << s.label;
    }
    // The last notification is the one from startItem, which set the byte counts back from 30 of
    // 100 to 0 of 0.
    EXPECT_EQ(seen.last(), (TransferProgress{"COPY", "b.bin", 0, 0, 2, 2}));
    EXPECT_EQ(meter.snapshot(), (TransferProgress{"COPY", "b.bin", 5, 50, 2, 2})) << "unnotified values are kept";

    meter.close();
    // The interval is long over by now and startItem is not throttled, so the silence can only
    // come from close().
    clock.set(200);
    meter.startItem("c.bin", 3, 3);
    EXPECT_EQ(seen.size(), 3) << "a closed meter notifies nothing";
    EXPECT_EQ(meter.snapshot().name, "c.bin") << "but writers may go on writing";
}

TEST(TransferMeter, AdvanceRaisesTheCountAndReportsCancellation)
{
    FakeClock clock;
    TransferMeter meter("DELETE", "", 0, 1, clock.clock());
    EXPECT_FALSE(meter.advance("x"));
    EXPECT_FALSE(meter.advance("y"));
    // Two advances from 0 of 1 end at 2 of 2: the total grows when the count would pass it.
    EXPECT_EQ(meter.snapshot(), (TransferProgress{"DELETE", "y", 0, 0, 2, 2}));
    meter.cancel();
    EXPECT_TRUE(meter.advance("z"));
}

namespace {

class TransferDisplay : public ::testing::Test, protected AppStateInTestDir {
protected:
    void SetUp() override
    {
        // Set before any transfer begins, so that the start and the end of the work are read from
        // the same clock.
        state->setTransferClock(clock.clock());
    }

    FakeClock clock;
};

} // namespace

TEST_F(TransferDisplay, BeginPublishesTheFirstValuesAndWorkerUpdatesArriveOnTheMainThread)
{
    const auto meter = state->beginTransfer("COPY", "a.txt", 1, 3);
    EXPECT_TRUE(state->isTransferring());
    EXPECT_EQ(state->transferProgress.get(), (TransferProgress{"COPY", "a.txt", 0, 0, 1, 3}));

    // The thread holds its own copy of the meter pointer. It has ended before the check below, yet
    // the new value may still be on its way to the main thread, hence waitUntil. has_value() is
    // asked first because an empty optional must not be dereferenced.
    QThread *worker = QThread::create([meter] { meter->setBytes(512, 1024); });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(waitUntil([&] { return state->transferProgress->has_value() && state->transferProgress.get()->completed == 512; }));
}

TEST_F(TransferDisplay, ShortWorkLingersUntilTheMinimumDisplayTime)
{
    struct Row {
        double workTook;
        bool lingers;
    };
    // 0.39 and 0.41 lie close on either side of the limit that decides whether a finished display
    // lingers.
    const Row rows[] = {{0.01, true}, {0.39, true}, {0.41, false}, {2.0, false}};
    for (const Row &row : rows) {
        clock.set(100);
        const auto meter = state->beginTransfer("COPY", "a", 1, 1);
        clock.set(100 + row.workTook);
        state->finishTransfer(meter);
        EXPECT_EQ(state->isTransferring(), row.lingers) << row.workTook;
        EXPECT_EQ(state->transferRevealPending(), row.lingers) << row.workTook;
        EXPECT_EQ(state->transferProgress->has_value(), row.lingers) << row.workTook;
        // Ends a display that still lingers, so the next row starts with none.
        state->clearTransfer(meter);
    }

    // The delayed removal ends the display by itself: 0.39 s of work leaves 60 ms.
    clock.set(100);
    const auto meter = state->beginTransfer("COPY", "a", 1, 1);
    clock.set(100.39);
    state->finishTransfer(meter);
    // The fake clock stands still at 100.39 during this wait, so the removal must not depend on
    // that clock moving on.
    EXPECT_TRUE(waitUntil([&] { return !state->isTransferring(); }));
    EXPECT_TRUE(meter->isClosed());
    EXPECT_FALSE(state->transferProgress->has_value());
}

TEST_F(TransferDisplay, EscCancelsTheWorkAndEndsALingeringDisplayAtOnce)
{
    const auto running = state->beginTransfer("COPY", "a", 1, 1);
    // While the work runs, cancelling only marks the meter; the display stays until
    // finishTransfer.
    state->cancelTransfer();
    EXPECT_TRUE(running->isCancelled());
    EXPECT_TRUE(state->isTransferring()) << "the worker ends a running transfer itself";
    // Only 0.1 s of work, short enough for the finished display to linger. The second cancel then
    // meets no running work and removes the display instead.
    clock.set(100.1);
    state->finishTransfer(running);
    EXPECT_TRUE(state->transferRevealPending());
    state->cancelTransfer();
    EXPECT_FALSE(state->isTransferring());
    EXPECT_FALSE(state->transferRevealPending());

    state->cancelTransfer(); // with no display: nothing
    EXPECT_FALSE(state->isTransferring());
}

TEST_F(TransferDisplay, ANewTransferReplacesALingeringOneAndTheOldMeterIsIgnored)
{
    const auto first = state->beginTransfer("COPY", "a", 1, 1);
    clock.set(100.1);
    state->finishTransfer(first);
    const auto second = state->beginTransfer("MOVE", "b", 1, 1);
    EXPECT_FALSE(state->transferRevealPending()) << "the first display's removal is cancelled";

    // Each call names the old meter while the second transfer is on display. finishTransfer and
    // clearTransfer must compare the meter they are given with the current one, or the late end of
    // the first transfer would take down the second.
    first->startItem("late", 9, 9);
    state->finishTransfer(first);
    state->clearTransfer(first);
    processPendingEvents(); // the late update of the old meter arrives, and is dropped
    EXPECT_TRUE(state->isTransferring());
    EXPECT_EQ(state->transferMeter(), second);
    EXPECT_EQ(state->transferProgress.get(), (TransferProgress{"MOVE", "b", 0, 0, 1, 1}));
}
