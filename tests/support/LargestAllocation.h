// The largest single block the calling thread asks the allocator for while a probe lives, and all
// it asks for together: deterministic measures of what a piece of work costs, whatever the
// machine (the sum counts every block, also those freed on the way, so it bounds the peak). Counts
// malloc, calloc, realloc and the aligned allocations of the whole process (operator new, Qt's
// containers and images, and FFmpeg's buffers come through them). Under AddressSanitizer, which
// owns the allocator, it counts nothing.
#pragma once

#include <cstddef>

class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation &) = delete;
    LargestAllocation &operator=(const LargestAllocation &) = delete;

    std::size_t bytes() const;
    std::size_t total() const;
    static bool available();
};
