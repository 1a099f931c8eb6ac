/*
 * Runs the job runtime against real threads and checks what its callers rely on: where work and
 * callbacks run, when a result is dropped, how errors come back, and how deadlines, questions to
 * the main thread and shutdown end. Work runs on a lane's worker while its callback comes back
 * through the main thread's event loop, so the tests wait for a delivery with QTest::qWaitFor,
 * which keeps that loop turning. Latches and blocked lanes fix the order of events instead of
 * sleeps. To show that something did not happen, a test first lets the jobs settle and only then
 * looks at the flag.
 */
#include "Platform/JobRuntime.h"

#include "BlockedLane.h"
#include "SettledJobs.h"
#include "HangBound.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <latch>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The application object lives in the thread that created it, so this gives the thread that
// callbacks are compared with.
QThread *mainThread()
{
    return QCoreApplication::instance()->thread();
}

} // namespace

TEST(JobRuntime, DeliversOnTheMainThreadFromEitherLane)
{
    // The locals are declared inside the loop, so the second lane cannot pass on what the first
    // one left behind.
    for (const JobLane lane : {JobLane::io, JobLane::mayHang}) {
        QObject receiver;
        QThread *workThread = nullptr;
        QThread *doneThread = nullptr;
        std::optional<JobResult<int>> got;
        Jobs::run<int>(
            &receiver, lane,
            [&](const CancelToken &) {
                // A plain pointer written on the worker. It is read only after the result has
                // arrived, so the write comes before the read.
                workThread = QThread::currentThread();
                return 42;
            },
            [&](JobResult<int> result) {
                doneThread = QThread::currentThread();
                got = std::move(result);
            });
        // The callback needs this thread's event loop. A plain blocking wait here would hold up
        // the very delivery it waits for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, HangBound::milliseconds)) << int(lane);
        // An ASSERT, because value() is only asked of a result that succeeded.
        ASSERT_TRUE(got->ok());
        EXPECT_EQ(got->value(), 42);
        EXPECT_NE(workThread, mainThread()) << int(lane);
        EXPECT_EQ(doneThread, mainThread()) << int(lane);
    }
}

TEST(JobRuntime, DropsTheResultForAGoneReceiverOrACancelledToken)
{
    enum class End { receiverDestroyed, tokenCancelled, cancelledBeforeStart };
    for (const End end : {End::receiverDestroyed, End::tokenCancelled, End::cancelledBeforeStart}) {
        auto receiver = std::make_unique<QObject>();
        const CancelToken token;
        // The token is already cancelled when it is handed to run, so the work must not begin at
        // all.
        if (end == End::cancelledBeforeStart)
            token.cancel();
        // `started` proves that the work has begun, and `release` holds it there, so the receiver
        // or the token ends while the job is still running.
        std::latch started(1), release(1);
        bool worked = false, delivered = false;
        Jobs::run<int>(
            receiver.get(), JobLane::io,
            [&](const CancelToken &) {
                worked = true;
                started.count_down();
                release.wait();
                return 1;
            },
            [&](JobResult<int>) { delivered = true; }, token);
        if (end != End::cancelledBeforeStart) {
            // Without this wait the cancel could overtake the start. The work would then never run
            // and the check on `worked` would fail.
            ASSERT_TRUE(QTest::qWaitFor([&] { return started.try_wait(); }, HangBound::milliseconds));
            if (end == End::receiverDestroyed)
                receiver.reset();
            else
                token.cancel();
        }
        // Counted down in all three cases. Where the work was cancelled before its start, nobody
        // waits on this latch.
        release.count_down();
        // Only once the jobs have settled does a false `delivered` mean that the result was
        // dropped and not merely late.
        ASSERT_TRUE(settleJobs());
        EXPECT_FALSE(delivered) << int(end);
        // Dropping the result does not undo the work: in the first two cases it ran to its end.
        EXPECT_EQ(worked, end != End::cancelledBeforeStart) << int(end);
    }
}

TEST(JobRuntime, ThrownErrorsBecomeFailureMessages)
{
    struct Row {
        std::function<int(const CancelToken &)> work;
        QString message;
    };
    // The text depends on what is thrown. A UserError is passed on word for word, a standard
    // exception gets its what() behind a prefix, so "boom" becomes "Unexpected error: boom", and a
    // thrown 7 carries no text, so only the bare phrase is left.
    const Row rows[] = {
        {[](const CancelToken &) -> int { throw UserError(QStringLiteral("The disk is full.")); }, "The disk is full."},
        {[](const CancelToken &) -> int { throw std::runtime_error("boom"); }, "Unexpected error: boom"},
        {[](const CancelToken &) -> int { throw 7; }, "Unexpected error"},
    };
    QObject receiver;
    for (const Row &row : rows) {
        std::optional<JobResult<int>> got;
        Jobs::run<int>(&receiver, JobLane::io, row.work, [&](JobResult<int> result) { got = std::move(result); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, HangBound::milliseconds)) << row.message.toStdString();
        ASSERT_FALSE(got->ok());
        EXPECT_EQ(got->errorMessage(), row.message);
    }

    // Work that returns nothing still needs a value type for its result, so runVoid reports
    // through std::monostate. Errors take the same way as above.
    std::optional<JobResult<std::monostate>> voidResult;
    Jobs::runVoid(
        &receiver, JobLane::io, [](const CancelToken &) { throw UserError(QStringLiteral("No access.")); },
        [&](JobResult<std::monostate> result) { voidResult = std::move(result); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return voidResult.has_value(); }, HangBound::milliseconds));
    EXPECT_EQ(voidResult->errorMessage(), "No access.");
}

TEST(JobRuntime, DecideIsAnsweredOnTheMainThreadOrFallsBackToTheSafeDefault)
{
    constexpr int safeDefault = 0, answer = 1;
    // The four ways in which a waiting question can end. Only the first yields the answer, the
    // other three yield the default.
    enum class Then { answer, destroyContext, cancelToken, dropReply };
    for (const Then then : {Then::answer, Then::destroyContext, Then::cancelToken, Then::dropReply}) {
        auto context = std::make_unique<QObject>();
        // A QPointer turns null when its object is destroyed, so the worker can hold it while the
        // main thread deletes the context.
        const QPointer<QObject> guard(context.get());
        const CancelToken token;
        // Neither 0 nor 1, so a decide that never returned cannot pass for one of the expected
        // values.
        std::atomic<int> decided{-1};
        std::function<void(int)> reply;
        QThread *askThread = nullptr;
        // The guard and the token are copied into the job, the rest is captured by reference. That
        // is why the loop waits for the job's end before these locals go.
        Jobs::start(JobLane::io, [&, guard, token] {
            decided = Jobs::decide<int>(
                guard, token,
                [&](std::function<void(int)> r) {
                    askThread = QThread::currentThread();
                    // Kept beyond the asking function, so the question stays open after that
                    // function has returned. `reply` is set and polled on the main thread, so it
                    // needs no lock.
                    reply = std::move(r);
                },
                safeDefault);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(reply); }, HangBound::milliseconds)) << int(then);
        EXPECT_EQ(askThread, mainThread());
        switch (then) {
        case Then::answer:
            reply(answer);
            reply(safeDefault); // a second answer changes nothing
            break;
        case Then::destroyContext:
            context.reset();
            break;
        case Then::cancelToken:
            // The worker waits with its own copy of the token, so this only ends the wait because
            // copies share one state.
            token.cancel();
            break;
        case Then::dropReply:
            // Destroys the stored reply function. With nobody left who could answer, the worker
            // must get the default instead of waiting on.
            reply = nullptr;
            break;
        }
        // This may block the main thread, since the switch has already done all that the worker
        // was waiting for.
        ASSERT_TRUE(Jobs::waitForIdle(HangBound::duration)) << int(then);
        EXPECT_EQ(decided, then == Then::answer ? answer : safeDefault) << int(then);
        // Empty after dropReply, and calling an empty std::function throws.
        if (reply)
            reply(answer); // too late: the worker has gone on
    }

    // Asked on the main thread, where nobody could answer while it waits.
    bool asked = false;
    QObject context;
    EXPECT_EQ(Jobs::decide<int>(&context, CancelToken(), [&](auto) { asked = true; }, safeDefault), safeDefault);
    EXPECT_FALSE(asked);
}

TEST(JobRuntime, RaceDeadlineIsKeptWhileEveryIoThreadIsBlocked)
{
    QObject receiver;
    // One blocked job for each io thread, so the raced work can only stand in the queue and the
    // value has to come from the deadline.
    BlockedLane blocked(JobLane::io, Jobs::detail::ioThreadCount());
    std::atomic<bool> workRan = false;
    std::optional<QString> got;
    Jobs::race<QString>(
        &receiver, JobLane::io, 200ms,
        [&](const CancelToken &) {
            workRan = true;
            return QStringLiteral("work");
        },
        [] { return QStringLiteral("timeout"); }, [&](QString value) { got = value; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, HangBound::milliseconds));
    EXPECT_EQ(*got, "timeout");
    blocked.release();
    // The threads are free again here, so the queued work would have its chance to run if the
    // deadline had not cancelled it.
    ASSERT_TRUE(settleJobs());
    EXPECT_FALSE(workRan) << "the deadline cancels work that has not begun";
    EXPECT_EQ(*got, "timeout");
}

TEST(JobRuntime, RaceTakesTheWorksValueOnceAndStopsItsTimer)
{
    QObject receiver;
    int calls = 0;
    QString got;
    // Ten minutes is far beyond the length of this test, so a timer left behind would not show by
    // firing. It is looked for among the receiver's children instead.
    Jobs::race<QString>(
        &receiver, JobLane::io, 10min, [](const CancelToken &) { return QStringLiteral("work"); },
        [] { return QStringLiteral("timeout"); },
        [&](QString value) {
            ++calls;
            got = value;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, HangBound::milliseconds));
    EXPECT_EQ(got, "work");
    // Waits with the event loop running, since the timer need not be gone at the moment the value
    // arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return receiver.findChildren<QTimer *>().isEmpty(); }, HangBound::milliseconds));
    // Counted after those further turns of the loop, so a second call made meanwhile would show.
    EXPECT_EQ(calls, 1);
}

TEST(JobRuntime, JobsThatMayHangNeverStarveTheIoLane)
{
    QObject receiver;
    // Two more than the io lane has threads: if the lanes shared their threads, nothing would be
    // left for the job below.
    BlockedLane hung(JobLane::mayHang, Jobs::detail::ioThreadCount() + 2);
    std::optional<JobResult<int>> got;
    Jobs::run<int>(&receiver, JobLane::io, [](const CancelToken &) { return 5; },
                   [&](JobResult<int> result) { got = std::move(result); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, HangBound::milliseconds));
    EXPECT_EQ(got->value(), 5);
    EXPECT_FALSE(Jobs::waitForIdle(0ms)) << "the hung jobs still run and are counted";
}

TEST(JobRuntime, ShutdownCancelsWaitsAndThenRunsNothing)
{
    // Shutdown holds for the whole process, so the destructor lifts it even when an ASSERT leaves
    // the test early. Declared first, it is destroyed after the other locals.
    struct Resume {
        ~Resume() { Jobs::detail::resumeAfterShutdown(); }
    } resume;
    QObject receiver;

    // A job that runs until it is cancelled, and one waiting on a question nobody answers.
    std::latch pollerStarted(1);
    std::atomic<bool> pollerSawCancel = false;
    bool delivered = false;
    Jobs::run<int>(
        &receiver, JobLane::io,
        [&](const CancelToken &token) {
            pollerStarted.count_down();
            // Nothing in the test cancels this token, so the loop ends only if shutdown does it.
            while (!token.isCancelled())
                QThread::yieldCurrentThread();
            pollerSawCancel = true;
            return 1;
        },
        [&](JobResult<int>) { delivered = true; });
    // decide returns a bool here, so 0 means the default false and -1 that it has not returned.
    std::atomic<int> decided{-1};
    bool asked = false;
    std::function<void(bool)> reply;
    Jobs::run<int>(
        &receiver, JobLane::io,
        [&, guard = QPointer<QObject>(&receiver)](const CancelToken &token) {
            decided = Jobs::decide<bool>(guard, token, [&](std::function<void(bool)> r) {
                asked = true;
                reply = std::move(r);
            }, false);
            return 2;
        },
        [&](JobResult<int>) { delivered = true; });
    // Both jobs must be under way before the shutdown, otherwise it could stop them before they
    // begin and the checks below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked && pollerStarted.try_wait(); }, HangBound::milliseconds));

    // The main thread waits here without answering: the question must not hold it.
    EXPECT_TRUE(Jobs::shutdown(30s));
    EXPECT_TRUE(Jobs::isShuttingDown());
    EXPECT_TRUE(pollerSawCancel);
    EXPECT_EQ(decided, 0);

    bool ranLate = false;
    // start tells by its return value that it refused the job. The run below is checked through
    // `ranLate` at the end.
    EXPECT_FALSE(Jobs::start(JobLane::io, [&] { ranLate = true; }));
    EXPECT_FALSE(Jobs::start(JobLane::mayHang, [&] { ranLate = true; }));
    Jobs::run<int>(&receiver, JobLane::io, [&](const CancelToken &) { ranLate = true; return 3; },
                   [&](JobResult<int>) { delivered = true; });

    // Work stuck past the grace time is reported, not waited for.
    Jobs::detail::resumeAfterShutdown();
    // This needs the resume above, since a lane that is shutting down takes no jobs.
    BlockedLane stuck(JobLane::mayHang, 1);
    EXPECT_FALSE(Jobs::shutdown(50ms));
    // Released only after shutdown has given up at 50 ms. Released earlier, the job could end in
    // time and shutdown would return true.
    stuck.release();

    Jobs::detail::resumeAfterShutdown();
    // Settling after the resume gives results held back from before the shutdown their chance to
    // arrive.
    ASSERT_TRUE(settleJobs());
    EXPECT_FALSE(ranLate);
    EXPECT_FALSE(delivered) << "results from before the shutdown stay dropped after a resume";
}

// A job belongs to its context: when that goes, the job is cancelled, and the end of an owner
// waits until no job of an owner that is gone still runs. A job of an owner that stays runs on.
TEST(JobRuntime, AJobEndsWithItsOwner)
{
    // Waits on a question that stays unanswered, so that only its token's cancel ends it; `ended`
    // tells that it saw that. The question goes to an object that outlives every job here.
    QObject asker;
    // Returns only when the job is running, and hands back its token. The flag and the latch are
    // shared pointers because the job may outlive this call.
    const auto poller = [guard = QPointer<QObject>(&asker)](QObject *owner, const std::shared_ptr<std::atomic<bool>> &ended) {
        auto started = std::make_shared<std::latch>(1);
        const CancelToken token = Jobs::run<int>(
            owner, JobLane::mayHang,
            [started, ended, guard](const CancelToken &token) {
                // Must come before the question: the caller blocks in started->wait() and cannot
                // end the wait that decide begins.
                started->count_down();
                // Holds the reply for as long as the job lives. If it were dropped, decide would
                // return at once and `ended` would record false.
                auto unanswered = std::make_shared<std::function<void(bool)>>();
                Jobs::decide<bool>(guard, token, [unanswered](std::function<void(bool)> reply) { *unanswered = std::move(reply); },
                                   false);
                *ended = token.isCancelled();
                return 1;
            },
            [](JobResult<int>) {});
        started->wait();
        return token;
    };
    enum class End { ownerDestroyed, ownerEndsItsJobs };
    for (const End end : {End::ownerDestroyed, End::ownerEndsItsJobs}) {
        SCOPED_TRACE(int(end));
        auto owner = std::make_unique<QObject>();
        QObject stays;
        const auto ownersJobEnded = std::make_shared<std::atomic<bool>>(false);
        const auto otherJobEnded = std::make_shared<std::atomic<bool>>(false);
        // The token is not kept, so this job can end only through its owner.
        poller(owner.get(), ownersJobEnded);
        const CancelToken other = poller(&stays, otherJobEnded);

        if (end == End::ownerDestroyed) {
            owner.reset();
            // The owner is gone and cannot be named any more. Null asks for the wait on jobs whose
            // owner no longer exists.
            EXPECT_TRUE(Jobs::endJobsOf(nullptr, HangBound::duration));
        } else {
            // Here the owner still exists, so its jobs are cancelled by this call and not by a
            // destructor.
            EXPECT_TRUE(Jobs::endJobsOf(owner.get(), HangBound::duration));
        }
        EXPECT_TRUE(*ownersJobEnded) << "the owner's job has ended when the wait returns";
        EXPECT_FALSE(other.isCancelled()) << "the job of an owner that stays runs on";
        EXPECT_FALSE(*otherJobEnded);
        // The other job waits for this cancel alone. Without it the jobs could not settle.
        other.cancel();
        ASSERT_TRUE(settleJobs());
    }
}
