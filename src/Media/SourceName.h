// The name under which GStreamer takes a movie's file: the player reads the file through the
// descriptor the viewer holds open (/proc/self/fd/N), a name without the file's extension, and
// GStreamer's type finding, which has only the bytes then, can take a file for what it is not (a
// QuickTime movie of PNG frames whose chunks hold PNG signatures every 32 bytes reads as an MPEG
// transport stream of 192-byte packets, and the movie fails). The file's source answers the
// question for its address with the file's own name instead, whose extension type finding tries
// first, as it does for a file opened by its name.
#pragma once

typedef struct _GstElement GstElement;

namespace SourceName {
// For a file source GStreamer makes (any thread, as it is made).
void watch(GstElement *source);
} // namespace SourceName
