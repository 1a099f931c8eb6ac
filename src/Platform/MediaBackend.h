// Chooses the multimedia backend before the application object exists: GStreamer, because the
// FFmpeg backend of Qt 6.4 crashes on the movies we show. A choice already in the environment
// stands.
#pragma once

namespace MediaBackend {
void choose();
}
