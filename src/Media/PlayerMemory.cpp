#include "Media/PlayerMemory.h"

#include <QThreadPool>
#include <malloc.h>

namespace PlayerMemory {

namespace {
// The players open now; main thread only.
int players = 0;

// With a player open: blocks from 4 MB on taken from the system, and a heap's top given back past
// 128 KB, the allocator's first tuning. Without: its own tuning at its largest, blocks up to 32 MB
// in the heaps and twice that kept free at their tops.
void tune(bool playerOpen)
{
    mallopt(M_MMAP_THRESHOLD, playerOpen ? int(systemBlocksFrom) : 32 << 20);
    mallopt(M_TRIM_THRESHOLD, playerOpen ? 128 << 10 : 64 << 20);
    // What the heaps hold free goes back to the system: a trim walks every heap under its lock,
    // on a worker rather than the window's thread.
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
}
} // namespace

void opened()
{
    if (players++ == 0)
        tune(true);
}

void closed()
{
    if (--players == 0)
        tune(false);
}

} // namespace PlayerMemory
