// The largest single block the calling thread asks the allocator for while a probe lives: a
// deterministic measure of what a piece of work costs at its peak, whatever the machine. Counts
// malloc, calloc and realloc of the whole process (operator new and Qt's containers and images
// come through them). Under AddressSanitizer, which owns the allocator, it counts nothing.
#pragma once

#include <cstddef>

class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation &) = delete;
    LargestAllocation &operator=(const LargestAllocation &) = delete;

    std::size_t bytes() const;
    static bool available();
};
