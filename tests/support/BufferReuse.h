// Whether the C library allocator keeps a block the program frees for its next use of one of that
// size, or gives its pages back to the system and faults them in anew: counted in the pages the
// system had to give a thread of its own on the last of a few uses (each takes the block, writes
// it whole and frees it), a deterministic measure whatever the machine's load.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define QUORIN_C_LIBRARY_ALLOCATOR false
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORIN_C_LIBRARY_ALLOCATOR false
#endif
#endif
#ifndef QUORIN_C_LIBRARY_ALLOCATOR
#define QUORIN_C_LIBRARY_ALLOCATOR true
#endif

namespace BufferReuse {

// Whether the C library allocator serves the process. AddressSanitizer replaces it with its own,
// which holds every freed block back on purpose: there nothing is reused nor given back to the
// system as the program tunes it, and the process's peak holds those blocks and their shadow.
inline constexpr bool cLibraryAllocator = QUORIN_C_LIBRARY_ALLOCATOR;

// The pages faulted in on the last of `uses` uses of a block of `bytes`: none where the allocator
// kept it, all of them (bytes / 4096) where it gave it back.
inline long pagesFaultedOnLastUse(std::size_t bytes, int uses = 4)
{
    long faulted = -1;
    std::thread([&] {
        for (int use = 1; use <= uses; ++use) {
            rusage before{};
            ::getrusage(RUSAGE_THREAD, &before);
            auto *block = static_cast<char *>(std::malloc(bytes));
            if (!block)
                return;
            std::memset(block, use, bytes);
            // Written and freed as the program's buffers are, not left out by the compiler.
            asm volatile("" : : "r"(block) : "memory");
            std::free(block);
            rusage after{};
            ::getrusage(RUSAGE_THREAD, &after);
            faulted = after.ru_minflt - before.ru_minflt;
        }
    }).join();
    return faulted;
}

} // namespace BufferReuse
