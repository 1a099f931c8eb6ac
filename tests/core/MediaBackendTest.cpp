// Choosing the multimedia backend before the application exists leaves the C library allocator
// its own tuning: the program reuses the buffers it frees (a ZIP's as it is written, the 10 MB an
// FTP transfer receives each file into), which given back to the system and faulted in anew for
// each use made Z, M into a ZIP and FTP copies of many small files slower.
#include "Platform/MediaBackend.h"

#include "BufferReuse.h"

#include <gtest/gtest.h>

TEST(MediaBackend, ChoosingItLeavesTheBuffersTheProgramFreesToBeReused)
{
    if (!BufferReuse::cLibraryAllocator)
        GTEST_SKIP() << "the C library's allocator is replaced by AddressSanitizer's";
    MediaBackend::choose();
    for (const std::size_t megabytes : {1, 10}) {
        SCOPED_TRACE(megabytes);
        const std::size_t bytes = megabytes << 20;
        EXPECT_LT(BufferReuse::pagesFaultedOnLastUse(bytes), long(bytes / 4096 / 10));
    }
}
