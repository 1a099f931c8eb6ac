#include "Platform/MemoryRelease.h"

#include "Platform/JobRuntime.h"

#include <QTimer>
#include <atomic>
#include <malloc.h>

namespace MemoryRelease {

namespace {

// Main thread only: the newest request, so that only the last of a burst releases.
quint64 latestRequest = 0;
// At most one release runs at a time.
std::atomic<bool> releasing{false};

} // namespace

void releaseAfterSettling(QObject *context)
{
    const quint64 request = ++latestRequest;
    QTimer::singleShot(settleDelay, context, [request] {
        if (request != latestRequest || releasing.exchange(true))
            return;
        if (!Jobs::start(JobLane::io, [] {
                malloc_trim(0);
                releasing = false;
            }))
            releasing = false;
    });
}

} // namespace MemoryRelease
