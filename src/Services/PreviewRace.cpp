/*
 * Runs a preview load against a deadline and a stop request. Two tasks on one pool share a
 * RaceState: one stores the result and notifies, the other waits and fills the returned future.
 * Losing the race does not stop the work, whose late result goes unread.
 */
#include "Services/PreviewRace.h"

#include "Platform/BackgroundPool.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace FileSystemService::PreviewRace {

namespace {

// Shared by the work and the timer; the mutex guards `result`.
struct RaceState {
    std::mutex mutex;
    std::condition_variable_any finished;
    std::optional<TextPreviewLoadResult> result;
};

} // namespace

std::chrono::nanoseconds timerDuration(double seconds)
{
    constexpr double minimum = 0.1, maximum = 24 * 60 * 60;
    // std::clamp would pass NaN through, and converting that to an integer is undefined; 0 seconds
    // becomes 0.1, or 100,000,000 ns.
    const double clamped = std::isnan(seconds) ? minimum : std::clamp(seconds, minimum, maximum);
    return std::chrono::nanoseconds(static_cast<qint64>(clamped * 1e9));
}

QFuture<TextPreviewLoadResult> run(double seconds, std::stop_token cancel,
                                   std::function<TextPreviewLoadResult()> work)
{
    const auto deadline = std::chrono::steady_clock::now() + timerDuration(seconds);
    auto state = std::make_shared<RaceState>();
    QThreadPool &pool = BackgroundPool::io();
    // Queued before the waiter: with one free thread, the reverse order would let the waiter block
    // the work until the deadline.
    pool.start([state, work = std::move(work)] {
        TextPreviewLoadResult result = work();
        {
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
        }
        state->finished.notify_all();
    });
    return QtConcurrent::run(&pool, [state, cancel, deadline] {
        std::unique_lock lock(state->mutex);
        // Wakes on the work's result, on a stop request, or at the deadline.
        if (state->finished.wait_until(lock, cancel, deadline, [&] { return state->result.has_value(); }))
            return *state->result;
        using Kind = TextPreviewLoadResult::Kind;
        // Reached only without a stored result; a stop request takes precedence over a deadline
        // that has also passed.
        return TextPreviewLoadResult::failure(cancel.stop_requested() ? Kind::cancelled : Kind::timedOut);
    });
}

} // namespace FileSystemService::PreviewRace
