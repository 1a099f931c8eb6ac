// The race of every text-preview load: the work runs on the job runtime's io lane against a
// main-thread timer, and whichever ends first decides the result.
#pragma once

#include "Services/Text/TextPreviewLoadResult.h"

#include <QFuture>
#include <chrono>
#include <functional>
#include <stop_token>

namespace FileSystemService::PreviewRace {

// How long the timer waits: at least 0.1 s (also for a time that is not a number), at most a day.
std::chrono::nanoseconds timerDuration(double seconds);

// The future ends with the work's result, or timedOut when the timer ends first, or cancelled
// when `cancel` is triggered first. It ends at the deadline even while the work still runs: the
// work is bounded by its own means and finishes in the background, its result dropped. The
// deadline and the work's result reach the future through the main thread's event loop, so the
// future is awaited there with the loop running (a watcher, or QTest::qWaitFor in tests).
QFuture<TextPreviewLoadResult> run(double seconds, std::stop_token cancel,
                                   std::function<TextPreviewLoadResult()> work);

} // namespace FileSystemService::PreviewRace
