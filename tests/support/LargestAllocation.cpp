/*
 * Puts its own allocation functions before the C library's: each notes the requested size, then
 * passes the request on. The sizes go into thread-local counters, and only while that thread's
 * flag is on. A probe's constructor zeroes the counters and raises the flag, and its destructor
 * lowers it, so make, read and destroy a probe on the thread it measures, one at a time.
 */
#include "LargestAllocation.h"

#include <algorithm>
#include <cerrno>

#if defined(__SANITIZE_ADDRESS__)
#define QUORIN_ALLOCATION_PROBE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORIN_ALLOCATION_PROBE 0
#endif
#endif
#ifndef QUORIN_ALLOCATION_PROBE
#define QUORIN_ALLOCATION_PROBE 1
#endif

namespace {
// Plain thread-local values: the program's own, so reading them allocates nothing.
thread_local bool counting = false;
thread_local std::size_t largest = 0;
thread_local std::size_t sum = 0;

void note(std::size_t size)
{
    if (!counting)
        return;
    largest = std::max(largest, size);
    // Stops at the largest size_t instead of wrapping round to a small total.
    sum = size > ~std::size_t(0) - sum ? ~std::size_t(0) : sum + size;
}
} // namespace

#if QUORIN_ALLOCATION_PROBE
// The program's definitions stand before the C library's for every library of the process; the
// C library's own entry points do the work.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);

void *malloc(std::size_t size)
{
    note(size);
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size)
{
    std::size_t bytes = 0;
    // A product that overflows is noted as the largest size, not its wrapped remainder.
    note(__builtin_mul_overflow(count, size, &bytes) ? ~std::size_t(0) : bytes);
    return __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size)
{
    // The whole new size counts, not the growth: going from 100 to 150 bytes adds 150.
    note(size);
    return __libc_realloc(block, size);
}

// FFmpeg takes its buffers aligned.
int posix_memalign(void **block, std::size_t alignment, std::size_t size)
{
    // With 8-byte pointers, 24 passes the first test but fails the second, since 24 & 23 is 16.
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    note(size);
    void *taken = __libc_memalign(alignment, size);
    if (!taken && size)
        return ENOMEM;
    *block = taken;
    return 0;
}

void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}

void *memalign(std::size_t alignment, std::size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}
}
#endif

LargestAllocation::LargestAllocation()
{
    largest = 0;
    sum = 0;
    counting = true;
}

LargestAllocation::~LargestAllocation()
{
    counting = false;
}

std::size_t LargestAllocation::bytes() const
{
    return largest;
}

std::size_t LargestAllocation::total() const
{
    return sum;
}

bool LargestAllocation::available()
{
    return QUORIN_ALLOCATION_PROBE;
}
