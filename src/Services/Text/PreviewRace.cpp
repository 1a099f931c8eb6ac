#include "Services/Text/PreviewRace.h"

#include "Platform/JobRuntime.h"

#include <QCoreApplication>
#include <QPromise>
#include <atomic>
#include <cmath>
#include <optional>

namespace FileSystemService::PreviewRace {

namespace {

using Kind = TextPreviewLoadResult::Kind;

// The future's one end: the race (work or deadline) and the caller's stop request may both try to
// end it, from different threads; the first one wins.
struct Outcome {
    QPromise<TextPreviewLoadResult> promise;
    std::atomic<bool> ended{false};
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    void end(const TextPreviewLoadResult &result)
    {
        if (ended.exchange(true))
            return;
        promise.addResult(result);
        promise.finish();
    }
};

} // namespace

std::chrono::nanoseconds timerDuration(double seconds)
{
    constexpr double minimum = 0.1, maximum = 24 * 60 * 60;
    const double clamped = std::isnan(seconds) ? minimum : std::clamp(seconds, minimum, maximum);
    return std::chrono::nanoseconds(static_cast<qint64>(clamped * 1e9));
}

QFuture<TextPreviewLoadResult> run(double seconds, std::stop_token cancel,
                                   std::function<TextPreviewLoadResult()> work)
{
    auto outcome = std::make_shared<Outcome>();
    outcome->promise.start();
    QFuture<TextPreviewLoadResult> future = outcome->promise.future();
    // The deadline is a timer on the main thread: it is kept even while every pool thread is busy.
    const CancelToken race = Jobs::race<TextPreviewLoadResult>(
        QCoreApplication::instance(), JobLane::io,
        std::chrono::ceil<std::chrono::milliseconds>(timerDuration(seconds)),
        [work = std::move(work)](const CancelToken &) { return work(); },
        [] { return TextPreviewLoadResult::failure(Kind::timedOut); },
        [outcome](const TextPreviewLoadResult &result) { outcome->end(result); });
    // Runs at once when the stop was requested already.
    outcome->onStop.emplace(std::move(cancel), [race, weak = std::weak_ptr<Outcome>(outcome)] {
        race.cancel();
        if (const auto o = weak.lock())
            o->end(TextPreviewLoadResult::failure(Kind::cancelled));
    });
    return future;
}

} // namespace FileSystemService::PreviewRace
