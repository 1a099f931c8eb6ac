// Chooses the multimedia backend before the application object exists: GStreamer, because the
// FFmpeg backend of Qt 6.4 crashes on the movies we show. A choice already in the environment
// stands. The C library's allocator keeps its own tuning: the player's pictures go straight to
// the system through GStreamer's allocator (`PictureMemory`, in the media module).
#pragma once

namespace MediaBackend {
void choose();
}
