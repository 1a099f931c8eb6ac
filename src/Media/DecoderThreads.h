// How many pictures a player's decoder works on at once. FFmpeg's decoders (GStreamer's avdec_*)
// decode a frame on each of their frame threads, as many as the machine has cores: each thread
// holds a picture of its own and the tables its coding keeps for a picture, beside the pictures
// the stream refers back to, so that at 8K on eight cores they held 2 GB where one thread held
// a few hundred MB, and a stream of tiny frames stating such a size went on growing as it
// played. A decoder of large pictures gets as many frame threads as `frameThreadBytes` holds
// pictures of the size its caps state; one that would get fewer than two decodes each picture on
// the threads of its slices alone, which hold no picture of their own.
#pragma once

#include <QtGlobal>

typedef struct _GstElement GstElement;
typedef struct _GstStructure GstStructure;

namespace DecoderThreads {

// The pictures frame threads may hold together, in bytes.
constexpr qint64 frameThreadBytes = qint64(64) << 20;

// The bytes of a picture of the caps' size, by their chroma format and bit depth where they
// state them (4:2:0 of 8 bits where not); 0 when they state no size.
qint64 pictureBytes(const GstStructure *caps);
// The frame threads a decoder of such pictures gets: 0 for as many as the decoder chooses, 1 for
// none (slices' threads alone).
int frameThreads(qint64 pictureBytes, int cores);
// Sets the decoder's threads for the pictures its caps state, before it opens its coding with
// them; a decoder that chooses no threads of this kind is left as it is.
void fit(GstElement *decoder, const GstStructure *caps);

} // namespace DecoderThreads
