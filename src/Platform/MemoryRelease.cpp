#include "Platform/MemoryRelease.h"

#include "Platform/JobRuntime.h"

#include <QTimer>
#include <atomic>
#include <malloc.h>
#include <mutex>
#include <vector>

namespace MemoryRelease {

namespace {

// Main thread only: the newest request, so that only the last of a burst releases.
quint64 latestRequest = 0;
// At most one release runs at a time.
std::atomic<bool> releasing{false};

std::mutex releasersMutex; // guards releasers: services add theirs on any thread
std::vector<std::function<void()>> &releasers()
{
    static auto *list = new std::vector<std::function<void()>>; // outlives the last release
    return *list;
}

void releaseAll()
{
    std::vector<std::function<void()>> each;
    {
        std::lock_guard lock(releasersMutex);
        each = releasers();
    }
    for (const auto &release : each)
        release();
    malloc_trim(0);
}

} // namespace

void releaseAfterSettling(QObject *context)
{
    const quint64 request = ++latestRequest;
    QTimer::singleShot(settleDelay, context, [request] {
        if (request != latestRequest || releasing.exchange(true))
            return;
        if (!Jobs::start(JobLane::io, [] {
                releaseAll();
                releasing = false;
            }))
            releasing = false;
    });
}

void alsoRelease(std::function<void()> release)
{
    std::lock_guard lock(releasersMutex);
    releasers().push_back(std::move(release));
}

} // namespace MemoryRelease
