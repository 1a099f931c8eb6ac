// Chooses the multimedia backend before the application object exists: GStreamer, because the
// FFmpeg backend of Qt 6.4 crashes on the movies we show. A choice already in the environment
// stands. Also has the C library's allocator take blocks of 4 MB and more (a decoded picture's
// planes, a decoder's tables for a large picture) from the system and give them back as they are
// freed: left to itself it keeps such blocks of up to 32 MB in the heap of the thread that freed
// them, and each movie opened, decoded on threads that then decode nothing more, left hundreds of
// MB behind at 8K.
#pragma once

namespace MediaBackend {
void choose();
}
