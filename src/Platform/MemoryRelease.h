// Hands back to the system the pages the allocator keeps after a big listing: the listing's
// passing work (names, statuses, sort keys) is freed in the middle of the heaps its threads
// used, where the allocator would otherwise keep it resident for good.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>

class QObject;

namespace MemoryRelease {

// From this many rows a listing is worth a release.
inline constexpr qsizetype bigListingRows = 10000;
// How long the lists must rest first: a trim walks every heap under its lock, so it waits
// until the user stops entering folders, and views have let go of the rows they replaced.
inline constexpr std::chrono::milliseconds settleDelay{400};

// Main thread. Asks for one release once `settleDelay` passes without another request; it runs
// on the io lane (a heap of 100,000 rows takes tens of milliseconds), unless `context` is gone.
void releaseAfterSettling(QObject *context);

// Adds what a release also hands back before the heaps are trimmed (a pool of spare pages that a
// service keeps for reuse). Any thread; `release` runs on the io lane and must be thread-safe.
void alsoRelease(std::function<void()> release);

} // namespace MemoryRelease
