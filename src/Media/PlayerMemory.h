// The C library allocator's tuning while a movie's player is open. Left to itself, the allocator
// raises the size from which it takes a block from the system for that block alone, and what it
// keeps free at the top of each thread's heap, as large blocks come and go: a 4K movie's decoders
// free their tables and pictures on threads whose heaps then keep them, and playing one held a
// hundred MB more than with blocks of 4 MB and more taken from the system and given back as they
// are freed, and little kept free. That tuning costs the rest of the program, which reuses the
// buffers it frees (a ZIP being written, the 10 MB an FTP transfer receives each file into):
// mapped anew, or trimmed and grown again, for each use, their pages are faulted in each time. So
// it holds only while a player is open, from its making (its decoders' first tables) until its
// pipeline has stopped; then blocks up to 32 MB stay in the heaps again, as the allocator's own
// tuning keeps them at its largest, and what the heaps hold free is given back.
#pragma once

#include <cstddef>

namespace PlayerMemory {
inline constexpr std::size_t systemBlocksFrom = std::size_t(4) << 20;
// Main thread: a player was made, or one has stopped and is gone.
void opened();
void closed();
} // namespace PlayerMemory
